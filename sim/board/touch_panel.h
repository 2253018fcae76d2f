// The S3CEV40's 4-wire resistive touch panel over the 320 x 240 LCD.
//
// Switches: the firmware drives PE7..PE4 (read here as the chip-side pin
// levels); the pattern decides what the panel does:
//   1011 (PDATE 0xb0) idle: the pen-down line PG2 is pulled low while the
//                     pen touches the panel, left to the pull-up otherwise;
//   0110 (0x60)       X measurement: the X plate is powered and AIN1 sees the
//                     pen's X voltage;
//   1001 (0x90)       Y measurement: AIN0 sees the pen's Y voltage.
// Any other pattern leaves the sense lines floating: conversions give
// arbitrary (deterministic) codes and PG2 is released; each such pattern is
// reported once, when a conversion reads it. In a measurement pattern with
// the pen up the sense line floats too (not reported). The channel not used
// by the current measurement reads 0.
// Voltages: a linear map per board from screen positions to 10-bit codes,
// with a margin at every edge and the Y axis inverted (high code at the
// top): PanelMap, default X 80 (centre of column 0) to 940 (centre of
// column 319), Y 910 (row 0) to 110 (row 239). The glass reaches half a
// pixel beyond those centres (-0.5 .. 319.5, -0.5 .. 239.5): pen positions
// are real numbers there, so a touch can be at the very corner of the
// screen. Optional uniform noise of +-n codes from a seeded generator.
// Settling: after a switch change (or the pen coming down) the sense line
// charges through the plate towards its voltage with the time constant of
// PanelMap::settle_tau (0.5 ms, the board's RC as estimated here): a
// conversion sampled t after the change reads the code x (1 - e^(-t/tau)),
// within half a code of the final value after ~4 ms. A read too soon after
// switching gives a low code, as on the panel.
// Pen events (down at a position, move, up) are scheduled at virtual times.
// PG2 follows a pattern change at the next scheduler pass (the four switch
// pins of one PDATE write settle together).
// auto_calibrate() answers the firmware's calibration dialogue by watching
// the switches (not the LCD): see there.
// Not modelled: plate resistance and pressure (a touch is a point), the
// pen-down line's own RC after a switch change, touch outside the glass
// (positions are clamped to it).
#pragma once
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/analog_input.h"
#include "core/model_context.h"
#include "core/pins.h"
#include "core/scheduler.h"

namespace sim {

class StateIo;

struct PanelMap {
  double x_left = 80, x_right = 940;   // codes at column 0 and column 319
  double y_top = 910, y_bottom = 110;  // codes at row 0 and row 239
  Picos settle_tau = us(500);          // sense-line time constant after a switch
};

class TouchPanel : public AnalogInput {
 public:
  static constexpr PinId kPenDownPin{Port::G, 2};
  static constexpr int kXChannel = 1, kYChannel = 0;
  static constexpr uint8_t kIdle = 0xb, kMeasureX = 0x6, kMeasureY = 0x9;  // PE7..PE4

  // Switches on PE4..PE7 and the pen-down line PG2 of `pins`.
  TouchPanel(const ModelContext& ctx, PinBus& pins);

  // The glass around the pixel centres 0..319 x 0..239.
  static constexpr double kLeftEdge = -0.5, kRightEdge = 319.5, kTopEdge = -0.5, kBottomEdge = 239.5;

  // Pen events at absolute virtual times (not after now(): at once), at
  // screen positions (pixel centres are whole numbers).
  void pen_down(double x, double y, Picos at);
  void move(double x, double y, Picos at);
  void pen_up(Picos at);
  void tap(double x, double y, Picos at, Picos hold) {
    pen_down(x, y, at);
    pen_up(at + hold);
  }

  void set_map(const PanelMap& m) { map_ = m; }
  const PanelMap& map() const { return map_; }
  void set_noise(int amplitude, uint32_t seed);
  // Codes of a pixel through the map, without noise.
  uint16_t code_x(double x) const;
  uint16_t code_y(double y) const;

  bool pen_is_down() const { return down_; }
  // Touches the firmware has measured: the X then the Y pattern with the
  // pen down, back to idle (how a front end knows a touch was read).
  uint64_t touch_reads() const { return touch_reads_; }
  // The pixel under the pen.
  int pen_x() const;
  int pen_y() const;
  // PE7..PE4 as driven by the chip, in bits 3..0.
  uint8_t pattern() const;

  // Calibration helper: once the idle pattern first appears, touches each
  // point in turn: pen down `first_delay` after the idle pattern (first
  // point) or `gap` after the previous lift; the pen is lifted `hold` after
  // the firmware has finished its X-then-Y measurement of that touch. The
  // defaults fit the dialogue: the corners it asks for (the glass's top-left
  // and bottom-right corners, which its arithmetic takes as the screen's
  // edges), then the cross, 1 s pauses. One round only: a failed cross test
  // is not answered again.
  struct Calibration {
    std::vector<std::pair<double, double>> points{
        {kLeftEdge, kTopEdge}, {kRightEdge, kBottomEdge}, {160, 120}};
    Picos first_delay = ms(300), hold = ms(60), gap = ms(1300);
    // As a person would touch: the same corners, the cross up to 2 pixels
    // off its centre (inside the dialogue's window), each wait up to 40 %
    // longer (first_delay, hold and gap, not shorter), all drawn from
    // `seed`: the same seed, the same touches.
    static Calibration from_seed(uint64_t seed);
  };
  void auto_calibrate(const Calibration& c);
  void auto_calibrate() { auto_calibrate(Calibration{}); }
  bool calibration_done() const { return cal_active_ && cal_index_ >= cal_.points.size(); }
  size_t calibration_touches() const { return cal_index_; }

  uint16_t analog_code(int channel) override;

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  enum class Kind { Down, Move, Up };
  struct Event {
    Kind kind;
    double x, y;
  };
  void schedule(Picos at, Event e);
  void fire_events();
  void settle();
  void update_line();
  void calibration_step(uint8_t pattern);
  void count_read(uint8_t pattern);
  uint16_t floating_code();
  uint16_t with_noise(uint16_t code);
  uint16_t settled(double code) const;

  Scheduler& sched_;
  MasterClock& master_;
  LogSink log_;
  PinBus& pins_;
  Scheduler::Slot events_slot_, settle_slot_;
  std::multimap<Picos, Event> events_;
  PanelMap map_;
  bool down_ = false;
  double x_ = 0, y_ = 0;
  Picos settle_from_ = 0;  // last switch change or pen contact
  int noise_ = 0;
  std::mt19937 noise_rng_;
  uint32_t float_state_ = 0x2545f491;
  std::set<uint8_t> reported_;
  uint8_t settled_pattern_ = 0xff;
  bool read_saw_x_ = false, read_saw_y_ = false;  // of the measurement under way
  uint64_t touch_reads_ = 0;

  Calibration cal_;
  bool cal_active_ = false, cal_waiting_scan_ = false, cal_saw_x_ = false, cal_saw_y_ = false;
  size_t cal_index_ = 0;
};

}  // namespace sim
