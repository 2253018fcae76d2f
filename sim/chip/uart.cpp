#include "chip/uart.h"
#include "core/state_io.h"

#include "chip/gpio.h"

namespace sim {

using namespace uart_regs;

namespace {
constexpr uint32_t kPortEUartFunction = 2;
constexpr int kTimeoutFrames = 3;
}  // namespace

Uart::Uart(const ModelContext& ctx, const char* name, Wiring wiring, const IoPorts& ports)
    : sched_(ctx.scheduler),
      master_(ctx.clock),
      rx_irq_(ctx.line(0)),
      tx_irq_(ctx.line(1)),
      err_irq_(ctx.line(2)),
      gate_(ctx.gate),
      ports_(ports),
      name_(name),
      wiring_(wiring),
      log_(ctx.log, name),
      reserved_(ctx.log, name) {
  tx_slot_ = sched_.add_slot(name_ + " tx", [this] { tx_done(); });
  rx_slot_ = sched_.add_slot(name_ + " host tx", [this] { host_sent(); });
  timeout_slot_ = sched_.add_slot(name_ + " rx time-out", [this] { timeout(); });
  to_host_ = std::make_unique<SerialLine>(
      sched_, name_ + " TxD", [this] { return host_format(); },
      [this](const SerialChar& c) { host_received(c); });
  to_chip_ = std::make_unique<SerialLine>(
      sched_, name_ + " RxD", [this] { return chip_format(); },
      [this](const SerialChar& c) { chip_received(c); });
  // CLKCON bit 7 clocks the bridge the registers are reached through.
  bridge_on_ = gate_.reachable();
  gate_.on_change([this] {
    bridge_on_ = gate_.reachable();
    conditions_changed();
  });
}

Picos Uart::present() const { return sched_.in_event() ? sched_.fire_time() : master_.now(); }

bool Uart::clocked() const { return gate_.clocked(); }

// PCONE pin 1 (TxD0) or 2 (RxD0) at its UART function.
bool Uart::pin_ok(int bit) const {
  return !wiring_.port_e_pins || ports_.function_field({Port::E, static_cast<uint8_t>(bit)}) == kPortEUartFunction;
}

void Uart::set_host_baud(uint32_t baud) { host_baud_ = baud ? baud : kDefaultHostBaud; }

Picos Uart::bit_time() const {
  uint64_t divisor = (uint64_t(ubrdiv_) + 1) * 16;
  return time_of_cycles(divisor, master_.hz());
}

double Uart::bit_rate() const {
  if (!clocked()) return 0;
  return double(master_.hz()) / ((double(ubrdiv_) + 1) * 16);
}

int Uart::frame_bits() const { return chip_format().frame_bits(); }

SerialFormat Uart::chip_format() const {
  SerialFormat f;
  f.bit = clocked() ? bit_time() : 0;
  f.data_bits = 5 + ulcon::WordLength::get(ulcon_);
  f.stop_bits = ulcon::StopBits::in(ulcon_) ? 2 : 1;
  switch (ulcon::Parity::get(ulcon_)) {
    case 4: f.parity = SerialFormat::Odd; break;
    case 5: f.parity = SerialFormat::Even; break;
    case 6: f.parity = SerialFormat::Mark; break;
    case 7: f.parity = SerialFormat::Space; break;
    default: f.parity = SerialFormat::None; break;  // 0xx
  }
  return f;
}

SerialFormat Uart::host_format() const {
  SerialFormat f;
  f.bit = period_of(host_baud_);
  return f;
}

uint32_t Uart::ufstat() const {
  uint32_t rx = rx_fifo_.size(), tx = tx_fifo_.size();
  return ufstat::RxCount::of(rx) | ufstat::TxCount::of(tx) | ufstat::RxFull::of(rx >= kFifoSize) |
         ufstat::TxFull::of(tx >= kFifoSize);
}

uint32_t Uart::utrstat() const {
  return utrstat::RxReady::of(!rx_fifo_.empty()) | utrstat::TxBufferEmpty::of(tx_fifo_.empty()) |
         utrstat::TxEmpty::of(tx_fifo_.empty() && !shifting_);
}

bool Uart::stable_between_events(uint32_t offset) const {
  switch (offset & ~3u) {
    case kUlcon.offset: case kUcon.offset: case kUfcon.offset: case kUmcon.offset: case kUtrstat.offset:
    case kUfstat.offset: case kUmstat.offset: case kUtxh.offset: case kUbrdiv.offset:
      return true;
    default:
      return false;
  }
}

uint32_t Uart::read(uint32_t offset, unsigned size) {
  if (!bridge_on_) {
    log_.report("bridge r", "register read with the BDMA clock off (CLKCON bit 7): the bridge does not pass it, read as 0");
    return 0;
  }
  uint32_t v;
  switch (offset & ~3u) {
    case kUlcon.offset: v = ulcon_; break;
    case kUcon.offset: v = ucon_; break;
    case kUfcon.offset: v = ufcon_; break;
    case kUmcon.offset: v = umcon_; break;
    case kUtrstat.offset: v = utrstat(); break;
    case kUerstat.offset:
      v = uerstat_;
      uerstat_ = 0;
      break;
    case kUfstat.offset: v = ufstat(); break;
    case kUmstat.offset: v = umstat::Cts::of(1); break;  // CTS active
    case kUtxh.offset: v = 0; break;
    case kUrxh.offset:
      v = 0;
      if (!rx_fifo_.empty()) {
        v = rx_fifo_.front();
        rx_fifo_.pop_front();
      }
      break;
    case kUbrdiv.offset: v = ubrdiv_; break;
    default: return reserved_.read(offset);
  }
  return narrow_read(v, offset, size);
}

void Uart::write(uint32_t offset, uint32_t value, unsigned size) {
  if (!bridge_on_) {
    log_.report("bridge w", "register write of " + hex_value(value) +
                                " with the BDMA clock off (CLKCON bit 7): the bridge does not pass it, lost");
    return;
  }
  if (!clocked()) {
    log_.report("clock w", "register write of " + hex_value(value) + " at offset " + hex_value(offset) +
                               " with the UART clock off (CLKCON bit " + std::to_string(gate_.bit()) + "): lost");
    return;
  }
  switch (offset & ~3u) {
    case kUlcon.offset:
      ulcon_ = kUlcon.written(ulcon_, offset, value, size);
      if (ulcon::Infrared::in(ulcon_)) log_.report("ir", "ULCON = " + hex_value(ulcon_) + ": infrared mode is not modelled (normal mode kept)");
      break;
    case kUcon.offset:
      ucon_ = kUcon.written(ucon_, offset, value, size);
      check_settings();
      conditions_changed();
      break;
    case kUfcon.offset: {
      uint32_t v = merge_write(ufcon_, offset, value, size);
      if (ufcon::RxFifoReset::in(v)) rx_fifo_.clear();
      if (ufcon::TxFifoReset::in(v)) tx_fifo_.clear();
      ufcon_ = kUfcon.written(ufcon_, offset, value, size);  // the reset bits clear themselves
      break;
    }
    case kUmcon.offset:
      umcon_ = kUmcon.written(umcon_, offset, value, size);
      if (umcon_) log_.report("umcon", "UMCON = " + hex_value(umcon_) + ": nRTS and automatic flow control are not modelled (stored)");
      break;
    case kUtxh.offset:
      if (tx_fifo_.size() >= capacity()) {
        log_.report("txfull", "write to UTXH with the transmit FIFO full; byte lost");
        break;
      }
      tx_fifo_.push_back(static_cast<uint8_t>(value));
      start_tx(present());
      break;
    case kUbrdiv.offset: ubrdiv_ = kUbrdiv.written(ubrdiv_, offset, value, size); break;
    case kUtrstat.offset:
    case kUerstat.offset:
    case kUfstat.offset:
    case kUmstat.offset:
    case kUrxh.offset:
      log_.report("ro " + hex_value(offset), "write of " + hex_value(value) + " to the read-only register at offset " +
                                                 hex_value(offset) + " ignored");
      break;
    default: reserved_.write(offset, merge_write(0, offset, value, size));
  }
}

void Uart::check_settings() {
  uint32_t tx = ucon::TxMode::get(ucon_), rx = ucon::RxMode::get(ucon_);
  if (tx >= 2 || rx >= 2)
    log_.report("dma", "UCON = " + hex_value(ucon_) + ": DMA request modes are not modelled: that side does not move");
  if (ucon::SendBreak::in(ucon_)) log_.report("break", "UCON = " + hex_value(ucon_) + ": sending break is not modelled");
  if (ucon_ & (ucon::RxIntType::mask | ucon::TxIntType::mask))
    log_.report("itype", "UCON = " + hex_value(ucon_) + ": the level interrupt types (bits 9, 8) are stored; requests stay pulses");
}

// Moves the next byte into the shifter when the line is free.
void Uart::start_tx(Picos at) {
  if (shifting_ || tx_fifo_.empty() || !tx_enabled() || !clocked()) return;
  shift_byte_ = tx_fifo_.front();
  tx_fifo_.pop_front();
  shifting_ = true;
  shift_start_ = at;
  SerialFormat f = chip_format();
  sched_.arm(tx_slot_, shift_start_ + f.frame_time());
  if (!ucon::Loopback::in(ucon_)) {  // loop-back keeps TxD idle
    if (pin_ok(1))
      to_host_->send(at, shift_byte_, f);
    else
      log_.report("txd", "transmitting with PCONE pin 1 not at TxD0 (10): the byte does not reach the line");
  }
  if (!fifo_on() || tx_fifo_.size() == ufcon::TxTrigger::get(ufcon_) * 4) tx_irq_.request();
}

void Uart::tx_done() {
  shifting_ = false;
  Picos end = sched_.fire_time();
  tx_log_.push_back({shift_start_, end, shift_byte_});
  if (ucon::Loopback::in(ucon_)) receive(shift_byte_, 0, end);
  start_tx(end);  // back to back: the next start bit follows the stop bit
}

void Uart::host_received(const SerialChar& c) {
  if (c.frame_error) ++host_frame_errors_;
  transcript_ += static_cast<char>(c.value);
  if (sink_) sink_(c.value);
  for (auto& fn : tx_listeners_) fn(c.value);
}

void Uart::push_input(const std::string& bytes) {
  for (char c : bytes) source_.push_back(static_cast<uint8_t>(c));
  start_rx();
}

void Uart::push_input(uint8_t byte) {
  source_.push_back(byte);
  start_rx();
}

// The host sends its next byte once the previous one is on the wire.
void Uart::start_rx() {
  if (source_.empty() || host_sending_ || !rx_enabled() || !clocked()) return;
  uint8_t b = source_.front();
  source_.pop_front();
  Picos at = std::max(present(), to_chip_->free_at());
  Picos end = to_chip_->send(at, b, host_format());
  host_sending_ = true;
  sched_.arm(rx_slot_, end);
}

void Uart::host_sent() {
  host_sending_ = false;
  start_rx();
}

void Uart::chip_received(const SerialChar& c) {
  if (!pin_ok(2)) {
    log_.report("rxd", "a byte arrived with PCONE pin 2 not at RxD0 (10): the receiver does not hear it");
    return;
  }
  if (!rx_enabled() || !clocked()) return;
  uint32_t errors = uerstat::ParityError::of(c.parity_error) | uerstat::FrameError::of(c.frame_error) |
                    uerstat::Break::of(c.brk);
  receive(c.value, errors, c.time);
}

void Uart::receive(uint8_t byte, uint32_t errors, Picos at) {
  if (rx_fifo_.size() >= capacity()) {
    ++overruns_;
    errors |= uerstat::Overrun::mask;
  } else {
    rx_fifo_.push_back(byte);
  }
  if (errors) {
    uerstat_ |= errors;
    if (ucon::RxErrorInt::in(ucon_)) err_irq_.request();
  }
  if (errors & uerstat::Overrun::mask) return;
  if (fifo_on() && ucon::RxTimeout::in(ucon_))
    sched_.arm(timeout_slot_, at + frame_time() * kTimeoutFrames);
  if (!rx_enabled()) return;
  size_t trigger = ufcon::RxTrigger::get(ufcon_) * 4 + 4;
  if (!fifo_on() || rx_fifo_.size() == trigger) rx_irq_.request();
}

// Three frame times without a character while the FIFO holds data.
void Uart::timeout() {
  if (!rx_fifo_.empty() && fifo_on() && ucon::RxTimeout::in(ucon_) && rx_enabled() && clocked())
    rx_irq_.request();
}

// UCON or the clock gate changed: resume whatever can go on.
void Uart::conditions_changed() {
  start_tx(present());
  start_rx();
}

void Uart::serialize(StateIo& io) {
  io(ulcon_, ucon_, ufcon_, umcon_, uerstat_, ubrdiv_, tx_fifo_, rx_fifo_, source_, shifting_, shift_byte_, shift_start_,
     host_sending_, host_baud_, bridge_on_, *to_host_, *to_chip_, transcript_, tx_log_, overruns_, host_frame_errors_);
}

}  // namespace sim
