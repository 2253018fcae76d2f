// The machine the front ends drive: the window and the headless runner
// (through the session's one run loop), the scenario interpreter, the web
// page, the session recorder and their tests. It owns the board and is the
// one place that knows the models' own interfaces; a front end uses only this:
//   load     firmware and media
//   run      run_until / run_for virtual time, step one instruction
//   inputs   keys, the pen, bytes for UART0 (each reported to the input
//            listeners with its virtual time, so a session can be recorded)
//   sinks    listeners of what the board puts out (UART0 bytes, IIS frames,
//            codec output, IIS start/stop), attached and detached by id;
//            WAV recorders and the live audio ring are such sinks
//   panel    the LCD as shown, the LEDs, the 7-segment display, the keypad
// board() is the way down for the GDB stub (registers, memory, breakpoints)
// and for what works on one board directly (the bench, the model tests).
// Every device is always there.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lcd_panel.h"
#include "machine/board.h"
#include "core/wav.h"

namespace sim {

constexpr int kLcdWidth = 320, kLcdHeight = 240;

// An input the machine was given, at the virtual time it reached the model.
// The input models' own settings count too: they change what the firmware
// reads from then on.
struct Input {
  enum Kind { KeyDown, KeyUp, PenDown, PenMove, PenUp, UartBytes, AutoCalibrate, InputNoise };
  Kind kind = KeyDown;
  Picos at = 0;
  int key = 0;          // KeyDown, KeyUp
  int x = 0, y = 0;     // PenDown, PenMove: screen pixels
  std::string bytes{};  // UartBytes
  uint64_t seed = 0;    // AutoCalibrate, InputNoise
};

class Machine {
 public:
  using SinkId = int;

  explicit Machine(BoardConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- load --------------------------------------------------------------
  // The firmware ELF; false with `error`.
  bool load(const std::string& elf, std::string& error);
  // The media directory into SDRAM; false with `error` naming the manifest line.
  bool load_media(const std::string& dir, std::string& error);
  Board& board() { return *board_; }
  const Board& board() const { return *board_; }

  // --- run ---------------------------------------------------------------
  Picos now() const { return board_->now(); }
  StopReason run_until(Picos t);
  StopReason run_for(Picos d) { return run_until(now() + d); }
  StopReason step();
  // The firmware has stopped: a fault of the board or a fatal error it reported.
  bool stopped() const { return board_->fault() || fatal_error(); }

  // --- inputs ------------------------------------------------------------
  void key_down(int key);
  void key_up(int key);
  void pen_down(int x, int y);  // screen pixels; a pen already down moves
  void pen_up();
  // Bytes for the firmware to receive (queued at the line's pace).
  void uart_send(const std::string& bytes);
  // The host end's bit rate of UART0.
  void set_uart_baud(uint32_t baud);
  // How often the firmware has read key `key` pressed, and measured a touch:
  // counters that move when the firmware has seen a press.
  uint64_t key_reads(int key) const;
  uint64_t touch_reads() const;
  // Answers the calibration dialogue by itself from now on (each touch when
  // its prompt is on the screen), its touches drawn from `seed` (see
  // TouchPanel::Calibration::from_seed).
  void enable_auto_calibration(uint64_t seed);
  bool calibration_done() const;
  // Touch noise (+-2 codes) and key contact bounce, drawn from `seed`.
  void enable_input_noise(uint64_t seed);

  // --- sinks -------------------------------------------------------------
  // Every input given above, as it reaches the model.
  SinkId on_input(std::function<void(const Input&)> fn);
  // Every byte the firmware transmits, in order, at its virtual time.
  SinkId on_uart_tx(std::function<void(uint8_t)> fn);
  // Each frame the IIS transmitter shifted out, bit-exact as the FIFO gave
  // it, with its start time; `dry` when the FIFO had no entry for it.
  SinkId on_iis_frame(std::function<void(const AudioFrame&, Picos, bool dry)> fn);
  // Each codec output frame and the rate fs it was produced at.
  SinkId on_codec_frame(std::function<void(const TimedFrame&, uint32_t fs)> fn);
  // The IIS interface starting or stopping, at the virtual time of the write
  // that did it (for pin traces).
  SinkId on_iis_running(std::function<void(bool)> fn);
  // Each entry of the sequencer's tick handler isr_timer0Asm (for pin
  // traces), for as long as this firmware runs; false, and nothing attached,
  // for firmware without it.
  bool on_tick_entry(std::function<void()> fn);
  // Removes a listener; unknown ids are ignored.
  void detach(SinkId id);

  // Recorders made of those sinks. Codec output into a WAV file (15625 Hz,
  // 16-bit stereo) until stopped; the exact IIS frames into another.
  bool start_audio_wav(const std::string& path, std::string& error);
  void stop_audio_wav();
  bool start_iis_wav(const std::string& path, std::string& error);
  void stop_iis_wav();
  // Live audio: frames (interleaved L R) the codec produced since the last
  // pull, up to the end of the last run or step; at most `max_frames`.
  size_t pull_audio(int16_t* lr, size_t max_frames);
  // The codec's sample rate now: fs of the IIS clocks that feed its DAC
  // (15625 Hz as the firmware programs them), in Hz; 0 without a clock.
  int audio_rate() const;

  // --- panel -------------------------------------------------------------
  // The panel as shown: kLcdWidth x kLcdHeight grey levels, 0 white .. 15
  // black (all white while the display is off).
  PanelImage panel();
  void lcd_levels(std::vector<uint8_t>& levels);
  // Writes the panel to a PNG file; false with `error`.
  bool save_png(const std::string& path, std::string& error);
  bool led(int n) const;         // 0 or 1: lit
  uint8_t segs() const;          // the latch: bit per segment (0 = lit)
  bool key_pressed(int k) const; // as the keypad sees it now

  // --- firmware state ----------------------------------------------------
  // A fatal error the firmware reported (its blinking loop), nullopt if none.
  std::optional<std::string> fatal_error() const;
  // Everything UART0 sent.
  const std::string& console() const { return console_; }

 private:
  void uart_byte(uint8_t b);
  void input(Input in);
  bool banner_done() const;
  void arm_calibration();
  std::unique_ptr<Board> board_;
  std::string console_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
