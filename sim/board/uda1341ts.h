// The board's UDA1341TS audio codec: its L3 control port on three GPIO pins,
// its register file, its DAC fed by the IIS stream and its ADC fed by a
// line-in source.
//
// L3 port (PinBus, chip side): PA9 L3DATA, PB4 L3MODE, PB5 L3CLOCK.
//  - A bit is sampled on each rising edge of L3CLOCK, least significant bit
//    first; 8 bits make a byte. L3MODE low: address mode, high: data
//    transfer mode. A byte is an address byte when clocked with L3MODE low.
//  - Address byte: bits 7..2 device address (000101 is this codec), bits 1..0
//    data type (00 DATA0, 10 status; 01 DATA1 is a read, not modelled). Data
//    bytes that follow go to the registers of that data type until the next
//    address byte.
//  - Decoding starts once L3MODE has been seen high (the bus at rest), so
//    pin set-up glitches before the first L3 transaction are ignored.
//  - Protocol errors (counted, kept in errors(), first of each kind logged):
//    a byte cut short by an L3MODE change, an address of another device or
//    of an unknown data type, data with no valid address, and timing below
//    the minimums checked: L3CLOCK low and high phases >= 250 ns, L3DATA and
//    L3MODE set-up before a rising edge >= 190 ns, L3DATA hold after it >= 30
//    ns, L3MODE hold after the last rising edge of a byte >= 190 ns.
// Registers:
//  - status 0 (data byte 0RSSFFFD): reset, system clock (00 512 fs, 01 384
//    fs, 10 256 fs), input format, DC filter. The reset bit returns every
//    other register to 0 (the model's power-on state).
//  - status 1 (1 OG IG PA PD DS P1 P0): output and input gain switches (+6
//    dB), ADC and DAC polarity, double speed, ADC and DAC power.
//  - DATA0: volume (00VVVVVV), bass boost / treble (01BBBBTT, kept), PP /
//    de-emphasis / mute / mode (100PEEMM), extended address (11000AAA) and
//    extended data (111DDDDD) into eight extended registers (2: microphone
//    sensitivity and mixer mode).
// Audio:
//  - The IIS wires (core/iis_bus.h): each frame is taken out of the serial
//    halves by the input format of status 0 (000 I2S; 001..011 LSB-justified
//    16/18/20 bits; 100 MSB-justified; 101..111 LSB-justified input, MSB-
//    justified output), left from the LRCK level the format gives the left
//    channel; a data line without samples gives all-0 or all-1 words. Without
//    word or bit clock, or without CODECLK, the DAC outputs silence. The
//    system clock setting (status 0 SC: 512, 384 or 256 fs; 11 unused) is
//    compared with CODECLK / fs: when they differ by more than 0.5 % the DAC
//    runs at CODECLK / SC and takes whichever frame arrived last, so frames
//    are dropped or repeated (reported once with both rates).
//  - DAC: each IIS frame becomes one output frame: silence while the DAC is
//    off or muted; otherwise the sample times the volume gain (Q16, curve in
//    volume_attenuation_db()), doubled with saturation when the output gain
//    switch is on, negated when the DAC polarity is inverted. Each output
//    frame goes to the output listeners with its virtual time and the rate
//    fs it was produced at, and, on request, to an in-memory capture.
//  - ADC: each frame the IIS receives takes the next line-in frame (a WAV
//    file or a frame list; silence when none or when it has run out), doubled
//    with saturation when the input gain switch is on, negated when the ADC
//    polarity is inverted; silence while the ADC is off.
// Not modelled: de-emphasis, bass/treble and tone modes (kept, not applied),
// double speed, the mute ramp, the mixer's channel selection (line-in feeds
// the ADC in every mixer mode), the DATA1 peak read, analogue noise, words
// longer than 16 bits (18- and 20-bit formats carry the 16-bit sample in
// their top bits), the ADC's own timing (it sends a frame whenever the IIS
// receives one).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "board/uda1341ts_regs.h"
#include "core/iis_bus.h"
#include "core/model_context.h"
#include "core/pins.h"
#include "core/scheduler.h"
#include "core/wav.h"

namespace sim {

class StateIo;

class Uda1341ts final : public IisPeer {
 public:
  static constexpr PinId kData{Port::A, 9}, kMode{Port::B, 4}, kClock{Port::B, 5};
  static constexpr uint8_t kDeviceAddress = 0x05;

  // The L3 bus on `pins` (PA9 data, PB4 mode, PB5 clock).
  Uda1341ts(const ModelContext& ctx, PinBus& pins);

  struct State {
    // status 0
    bool reset = false;
    uint8_t system_clock = 0;  // SC code: 0 512 fs, 1 384 fs, 2 256 fs
    uint8_t format = 0;        // IF code: 0 I2S
    bool dc_filter = false;
    // status 1
    bool output_gain = false, input_gain = false;
    bool adc_inverted = false, dac_inverted = false, double_speed = false;
    bool adc_on = false, dac_on = false;
    // DATA0
    uint8_t volume = 0;        // attenuation code 0..63
    uint8_t bass_treble = 0;   // raw 6 bits
    uint8_t peak_position = 0, deemphasis = 0, tone_mode = 0;
    bool mute = false;
    std::array<uint8_t, 8> ext{};  // extended registers (5 bits each)
    uint8_t ext_address = 0;
    uint8_t mic_sensitivity() const {
      return uda1341ts_regs::ext2::MicSensitivity::get(ext[uda1341ts_regs::kExtMixer]);
    }
    uint8_t mixer_mode() const { return uda1341ts_regs::ext2::MixerMode::get(ext[uda1341ts_regs::kExtMixer]); }
    unsigned system_clock_fs() const { return system_clock == 0 ? 512 : system_clock == 1 ? 384 : system_clock == 2 ? 256 : 0; }
  };
  const State& state() const { return st_; }

  struct L3Byte {
    uint8_t value;
    bool address;  // clocked with L3MODE low
    Picos time;
  };
  const std::vector<L3Byte>& bytes() const { return log_; }
  void clear_bytes() { log_.clear(); }
  const std::vector<std::string>& errors() const { return errors_; }

  // Volume curve: attenuation in dB for a volume code (infinity: silent),
  // and the Q16 gain applied to samples.
  static double volume_attenuation_db(uint8_t code);
  static int32_t volume_gain_q16(uint8_t code);

  // --- audio --------------------------------------------------------------
  // The IIS transmit stream: one frame at time `t`, the interface running at
  // `fs` frames per second (wired by install_peripherals).
  void on_iis_frame(const AudioFrame& f, Picos t, uint32_t fs = 15625);
  // The same stream as the IIS wires carry it (the chip's IIS is connected
  // to the codec): decoded by the codec's format and clocked by its
  // system-clock setting.
  void on_serial_frame(const IisSerialFrame& f, Picos t) override;
  // The frame the ADC sends for the next IIS receive frame.
  AudioFrame adc_frame();
  // The same, placed on IISDI in halves of `n` slots by the output format.
  IisSerialFrame serial_out(unsigned n) override;
  // A frame the IIS has no room for: the line-in moves on by one frame.
  void skip_serial_out() override {
    if (line_pos_ < line_in_.size()) ++line_pos_;
  }
  IisFormat input_format() const;
  IisFormat output_format() const;

  // Each DAC output frame, with the rate fs of the stream that produced it.
  using OutputListener = std::function<void(const TimedFrame& f, uint32_t fs)>;
  void add_output_listener(OutputListener fn) { listeners_.push_back(std::move(fn)); }
  void start_capture() { capture_on_ = true; captured_.clear(); }
  const std::vector<TimedFrame>& captured() const { return captured_; }
  uint64_t output_frames() const { return out_frames_; }

  bool set_line_in_wav(const std::string& path, std::string& error);
  void set_line_in(std::vector<AudioFrame> frames) { line_in_ = std::move(frames); line_pos_ = 0; }
  size_t line_in_position() const { return line_pos_; }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  void dac(const AudioFrame& in, Picos t, uint32_t fs);
  void on_pin(PinId p, bool level);
  void clock_rise();
  void byte_done(uint8_t b, bool address);
  void data_byte(uint8_t b);
  void error(const std::string& kind, const std::string& detail = "");
  void timing(const char* what, Picos since, Picos min);
  void report_once(const std::string& key, const std::string& text);
  struct ClockFit {
    double fs = -1, codeclk_hz = -1;  // the frame clocks it was made for
    uint8_t system_clock = 0xff;      // and the system clock setting (SC code)
    unsigned sc = 0;                  // in fs
    uint32_t fs_rounded = 0;
    double ratio = 0;                 // CODECLK / fs
    bool locked = false;              // the DAC runs from the frames
  };
  const ClockFit& clock_fit(const IisSerialFrame& f);
  const ClockFit& derive_clock_fit(const IisSerialFrame& f);

  MasterClock& master_;
  LogSink diag_;
  PinBus& pins_;
  State st_;
  bool synced_ = false;
  bool mode_ = false, clock_ = false;
  unsigned bits_ = 0;
  uint8_t shift_ = 0;
  int selected_ = -1;  // data type of the last valid address, -1 none
  Picos t_mode_ = 0, t_data_ = 0, t_rise_ = 0, t_fall_ = 0;
  bool seen_rise_ = false;
  std::vector<L3Byte> log_;
  std::vector<std::string> errors_;
  std::set<std::string> reported_;

  std::vector<OutputListener> listeners_;
  bool capture_on_ = false;
  std::vector<TimedFrame> captured_;
  uint64_t out_frames_ = 0;
  std::vector<AudioFrame> line_in_;
  size_t line_pos_ = 0;
  Picos dac_next_ = 0;         // next DAC tick while its clock differs from fs
  AudioFrame dac_hold_{};      // the frame the DAC holds between ticks
  bool dac_free_running_ = false;
  // Derived, not state: the gain of the volume code gain_code_, the clock fit.
  uint8_t gain_code_ = 0xff;
  int32_t gain_ = 0;
  ClockFit fit_;
};

}  // namespace sim
