#include "chip/uart.h"

#include "chip/clock_power.h"
#include "chip/intc.h"
#include "core/board.h"

namespace sim {

namespace {
enum : uint32_t {
  kUlcon = 0x00, kUcon = 0x04, kUfcon = 0x08, kUmcon = 0x0c, kUtrstat = 0x10, kUerstat = 0x14,
  kUfstat = 0x18, kUmstat = 0x1c, kUtxh = 0x20, kUrxh = 0x24, kUbrdiv = 0x28
};
}  // namespace

Uart::Uart(Board& board, const char* name, Wiring wiring) : board_(board), name_(name), wiring_(wiring) {
  tx_slot_ = board_.scheduler().add_slot(name_ + " tx", [this] { tx_done(); });
  rx_slot_ = board_.scheduler().add_slot(name_ + " rx", [this] { rx_arrive(); });
  if (auto& cp = board_.peripherals().clock_power)
    cp->on_clkcon_change([this](uint32_t) { conditions_changed(); });
}

bool Uart::clocked() const {
  auto& cp = board_.peripherals().clock_power;
  return !cp || cp->clock_on(wiring_.clock_bit);
}

Picos Uart::bit_time() const {
  uint64_t divisor = (uint64_t(ubrdiv_) + 1) * 16;
  return time_of_cycles(divisor, board_.mclk());
}

double Uart::bit_rate() const {
  if (!clocked()) return 0;
  return double(board_.mclk()) / ((double(ubrdiv_) + 1) * 16);
}

int Uart::frame_bits() const {
  int data = 5 + (ulcon_ & 3);
  int stop = (ulcon_ & 4) ? 2 : 1;
  int parity = ((ulcon_ >> 3) & 7) >= 4 ? 1 : 0;  // 0xx: none; 100..111: a parity bit
  return 1 + data + parity + stop;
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
    default: return board_.unmodelled().read(wiring_.base + offset, size);
  }
  return narrow_read(v, offset, size);
}

void Uart::write(uint32_t offset, uint32_t value, unsigned size) {
  switch (offset & ~3u) {
    case kUlcon: ulcon_ = merge_write(ulcon_, offset, value, size) & 0x7f; break;
    case kUcon:
      ucon_ = merge_write(ucon_, offset, value, size) & 0x3ff;
      conditions_changed();
      break;
    case kUfcon: {
      uint32_t v = merge_write(ufcon_, offset, value, size) & 0xf7;
      if (v & 2) rx_fifo_.clear();
      if (v & 4) tx_fifo_.clear();
      ufcon_ = v & ~6u;  // the reset bits clear themselves
      break;
    }
    case kUmcon: umcon_ = merge_write(umcon_, offset, value, size) & 0x11; break;
    case kUtxh:
      if (tx_fifo_.size() >= capacity()) {
        if (!full_write_reported_) {
          full_write_reported_ = true;
          board_.log(name_ + ": write to UTXH with the transmit FIFO full; byte lost");
        }
        break;
      }
      tx_fifo_.push_back(static_cast<uint8_t>(value));
      start_tx(board_.now());
      break;
    case kUbrdiv: ubrdiv_ = merge_write(ubrdiv_, offset, value, size) & 0xffff; break;
    case kUtrstat:
    case kUerstat:
    case kUfstat:
    case kUmstat:
    case kUrxh: break;  // read-only
    default: board_.unmodelled().write(wiring_.base + offset, value, size);
  }
}

// Moves the next byte into the shifter when the line is free.
void Uart::start_tx(Picos at) {
  if (shifting_ || tx_fifo_.empty() || !tx_enabled() || !clocked()) return;
  shift_byte_ = tx_fifo_.front();
  tx_fifo_.pop_front();
  shifting_ = true;
  shift_start_ = at;
  board_.scheduler().arm(tx_slot_, shift_start_ + frame_time());
  if (!(ufcon_ & 1) || tx_fifo_.size() == ((ufcon_ >> 6) & 3) * 4) board_.intc().request(wiring_.tx_irq);
}

void Uart::tx_done() {
  shifting_ = false;
  Picos end = board_.scheduler().fire_time();
  tx_log_.push_back({shift_start_, end, shift_byte_});
  if (ucon_ & (1u << 5)) {
    receive(shift_byte_);  // loop-back
  } else {
    transcript_ += static_cast<char>(shift_byte_);
    if (sink_) sink_(shift_byte_);
    for (auto& fn : tx_listeners_) fn(shift_byte_);
  }
  start_tx(end);  // back to back: the next start bit follows the stop bit
}

void Uart::push_input(const std::string& bytes) {
  for (char c : bytes) source_.push_back(static_cast<uint8_t>(c));
  start_rx();
}

void Uart::push_input(uint8_t byte) {
  source_.push_back(byte);
  start_rx();
}

void Uart::start_rx() {
  if (source_.empty() || board_.scheduler().armed(rx_slot_) || !rx_enabled() || !clocked()) return;
  board_.scheduler().arm(rx_slot_, board_.now() + frame_time());
}

void Uart::rx_arrive() {
  if (source_.empty()) return;
  uint8_t b = source_.front();
  source_.pop_front();
  receive(b);
  if (!source_.empty() && rx_enabled() && clocked())
    board_.scheduler().arm(rx_slot_, board_.scheduler().fire_time() + frame_time());
}

void Uart::receive(uint8_t byte) {
  if (rx_fifo_.size() >= capacity()) {
    ++overruns_;
    uerstat_ |= 1;
    if (ucon_ & (1u << 6)) board_.intc().request(wiring_.err_irq);
    return;
  }
  rx_fifo_.push_back(byte);
  if (!rx_enabled()) return;
  size_t trigger = ((ufcon_ >> 4) & 3) * 4 + 4;
  if (!(ufcon_ & 1) || rx_fifo_.size() == trigger) board_.intc().request(wiring_.rx_irq);
}

// UCON or the clock gate changed: resume whatever can go on.
void Uart::conditions_changed() {
  start_tx(board_.now());
  start_rx();
}

}  // namespace sim
