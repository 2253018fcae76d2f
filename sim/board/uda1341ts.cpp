#include "board/uda1341ts.h"
#include "core/state_io.h"

#include <cmath>
#include <limits>


namespace sim {

using namespace uda1341ts_regs;

namespace {
constexpr Picos kClockPhaseMin = 250'000;  // L3CLOCK low / high, ps
constexpr Picos kSetupMin = 190'000;       // L3DATA, L3MODE before a rising edge
constexpr Picos kDataHoldMin = 30'000;     // L3DATA after a rising edge
constexpr Picos kModeHoldMin = 190'000;    // L3MODE after the last rising edge

int16_t saturate(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}
std::string hex2(unsigned v) {
  const char* d = "0123456789abcdef";
  return std::string("0x") + d[(v >> 4) & 15] + d[v & 15];
}
}  // namespace

Uda1341ts::Uda1341ts(const ModelContext& ctx, PinBus& pins) : master_(ctx.clock), diag_(ctx.log), pins_(pins) {
  // A bus already at rest (L3MODE high) is decoded from the first edge.
  mode_ = pins_.chip_level(kMode);
  clock_ = pins_.chip_level(kClock);
  synced_ = mode_;
  for (PinId p : {kData, kMode, kClock})
    pins_.on_chip_change(p, [this](PinId pin, bool level) { on_pin(pin, level); });
}

void Uda1341ts::error(const std::string& kind, const std::string& detail) {
  std::string msg = kind + (detail.empty() ? "" : " (" + detail + ")");
  errors_.push_back(msg);
  if (reported_.insert(kind).second) diag_("UDA1341TS L3: " + msg);
}

void Uda1341ts::timing(const char* what, Picos since, Picos min) {
  if (since < min)
    error(std::string("timing: ") + what + " too short",
          std::to_string(since / 1000) + " ns < " + std::to_string(min / 1000) + " ns");
}

void Uda1341ts::on_pin(PinId p, bool level) {
  Picos now = master_.now();
  if (p == kMode) {
    if (synced_) {
      if (bits_ != 0) error("byte cut short by L3MODE", std::to_string(bits_) + " bits");
      if (seen_rise_) timing("L3MODE hold", now - t_rise_, kModeHoldMin);
    }
    bits_ = 0;
    shift_ = 0;
    mode_ = level;
    t_mode_ = now;
    if (level && !synced_) {
      synced_ = true;
      t_data_ = now;
      seen_rise_ = false;
      clock_ = pins_.chip_level(kClock);
      t_fall_ = t_rise_ = now;
    }
    return;
  }
  if (p == kData) {
    if (synced_ && seen_rise_ && clock_) timing("L3DATA hold", now - t_rise_, kDataHoldMin);
    t_data_ = now;
    return;
  }
  // L3CLOCK
  if (level == clock_) return;
  clock_ = level;
  if (!synced_) return;
  if (level) {
    timing("L3CLOCK low phase", now - t_fall_, kClockPhaseMin);
    timing("L3DATA set-up", now - t_data_, kSetupMin);
    timing("L3MODE set-up", now - t_mode_, kSetupMin);
    t_rise_ = now;
    seen_rise_ = true;
    clock_rise();
  } else {
    if (seen_rise_) timing("L3CLOCK high phase", now - t_rise_, kClockPhaseMin);
    t_fall_ = now;
  }
}

void Uda1341ts::clock_rise() {
  bool bit = pins_.chip_level(kData);
  shift_ |= static_cast<uint8_t>(bit) << bits_;
  if (++bits_ == 8) {
    uint8_t b = shift_;
    bits_ = 0;
    shift_ = 0;
    byte_done(b, !mode_);
  }
}

void Uda1341ts::byte_done(uint8_t b, bool address) {
  log_.push_back({b, address, master_.now()});
  if (!address) return data_byte(b);
  selected_ = -1;
  if (address::Device::get(b) != kDeviceAddress) return error("address of another device", hex2(b));
  switch (address::DataType::get(b)) {
    case address::kData0: selected_ = address::kData0; break;
    case address::kStatus: selected_ = address::kStatus; break;
    case address::kData1: error("DATA1 (peak level read) is not modelled", hex2(b)); break;
    default: error("unknown data type", hex2(b)); break;
  }
}

void Uda1341ts::data_byte(uint8_t b) {
  if (selected_ < 0) return error("data byte without a valid address", hex2(b));
  if (selected_ == static_cast<int>(address::kStatus)) {
    if (!StatusSelect::in(b)) {  // status 0
      if (status0::Reset::in(b)) {
        State fresh;  // reset: every register back to the power-on state
        st_ = fresh;
        st_.reset = true;
      } else {
        st_.reset = false;
      }
      st_.system_clock = status0::SystemClock::get(b);
      st_.format = status0::InputFormat::get(b);
      st_.dc_filter = status0::DcFilter::in(b);
      if (st_.dc_filter) report_once("dc", "status 0 = " + hex2(b) + ": the DC filter is stored, not applied");
    } else {  // status 1
      st_.output_gain = status1::OutputGain::in(b);
      st_.input_gain = status1::InputGain::in(b);
      st_.adc_inverted = status1::AdcPolarity::in(b);
      st_.dac_inverted = status1::DacPolarity::in(b);
      st_.double_speed = status1::DoubleSpeed::in(b);
      if (st_.double_speed) report_once("ds", "status 1 = " + hex2(b) + ": double speed is stored, not applied");
      st_.adc_on = status1::AdcPower::in(b);
      st_.dac_on = status1::DacPower::in(b);
    }
    return;
  }
  switch (data0::Kind::get(b)) {
    case data0::kVolume: st_.volume = data0::Volume::get(b); break;
    case data0::kBassTreble:
      st_.bass_treble = data0::BassTreble::get(b);
      if (st_.bass_treble) report_once("bt", "DATA0 = " + hex2(b) + ": bass boost and treble are stored, not applied");
      break;
    case data0::kMode:
      st_.peak_position = data0::PeakPosition::get(b);
      st_.deemphasis = data0::Deemphasis::get(b);
      st_.mute = data0::Mute::in(b);
      st_.tone_mode = data0::ToneMode::get(b);
      if (b & (data0::PeakPosition::mask | data0::Deemphasis::mask | data0::ToneMode::mask))
        report_once("pp", "DATA0 = " + hex2(b) + ": peak detection position, de-emphasis and tone mode are stored, not applied");
      break;
    default:
      if (data0::ExtendedKind::get(b) == data0::kExtendedAddress)
        st_.ext_address = data0::ExtendedAddress::get(b);
      else if (data0::ExtendedKind::get(b) == data0::kExtendedData) {
        st_.ext[st_.ext_address] = data0::ExtendedData::get(b);
        // Line-in is input channel 1: mixer mode 01 (channel 1 only) is what
        // the model does; the rest of the extended registers is stored.
        if (st_.ext_address != kExtMixer || st_.mixer_mode() != ext2::kChannel1 || st_.mic_sensitivity() != 0)
          report_once("ext", "extended register " + std::to_string(st_.ext_address) + " = " +
                                 hex2(data0::ExtendedData::get(b)) +
                                 ": stored, not applied (line-in feeds the ADC as input channel 1)");
      }
      else
        error("reserved DATA0 byte", hex2(b));
  }
}

// 0 and 1: 0 dB; 2..51: 1 dB steps down to -50 dB; 52..56: 2 dB steps down
// to -60 dB; 57..63: silent.
double Uda1341ts::volume_attenuation_db(uint8_t code) {
  code = data0::Volume::get(code);
  if (code <= 1) return 0.0;
  if (code <= 51) return code - 1.0;
  if (code <= 56) return 50.0 + 2.0 * (code - 51);
  return std::numeric_limits<double>::infinity();
}

int32_t Uda1341ts::volume_gain_q16(uint8_t code) {
  double db = volume_attenuation_db(code);
  if (std::isinf(db)) return 0;
  return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, -db / 20.0)));
}

// One DAC output frame; inline in the IIS path, which calls it every frame.
[[gnu::always_inline]] inline void Uda1341ts::dac(const AudioFrame& in, Picos t, uint32_t fs) {
  AudioFrame out{};
  if (st_.dac_on && !st_.mute) {
    if (st_.volume != gain_code_) {  // the curve is costly: once per volume setting
      gain_code_ = st_.volume;
      gain_ = volume_gain_q16(st_.volume);
    }
    int32_t g = gain_;
    auto convert = [&](int16_t s) {
      int32_t v = static_cast<int32_t>((int64_t(s) * g + 32768) >> 16);
      if (st_.output_gain) v *= 2;
      if (st_.dac_inverted) v = -v;
      return saturate(v);
    };
    out.left = convert(in.left);
    out.right = convert(in.right);
  }
  TimedFrame tf{out, t};
  ++out_frames_;
  for (auto& fn : listeners_) fn(tf, fs);
  if (capture_on_) captured_.push_back(tf);
}

void Uda1341ts::on_iis_frame(const AudioFrame& in, Picos t, uint32_t fs) { dac(in, t, fs); }

void Uda1341ts::report_once(const std::string& key, const std::string& text) {
  if (reported_.insert(key).second) diag_("UDA1341TS: " + text);
}

IisFormat Uda1341ts::input_format() const {
  switch (st_.format & 7) {
    case 0: return IisFormat::I2s;
    case 1: case 5: return IisFormat::Lsb16;
    case 2: case 6: return IisFormat::Lsb18;
    case 3: case 7: return IisFormat::Lsb20;
    default: return IisFormat::MsbJustified;
  }
}

IisFormat Uda1341ts::output_format() const {
  switch (st_.format & 7) {
    case 0: return IisFormat::I2s;
    case 1: return IisFormat::Lsb16;
    case 2: return IisFormat::Lsb18;
    case 3: return IisFormat::Lsb20;
    default: return IisFormat::MsbJustified;
  }
}

// Whether the system clock setting fits CODECLK / fs, for the clocks of a
// frame: kept while the clocks and the setting stay as they are.
[[gnu::always_inline]] inline const Uda1341ts::ClockFit& Uda1341ts::clock_fit(const IisSerialFrame& f) {
  const ClockFit& c = fit_;
  if (c.fs == f.fs && c.codeclk_hz == f.codeclk_hz && c.system_clock == st_.system_clock) [[likely]]
    return c;
  return derive_clock_fit(f);
}

const Uda1341ts::ClockFit& Uda1341ts::derive_clock_fit(const IisSerialFrame& f) {
  unsigned sc = st_.system_clock_fs();
  ClockFit& c = fit_;
  c.system_clock = st_.system_clock;
  c.fs = f.fs;
  c.codeclk_hz = f.codeclk_hz;
  c.sc = sc;
  c.fs_rounded = static_cast<uint32_t>(f.fs + 0.5);
  c.ratio = f.codeclk_hz / f.fs;
  c.locked = sc != 0 && std::fabs(c.ratio / sc - 1.0) <= 0.005;
  return c;
}

void Uda1341ts::on_serial_frame(const IisSerialFrame& f, Picos t) {
  const ClockFit& fit = clock_fit(f);
  uint32_t fs = fit.fs_rounded;
  if (!f.word_clock || f.codeclk_hz <= 0) {
    report_once("clocks", f.word_clock ? "no system clock on SYSCLK (the chip's CODECLK pin): the DAC is silent"
                                       : "no word or bit clock on WS/BCK: the DAC receives nothing and is silent");
    dac_free_running_ = false;
    on_iis_frame({}, t, fs);
    return;
  }
  AudioFrame in{};
  if (!f.data_valid) {
    int16_t v = f.data_level ? -1 : 0;  // every bit the pin's level
    in = {v, v};
  } else {
    IisFormat fmt = input_format();
    in = iis_receive(f, fmt, iis_left_on_high(fmt));
  }
  unsigned sc = fit.sc;
  if (sc == 0) {
    report_once("sc11", "status 0 system clock 11 is not used: the DAC is silent");
    on_iis_frame({}, t, fs);
    return;
  }
  double ratio = fit.ratio;
  if (fit.locked) [[likely]] {
    dac_free_running_ = false;
    dac(in, t, fs);
    return;
  }
  // The DAC runs from its own clock: it outputs whichever frame it holds.
  double dac_rate = f.codeclk_hz / sc;
  if (!reported_.count("sc"))
    report_once("sc", "status 0 sets the system clock to " + std::to_string(sc) + " fs but CODECLK is " +
                        std::to_string(static_cast<int>(ratio + 0.5)) + " fs of the word clock (" +
                        std::to_string(static_cast<int>(f.codeclk_hz)) + " Hz, " + std::to_string(fs) +
                        " frames/s): the DAC runs at " + std::to_string(static_cast<int>(dac_rate + 0.5)) +
                        " Hz and drops or repeats frames");
  Picos p_dac = static_cast<Picos>(kPicosPerSecond / dac_rate + 0.5);
  Picos p_in = static_cast<Picos>(kPicosPerSecond / f.fs + 0.5);
  if (!dac_free_running_ || dac_next_ < t) dac_next_ = t;
  dac_free_running_ = true;
  dac_hold_ = in;
  uint32_t rate = static_cast<uint32_t>(dac_rate + 0.5);
  for (; dac_next_ < t + p_in; dac_next_ += p_dac) on_iis_frame(dac_hold_, dac_next_, rate);
}

IisSerialFrame Uda1341ts::serial_out(unsigned n) {
  IisSerialFrame s;
  s.words = adc_frame();
  s.format = output_format();
  s.left_high = iis_left_on_high(s.format);
  s.slots_per_half = n;
  return s;
}

AudioFrame Uda1341ts::adc_frame() {
  AudioFrame in{};
  if (line_pos_ < line_in_.size()) in = line_in_[line_pos_++];
  if (!st_.adc_on) return {};
  auto adc = [&](int16_t s) {
    int32_t v = s;
    if (st_.input_gain) v *= 2;
    if (st_.adc_inverted) v = -v;
    return saturate(v);
  };
  return {adc(in.left), adc(in.right)};
}

bool Uda1341ts::set_line_in_wav(const std::string& path, std::string& error) {
  WavData d;
  if (!read_wav(path, d, error)) return false;
  if (d.rate != 15625)
    diag_("UDA1341TS: line-in " + path + " is at " + std::to_string(d.rate) +
               " Hz; it is played one frame per IIS frame, without resampling");
  set_line_in(std::move(d.frames));
  return true;
}

void Uda1341ts::serialize(StateIo& io) {
  io(st_, synced_, mode_, clock_, bits_, shift_, selected_, t_mode_, t_data_, t_rise_, t_fall_, seen_rise_, log_, errors_,
     reported_, out_frames_, line_in_, line_pos_, dac_next_, dac_hold_, dac_free_running_);
}

}  // namespace sim
