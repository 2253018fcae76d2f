// S3C44B0X UART (UART0 at 0x01d00000, UART1 at 0x01d04000; one instance each).
//
// Registers: ULCON 0x00, UCON 0x04, UFCON 0x08, UMCON 0x0c, UTRSTAT 0x10,
// UERSTAT 0x14, UFSTAT 0x18, UMSTAT 0x1c, UTXH 0x20, URXH 0x24, UBRDIV 0x28.
// Modelled:
//  - Bit rate mclk / ((UBRDIV + 1) x 16); a frame is 1 start bit, 5..8 data
//    bits (ULCON bits 1..0), a parity bit when ULCON bits 5..3 select one, and
//    1 or 2 stop bits (ULCON bit 2). The frame time is taken at the frame's
//    start from the current master clock.
//  - FIFOs of 16 bytes (UFCON bit 0; with FIFOs off, holding registers of one
//    byte), FIFO resets (UFCON bits 1, 2, self-clearing). UFSTAT: RX count
//    bits 3..0, TX count 7..4, RX full bit 8, TX full bit 9 (a full FIFO reads
//    count 0 with its full bit set, as on the chip). UTRSTAT: RX data ready,
//    TX buffer empty, transmitter empty.
//  - Transmission: with the transmitter enabled (UCON bits 3..2 non-zero) and
//    the UART clock on (CLKCON), each byte leaves the FIFO for the shifter and
//    reaches the host sink one frame time later. Loop-back (UCON bit 5)
//    sends it to the receiver instead.
//  - Reception: bytes pushed by the host enter the RX FIFO one frame time
//    apart. The host source waits while the receiver is disabled or its clock
//    is off; a byte arriving at a full FIFO is lost and sets the overrun bit
//    of UERSTAT (cleared when read).
//  - Interrupt requests (edge): RX when the RX count reaches the trigger level
//    of UFCON bits 5..4 (4, 8, 12, 16; every byte with FIFOs off), TX when the
//    TX count falls to the trigger level of bits 7..6 (0, 4, 8, 12), error on
//    overrun when UCON bit 6 is set. Requests are made in mode 1 of UCON only.
// Not modelled: the receive time-out interrupt, break, parity/frame errors
// (the host sends clean frames), infrared mode, modem lines and automatic flow
// control (UMCON stored; UMSTAT reads CTS active), DMA modes (UCON modes 2, 3
// neither transmit nor receive), the big-endian byte addresses of UTXH/URXH.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/mmio.h"
#include "core/scheduler.h"

namespace sim {

class Board;

class Uart : public MmioDevice {
 public:
  static constexpr uint32_t kUart0Base = 0x01d00000, kUart1Base = 0x01d04000;
  static constexpr int kFifoSize = 16;

  struct Wiring {
    uint32_t base;
    int clock_bit;           // CLKCON bit of the UART clock
    int tx_irq, rx_irq, err_irq;
  };
  static Wiring uart0_wiring() { return {kUart0Base, 8, 3, 7, 14}; }
  static Wiring uart1_wiring() { return {kUart1Base, 9, 2, 6, 14}; }

  struct TxRecord {
    Picos start, end;  // frame on the line: start bit to end of the stop bit
    uint8_t byte;
  };

  Uart(Board& board, const char* name, Wiring wiring);
  const char* name() const override { return name_.c_str(); }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;
  // Status and configuration change only in the transmit/receive events and
  // on CPU writes. Not UERSTAT (cleared by a read) nor URXH (a read pops).
  bool stable_between_events(uint32_t offset) const override;

  // --- host side ---------------------------------------------------------
  // Receives every transmitted byte as it finishes (none by default).
  void set_sink(std::function<void(uint8_t)> sink) { sink_ = std::move(sink); }
  // Further observers of transmitted bytes (monitors), called after the sink.
  void on_transmit(std::function<void(uint8_t)> fn) { tx_listeners_.push_back(std::move(fn)); }
  // Every byte transmitted so far, in order.
  const std::string& transcript() const { return transcript_; }
  void clear_transcript() { transcript_.clear(); }
  // Frames sent, with their virtual times (kept for the whole run).
  const std::vector<TxRecord>& tx_log() const { return tx_log_; }
  // Queues bytes for the receiver; they arrive one frame time apart.
  void push_input(const std::string& bytes);
  void push_input(uint8_t byte);
  size_t input_pending() const { return source_.size(); }

  // --- state for tests and front ends --------------------------------------
  uint32_t ubrdiv() const { return ubrdiv_; }
  // Current bit rate in bit/s (0 while unclocked).
  double bit_rate() const;
  Picos bit_time() const;
  int frame_bits() const;
  Picos frame_time() const { return bit_time() * frame_bits(); }
  size_t tx_count() const { return tx_fifo_.size(); }
  size_t rx_count() const { return rx_fifo_.size(); }
  uint64_t overruns() const { return overruns_; }

 private:
  bool clocked() const;
  bool tx_enabled() const { return ((ucon_ >> 2) & 3) == 1; }
  bool rx_enabled() const { return (ucon_ & 3) == 1; }
  size_t capacity() const { return (ufcon_ & 1) ? kFifoSize : 1; }
  void start_tx(Picos at);
  void tx_done();
  void start_rx();
  void rx_arrive();
  void receive(uint8_t byte);
  void conditions_changed();
  uint32_t ufstat() const;
  uint32_t utrstat() const;

  Board& board_;
  std::string name_;
  Wiring wiring_;
  uint32_t ulcon_ = 0, ucon_ = 0, ufcon_ = 0, umcon_ = 0, uerstat_ = 0, ubrdiv_ = 0;
  std::deque<uint8_t> tx_fifo_, rx_fifo_, source_;
  bool shifting_ = false;
  uint8_t shift_byte_ = 0;
  Picos shift_start_ = 0;
  Scheduler::Slot tx_slot_, rx_slot_;
  std::function<void(uint8_t)> sink_;
  std::vector<std::function<void(uint8_t)>> tx_listeners_;
  std::string transcript_;
  std::vector<TxRecord> tx_log_;
  uint64_t overruns_ = 0;
  bool full_write_reported_ = false;
};

}  // namespace sim
