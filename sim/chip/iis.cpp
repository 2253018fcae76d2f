#include "chip/iis.h"
#include "core/state_io.h"

#include "chip/bdma.h"
#include "chip/gpio.h"

namespace sim {

using namespace iis_regs;

namespace {
// Prescaler coding: 0..7 divide by 2..16 (even), 8..15 by 1..15 (odd).
uint32_t prescaler_divisor(uint32_t v) { return v < 8 ? 2 * (v + 1) : 2 * (v - 8) + 1; }

constexpr PinId kLrck{Port::C, 0}, kDo{Port::C, 1}, kDi{Port::C, 2}, kSclk{Port::C, 3}, kCodeclk{Port::E, 8};
constexpr uint32_t kIisFunction = 3, kCodeclkFunction = 2;
}  // namespace

Iis::Iis(const ModelContext& ctx, const IoPorts& ports, const PinBus& pins, Bdma& dma)
    : sched_(ctx.scheduler), master_(ctx.clock), ports_(ports), pin_bus_(pins), dma_(dma), log_(ctx.log, "IIS") {
  slot_ = sched_.add_slot("IIS frame", [this] { sync(); });
  mclk_ = master_.hz();
  master_.on_change([this](uint32_t hz) { change_mclk(hz); });
  // CLKCON bit 14 clocks the interface; bit 7 the bridge to its registers.
  ctx.gate.on_change([this, gate = ctx.gate] {
    set_clock_enabled(gate.clocked());
    set_bridge_enabled(gate.reachable());
  });
  clock_on_ = ctx.gate.clocked();
  bridge_on_ = ctx.gate.reachable();
}

double Iis::frame_rate() const {
  uint32_t div = prescaler_divisor(iispsr::PrescalerA::get(iispsr_));
  uint32_t ratio = iismod::Codeclk384::in(iismod_) ? 384 : 256;
  return double(mclk_) / div / ratio;
}

double Iis::codeclk_hz() const { return double(mclk_) / prescaler_divisor(iispsr::PrescalerB::get(iispsr_)); }

void Iis::derive_wire() {
  Wire& w = wire_;
  w.iismod = iismod_;
  w.iispsr = iispsr_;
  w.mclk = mclk_;
  w.slots = slots_per_frame();
  if (w.slots == 48 && !iismod::Codeclk384::in(iismod_)) w.slots = 0;
  w.word_bits = iismod::Bits16::in(iismod_) ? 16 : 8;
  w.mask = w.word_bits == 16 ? 0xffff : 0xff;
  w.format = format();
  w.left_high = iismod::LeftHigh::in(iismod_);
  w.fs = frame_rate();
  w.codeclk_hz = codeclk_hz();
  IisSerialFrame& f = w.frame;
  f.format = w.format;
  f.word_bits = w.word_bits;
  f.left_high = w.left_high;
  f.slots_per_half = w.slots / 2;
  f.msb_ahead = true;
  f.fs = w.fs;
  f.codeclk_hz = w.codeclk_hz;
  f.word_clock = w.slots != 0;
}

unsigned Iis::slots_per_frame() const {
  switch (iismod::SerialClock::get(iismod_)) {
    case 0: return 16;
    case 1: return 32;
    case 2: return 48;
    default: return 0;
  }
}

Picos Iis::frame_period() const {
  if (mclk_ == 0) return kNever;
  return (uint64_t(div_) * ratio_ * kPicosPerSecond + mclk_ / 2) / mclk_;
}

// Frame k starts (k + 1) frame periods after base_, exactly (no drift).
Picos Iis::frame_time(uint64_t k) const {
  unsigned __int128 num = static_cast<unsigned __int128>(k + 1) * div_ * ratio_ * kPicosPerSecond;
  return base_ + static_cast<Picos>(num / mclk_);
}

// The frame clock's settings, its run's start or the master clock changed:
// the period and frame k_'s time from scratch.
void Iis::retime() {
  if (mclk_ == 0) {
    next_t_ = kNever;
    return;
  }
  uint64_t period = uint64_t(div_) * ratio_ * kPicosPerSecond;  // < 2^63: div <= 16, ratio <= 384
  step_q_ = period / mclk_;
  step_r_ = period % mclk_;
  unsigned __int128 num = static_cast<unsigned __int128>(k_ + 1) * period;
  next_q_ = static_cast<uint64_t>(num / mclk_);
  next_r_ = static_cast<uint64_t>(num % mclk_);
  next_t_ = base_ + next_q_;
}

// The frame clock divides the master clock: the frames due before the change
// keep the old rate; the frame in progress keeps the master-clock cycles it
// has counted and the rest of it runs at the new rate, and so on from there.
// The run is then counted from where its frame would have started at the new
// rate (base_ may lie before the change, before time 0 even: frame times
// and the time since base_ are taken modulo 2^64, and come out exact).
void Iis::change_mclk(uint32_t hz) {
  if (hz == mclk_) return;
  sync();
  if (running_ && mclk_ != 0) {
    uint64_t n = uint64_t(div_) * ratio_;  // master-clock cycles per frame
    // Cycles since frame k_ - 1 started (base_ itself for k_ = 0); a frame
    // that started at this very picosecond may count -1 by rounding.
    uint64_t cycles = cycles_in(present() - base_, mclk_), start = k_ * n;
    uint64_t counted = cycles > start ? cycles - start : 0;
    base_ = present() - time_of_cycles(counted, hz);
    k_ = 0;
  }
  mclk_ = hz;
  retime();
  reconfigure();
}

// k_ moved on by one frame.
void Iis::next_frame() {
  next_q_ += step_q_;
  next_r_ += step_r_;
  if (next_r_ >= mclk_) {
    next_r_ -= mclk_;
    ++next_q_;
  }
  next_t_ = base_ + next_q_;
}

// Called on every register access: arming is skipped when nothing changed.
[[gnu::always_inline]] inline void Iis::rearm(Picos t) {
  Scheduler& s = sched_;
  if (s.armed(slot_) && s.due_time(slot_) == t) return;
  s.arm(slot_, t);
}

void Iis::set_clock_enabled(bool on) {
  if (on == clock_on_) return;
  clock_on_ = on;
  reconfigure();
}

void Iis::set_bridge_enabled(bool on) {
  if (on == bridge_on_) return;
  sync();
  bridge_on_ = on;
  offer_fcon();
  if (on) notify_dma(present());
}

// The pins are read at every frame: the port may change under a running
// interface. Port C and E give each pin two bits of their PCON.
[[gnu::always_inline]] inline const Iis::Pins& Iis::pins() {
  uint32_t c = ports_.pcon(Port::C), e = ports_.pcon(Port::E);
  if (c == pins_.pconc && e == pins_.pcone) [[likely]]
    return pins_;
  return derive_pins(c, e);
}

const Iis::Pins& Iis::derive_pins(uint32_t c, uint32_t e) {
  auto iis = [c](PinId p) { return ((c >> (2 * p.bit)) & 3) == kIisFunction; };
  pins_ = {c, e, iis(kLrck) && iis(kSclk), iis(kDo), iis(kDi), ((e >> (2 * kCodeclk.bit)) & 3) == kCodeclkFunction};
  return pins_;
}

void Iis::cut_frame(const char* why) {
  if (!shifting_) return;
  shifting_ = false;
  ++stats_.frames_cut;
  log_.report("cut", std::string(why) + " while a frame was being shifted: that frame is lost");
}

// Settings changed: finish the frames due under the old ones, then restart
// the frame clock from now with the new ones.
void Iis::reconfigure() {
  sync();
  bool master = !iismod::Slave::in(iismod_);
  bool run = iiscon::Start::in(iiscon_) && iiscon::Prescaler::in(iiscon_) && clock_on_ && master_.hz() > 0;
  if (run && !master)
    log_.report("slave", "IISMOD = " + hex_value(iismod_) + ": slave mode is not modelled (no external clock): the interface is idle");
  run = run && master;
  uint32_t div = prescaler_divisor(iispsr::PrescalerA::get(iispsr_));
  uint32_t ratio = iismod::Codeclk384::in(iismod_) ? 384 : 256;
  if (run != running_ || div != div_ || ratio != ratio_) {
    cut_frame(!run ? "the interface stopped (IISCON, IISMOD or the IIS clock)"
                   : "IISPSR or IISMOD changed the frame clock");
    bool started_or_stopped = run != running_;
    running_ = run;
    div_ = div;
    ratio_ = ratio;
    base_ = present();
    k_ = 0;
    retime();
    if (started_or_stopped)
      for (auto& fn : running_sinks_) fn(running_);
  }
  if (running_) {
    check_settings();
    rearm(next_t_);
  } else {
    sched_.disarm(slot_);
  }
  notify_dma(present());
}

// The chip's table of usable settings and the pins, checked while running.
void Iis::check_settings() {
  bool bits16 = iismod::Bits16::in(iismod_);
  unsigned slots = slots_per_frame();
  if (slots == 0)
    log_.report("sclk", "IISMOD = " + hex_value(iismod_) + ": serial bit clock 11 is not used: no bit clock, the codec gets nothing");
  if (slots == 16 && bits16)
    log_.report("16fs", "IISMOD = " + hex_value(iismod_) + ": a 16 fs bit clock cannot carry 16-bit channels: words are cut to 8 bits");
  if (slots == 48 && !iismod::Codeclk384::in(iismod_))
    log_.report("48fs", "IISMOD = " + hex_value(iismod_) + ": a 48 fs bit clock needs CODECLK 384 fs: no bit clock, the codec gets nothing");
  if (!bits16)
    log_.report("8bit", "IISMOD = " + hex_value(iismod_) + ": 8-bit channels: the low byte of each FIFO entry is sent");
  if (!iismod::Rx::in(iismod_) && !iismod::Tx::in(iismod_) && iiscon::Start::in(iiscon_))
    log_.report("noxfer", "IISMOD = " + hex_value(iismod_) + ": transfer mode 00 (no transfer): the clocks run, no data moves");
}

void Iis::sync_to(Picos now) {
  syncing_ = true;
  while (running_) {
    Picos t = next_t_;
    if (t > now) {
      rearm(t);  // the next frame's event
      break;
    }
    ++k_;
    next_frame();
    do_frame(t);
  }
  syncing_ = false;
}

[[gnu::always_inline]] inline void Iis::do_frame(Picos t) {
  if (shifting_) {  // the frame taken one period ago has been shifted out
    shifting_ = false;
    deliver(shift_);
  }
  if (iismod::Tx::in(iismod_)) {
    AudioFrame out{};
    bool dry = false;
    if (tx_on()) {  // FIFO off or channel idle: silence, not a fault
      dry = tx_.n < 2;
      if (tx_.n > 0) out.left = static_cast<int16_t>(tx_.pop());
      if (tx_.n > 0 && !dry) out.right = static_cast<int16_t>(tx_.pop());
    }
    shift_ = {out, t, dry};
    shifting_ = true;
  }
  if (rx_on()) {
    // Normal while nobody reads: lost samples are counted, not logged.
    if (rx_.n == kFifoDepth) [[likely]] {
      // The codec moves on; receive_frame() for every other case (and its reports).
      const Pins& p = pins();
      if (p.data_in && p.clocks && p.codeclk && wire().slots != 0 && peer_ && !test_source_) [[likely]]
        peer_->skip_serial_out();
      else
        receive_frame(false);
      stats_.samples_received += 2;
      stats_.rx_overflows += 2;
    } else {
      AudioFrame in = receive_frame(true);
      for (int16_t v : {in.left, in.right}) {
        ++stats_.samples_received;
        if (rx_.n < kFifoDepth) {
          rx_.push(static_cast<uint16_t>(v));
        } else {
          ++stats_.rx_overflows;
        }
      }
    }
  }
  fifo_changed();
  notify_dma(t);
}

[[gnu::always_inline]] inline void Iis::deliver(const StreamFrame& sf) {
  ++stats_.frames_sent;
  if (sf.dry) ++stats_.dry_frames;
  for (auto& fn : sinks_) fn(sf.frame, sf.time, sf.dry);
  if (capture_on_) captured_.push_back(sf);
  if (peer_) send(sf.frame, sf.time);
}

// The frame as the IISDO, IISLRCK, IISCLK and CODECLK pins carry it, to the
// codec: the wire's own frame with this frame's words, copied only when a
// pin is missing.
void Iis::send(const AudioFrame& f, Picos t) {
  const Pins& p = pins();
  wire();
  IisSerialFrame& s = wire_.frame;
  s.words = f;
  s.carry_in = spill_;
  spill_ = iis_carry_out(s);
  if (!(p.clocks && p.codeclk && p.data_out)) [[unlikely]] {
    IisSerialFrame cut = s;
    pins_missing(cut, p);
    return peer_->on_serial_frame(cut, t);
  }
  peer_->on_serial_frame(s, t);
}

void Iis::pins_missing(IisSerialFrame& s, const Pins& p) {
  if (!p.clocks) {
    s.word_clock = false;
    log_.report("pins clk", "PCONC: pins 0 (IISLRCK) and 3 (IISCLK) are not at their IIS function (11): the codec gets no clocks");
  }
  if (!p.codeclk) {
    s.codeclk_hz = 0;
    log_.report("pins codeclk", "PCONE: pin 8 is not CODECLK (10): the codec has no system clock");
  }
  if (!p.data_out) {
    s.data_valid = false;
    s.data_level = pin_bus_.chip_level(kDo);
    log_.report("pins do", "PCONC: pin 1 is not IISDO (11): the codec's data line carries the pin's level");
  }
}

// The frame on IISDI; without `keep` (no room for it) only what sending it
// does to the sender.
AudioFrame Iis::receive_frame(bool keep) {
  const Wire& w = wire();
  const Pins& p = pins();
  bool clocks = w.slots != 0 && p.clocks;
  // The codec sends only with both clocks and its system clock.
  if (!p.data_in) {
    log_.report("pins di", "PCONC: pin 2 is not IISDI (11): the receiver reads 0");
    return {};
  }
  if (!clocks || !p.codeclk) return {};
  if (!test_source_) [[likely]] {
    if (!peer_) return {};
    if (!keep) {
      peer_->skip_serial_out();
      return {};
    }
  }
  AudioFrame in = iis_receive(test_source_ ? test_source_(w.slots / 2) : peer_->serial_out(w.slots / 2), w.format,
                              w.left_high);
  if (w.word_bits == 16) return in;
  auto high_byte = [](int16_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v) >> 8); };
  return {high_byte(in.left), high_byte(in.right)};
}

void Iis::set_receive_source(std::function<AudioFrame()> fn) {
  if (!fn) {
    test_source_ = nullptr;
    return;
  }
  // Samples placed on the wire the way this interface reads them.
  test_source_ = [this, fn](unsigned n) {
    IisSerialFrame s;
    s.words = fn();
    s.format = format();
    s.left_high = iismod::LeftHigh::in(iismod_);
    s.slots_per_half = n;
    return s;
  };
}

bool Iis::dma_request() const {
  if (!running_ || !clock_on_) return false;
  bool tx_req = iisfcon::TxDma::in(iisfcon_) && iiscon::TxDma::in(iiscon_) && tx_on() && tx_.n < kFifoDepth;
  bool rx_req = iisfcon::RxDma::in(iisfcon_) && iiscon::RxDma::in(iiscon_) && rx_on() && rx_.n > 0;
  return tx_req || rx_req;
}

void Iis::notify_dma(Picos at) {
  dma_.request_changed(at);
}

uint32_t Iis::read(uint32_t offset, unsigned size) {
  // IISFCON as a FIFO wait polls it: the counts, a compare when no frame is due.
  if (offset == kIisfcon.offset && size == 4 && bridge_on_) {
    sync();
    return iisfcon_ | iisfcon::TxCount::of(tx_.n) | iisfcon::RxCount::of(rx_.n);
  }
  return read_register(offset, size);
}

uint32_t Iis::read_register(uint32_t offset, unsigned size) {
  if (!bridge_on_) {
    log_.report("bridge r", "register read with the BDMA clock off (CLKCON bit 7): the bridge does not pass it, read as 0");
    return 0;
  }
  sync();
  uint32_t w = 0;
  switch (offset & ~3u) {
    case kIiscon.offset:
    {
      // Second half of the frame: the right channel is being shifted.
      Picos last = k_ == 0 ? base_ : frame_time(k_ - 1);
      bool right = running_ && present() - last >= frame_period() / 2;
      w = iiscon_ | iiscon::Right::of(right) | iiscon::TxReady::of(tx_.n < kFifoDepth) | iiscon::RxReady::of(rx_.n > 0);
    }
      break;
    case kIismod.offset: w = iismod_; break;
    case kIispsr.offset: w = iispsr_; break;
    case kIisfcon.offset: w = iisfcon_ | iisfcon::TxCount::of(tx_.n) | iisfcon::RxCount::of(rx_.n); break;
    case kIisfif.offset:
      if (!clock_on_) {
        w = last_rx_;
      } else if (!iisfcon::RxEnable::in(iisfcon_)) {
        log_.report("fif rx off", "IISFIF read with the receive FIFO disabled (IISFCON bit 8): the last value is read again");
        w = last_rx_;
      } else if (rx_.n == 0) {
        ++stats_.rx_underruns;
        log_.report("underrun", "IISFIF read of an empty receive FIFO (underrun): the last value is read again");
        w = last_rx_;
      } else {
        last_rx_ = rx_.pop();
        fifo_changed();
        w = last_rx_;
        notify_dma(present());
      }
      return size == 4 ? w : narrow_read(w, offset, size);
    default:
      log_.report("offset " + hex_value(offset), "read of unknown offset " + hex_value(offset) + ": 0");
      return 0;
  }
  return narrow_read(w, offset, size);
}

void Iis::write(uint32_t offset, uint32_t value, unsigned size) {
  // IISFIF with room, as a writer that waited for it: the push alone.
  if ((offset & ~3u) == kIisfif.offset && bridge_on_ && clock_on_) {
    sync();
    if (iisfcon::TxEnable::in(iisfcon_) && tx_.n < kFifoDepth) {
      tx_.push(static_cast<uint16_t>(value));
      return fifo_changed();
    }
  }
  write_register(offset, value, size);
}

// Made by the CPU itself while no event is due: the present has no frame
// to bring in (sync() would return at once), the rest is write()'s.
void Iis::write_fifo(void* dev, uint32_t addr, unsigned size, uint32_t value) {
  Iis& s = static_cast<Iis&>(*static_cast<MmioDevice*>(dev));
  if (s.bridge_on_ && s.clock_on_ && iisfcon::TxEnable::in(s.iisfcon_) && s.tx_.n < kFifoDepth) [[likely]] {
    s.tx_.push(static_cast<uint16_t>(value));
    return s.fifo_changed();
  }
  s.write_register(kIisfif.offset | (addr & 3), value, size);
}

MmioDevice::DirectWrite Iis::direct_write(uint32_t offset) const {
  return (offset & ~3u) == kIisfif.offset ? &write_fifo : nullptr;
}

void Iis::bind_direct_read(uint32_t offset, const uint32_t** entry) {
  if ((offset & ~3u) != kIisfcon.offset) return;
  fcon_entry_ = entry;
  offer_fcon();
}

void Iis::write_register(uint32_t offset, uint32_t value, unsigned size) {
  if (!bridge_on_) {
    log_.report("bridge w", "register write of " + hex_value(value) +
                                " with the BDMA clock off (CLKCON bit 7): the bridge does not pass it, lost");
    return;
  }
  if (!clock_on_) {
    log_.report("clock w", "register write of " + hex_value(value) + " at offset " + hex_value(offset) +
                               " with the IIS clock off (CLKCON bit 14): lost");
    return;
  }
  sync();
  switch (offset & ~3u) {
    case kIiscon.offset:
      if (merge_write(iiscon_, offset, value, size) & ~kIiscon.read_mask)
        log_.report("iiscon", "IISCON = " + hex_value(value) + ": bits above 8 do not exist; bits 8..6 are read-only");
      iiscon_ = kIiscon.written(iiscon_, offset, value, size);
      reconfigure();
      break;
    case kIismod.offset:
      iismod_ = kIismod.written(iismod_, offset, value, size);
      reconfigure();
      break;
    case kIispsr.offset:
      iispsr_ = kIispsr.written(iispsr_, offset, value, size);
      reconfigure();
      break;
    case kIisfcon.offset: {
      uint32_t old = iisfcon_;
      iisfcon_ = kIisfcon.written(iisfcon_, offset, value, size);
      if (iisfcon::TxEnable::in(old) && !iisfcon::TxEnable::in(iisfcon_)) tx_.n = 0;
      if (iisfcon::RxEnable::in(old) && !iisfcon::RxEnable::in(iisfcon_)) rx_.n = 0;
      fifo_changed();
      notify_dma(present());
      break;
    }
    case kIisfif.offset:
      // The sample travels in the low 16 bits, whatever the access size.
      if (!iisfcon::TxEnable::in(iisfcon_)) {
        log_.report("fif tx off", "IISFIF write of " + hex_value(value) + " with the transmit FIFO disabled (IISFCON bit 9): dropped");
      } else if (tx_.n >= kFifoDepth) {
        ++stats_.tx_overruns;
        log_.report("overrun", "IISFIF write to a full transmit FIFO (overrun): the sample is dropped");
      } else {
        tx_.push(static_cast<uint16_t>(value));
        fifo_changed();
      }
      break;
    default:
      log_.report("offset w " + hex_value(offset), "write of " + hex_value(value) + " to unknown offset " + hex_value(offset) + " ignored");
  }
}

void Iis::serialize(StateIo& io) {
  if (io.saving()) sync();  // every frame up to now delivered: the snapshot goes on from here
  io(iiscon_, iismod_, iispsr_, iisfcon_, clock_on_, bridge_on_, running_, base_, k_, div_, ratio_, tx_, rx_, last_rx_,
     syncing_, shifting_, shift_, spill_, stats_);
  if (!io.saving()) {
    mclk_ = master_.hz();  // the board's clock is loaded before the models
    retime();
    fifo_changed();
    offer_fcon();
  }
}

}  // namespace sim
