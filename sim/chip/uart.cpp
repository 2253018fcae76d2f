#include "chip/uart.h"

#include "chip/gpio.h"

namespace sim {

namespace {
enum : uint32_t {
  kUlcon = 0x00, kUcon = 0x04, kUfcon = 0x08, kUmcon = 0x0c, kUtrstat = 0x10, kUerstat = 0x14,
  kUfstat = 0x18, kUmstat = 0x1c, kUtxh = 0x20, kUrxh = 0x24, kUbrdiv = 0x28
};
constexpr uint32_t kOverrun = 1, kParity = 2, kFrame = 4, kBreak = 8;  // UERSTAT
constexpr uint32_t kPortEUartFunction = 2;
constexpr int kTimeoutFrames = 3;
}  // namespace

Uart::Uart(const ModelContext& ctx, const char* name, Wiring wiring, const IoPorts& ports,
           UnmodelledRegisters& unmodelled)
    : sched_(ctx.scheduler),
      master_(ctx.clock),
      rx_irq_(ctx.line(0)),
      tx_irq_(ctx.line(1)),
      err_irq_(ctx.line(2)),
      gate_(ctx.gate),
      ports_(ports),
      unmodelled_(unmodelled),
      name_(name),
      wiring_(wiring),
      log_(ctx.log, name) {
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
  f.data_bits = 5 + (ulcon_ & 3);
  f.stop_bits = (ulcon_ & 4) ? 2 : 1;
  switch ((ulcon_ >> 3) & 7) {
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
  return (rx & 0xf) | (tx & 0xf) << 4 | uint32_t(rx >= kFifoSize) << 8 | uint32_t(tx >= kFifoSize) << 9;
}

uint32_t Uart::utrstat() const {
  uint32_t v = 0;
  if (!rx_fifo_.empty()) v |= 1;
  if (tx_fifo_.empty()) v |= 2;
  if (tx_fifo_.empty() && !shifting_) v |= 4;
  return v;
}

bool Uart::stable_between_events(uint32_t offset) const {
  switch (offset & ~3u) {
    case kUlcon: case kUcon: case kUfcon: case kUmcon: case kUtrstat: case kUfstat: case kUmstat:
    case kUtxh: case kUbrdiv:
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
    case kUlcon: v = ulcon_; break;
    case kUcon: v = ucon_; break;
    case kUfcon: v = ufcon_; break;
    case kUmcon: v = umcon_; break;
    case kUtrstat: v = utrstat(); break;
    case kUerstat:
      v = uerstat_;
      uerstat_ = 0;
      break;
    case kUfstat: v = ufstat(); break;
    case kUmstat: v = 1; break;  // CTS active
    case kUtxh: v = 0; break;
    case kUrxh:
      v = 0;
      if (!rx_fifo_.empty()) {
        v = rx_fifo_.front();
        rx_fifo_.pop_front();
      }
      break;
    case kUbrdiv: v = ubrdiv_; break;
    default: return unmodelled_.read(wiring_.base + offset, size);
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
    case kUlcon:
      ulcon_ = merge_write(ulcon_, offset, value, size) & 0x7f;
      if (ulcon_ & 0x40) log_.report("ir", "ULCON = " + hex_value(ulcon_) + ": infrared mode is not modelled (normal mode kept)");
      break;
    case kUcon:
      ucon_ = merge_write(ucon_, offset, value, size) & 0x3ff;
      check_settings();
      conditions_changed();
      break;
    case kUfcon: {
      uint32_t v = merge_write(ufcon_, offset, value, size) & 0xf7;
      if (v & 2) rx_fifo_.clear();
      if (v & 4) tx_fifo_.clear();
      ufcon_ = v & ~6u;  // the reset bits clear themselves
      break;
    }
    case kUmcon:
      umcon_ = merge_write(umcon_, offset, value, size) & 0x11;
      if (umcon_) log_.report("umcon", "UMCON = " + hex_value(umcon_) + ": nRTS and automatic flow control are not modelled (stored)");
      break;
    case kUtxh:
      if (tx_fifo_.size() >= capacity()) {
        log_.report("txfull", "write to UTXH with the transmit FIFO full; byte lost");
        break;
      }
      tx_fifo_.push_back(static_cast<uint8_t>(value));
      start_tx(present());
      break;
    case kUbrdiv: ubrdiv_ = merge_write(ubrdiv_, offset, value, size) & 0xffff; break;
    case kUtrstat:
    case kUerstat:
    case kUfstat:
    case kUmstat:
    case kUrxh:
      log_.report("ro " + hex_value(offset), "write of " + hex_value(value) + " to the read-only register at offset " +
                                                 hex_value(offset) + " ignored");
      break;
    default: unmodelled_.write(wiring_.base + offset, value, size);
  }
}

void Uart::check_settings() {
  uint32_t tx = (ucon_ >> 2) & 3, rx = ucon_ & 3;
  if (tx >= 2 || rx >= 2)
    log_.report("dma", "UCON = " + hex_value(ucon_) + ": DMA request modes are not modelled: that side does not move");
  if (ucon_ & 0x10) log_.report("break", "UCON = " + hex_value(ucon_) + ": sending break is not modelled");
  if (ucon_ & 0x300)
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
  if (!(ucon_ & (1u << 5))) {  // loop-back keeps TxD idle
    if (pin_ok(1))
      to_host_->send(at, shift_byte_, f);
    else
      log_.report("txd", "transmitting with PCONE pin 1 not at TxD0 (10): the byte does not reach the line");
  }
  if (!(ufcon_ & 1) || tx_fifo_.size() == ((ufcon_ >> 6) & 3) * 4) tx_irq_.request();
}

void Uart::tx_done() {
  shifting_ = false;
  Picos end = sched_.fire_time();
  tx_log_.push_back({shift_start_, end, shift_byte_});
  if (ucon_ & (1u << 5)) receive(shift_byte_, 0, end);  // loop-back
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
  uint32_t errors = (c.parity_error ? kParity : 0) | (c.frame_error ? kFrame : 0) | (c.brk ? kBreak : 0);
  receive(c.value, errors, c.time);
}

void Uart::receive(uint8_t byte, uint32_t errors, Picos at) {
  if (rx_fifo_.size() >= capacity()) {
    ++overruns_;
    errors |= kOverrun;
  } else {
    rx_fifo_.push_back(byte);
  }
  if (errors) {
    uerstat_ |= errors;
    if (ucon_ & (1u << 6)) err_irq_.request();
  }
  if (errors & kOverrun) return;
  if ((ufcon_ & 1) && (ucon_ & (1u << 7)))
    sched_.arm(timeout_slot_, at + frame_time() * kTimeoutFrames);
  if (!rx_enabled()) return;
  size_t trigger = ((ufcon_ >> 4) & 3) * 4 + 4;
  if (!(ufcon_ & 1) || rx_fifo_.size() == trigger) rx_irq_.request();
}

// Three frame times without a character while the FIFO holds data.
void Uart::timeout() {
  if (!rx_fifo_.empty() && (ufcon_ & 1) && (ucon_ & (1u << 7)) && rx_enabled() && clocked())
    rx_irq_.request();
}

// UCON or the clock gate changed: resume whatever can go on.
void Uart::conditions_changed() {
  start_tx(present());
  start_rx();
}

}  // namespace sim
