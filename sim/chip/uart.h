// S3C44B0X UART (UART0 at 0x01d00000, UART1 at 0x01d04000; one instance each).
//
// Registers (reset value; read/write bits): ULCON 0x00 (0; 6..0), UCON 0x04
// (0; 9..0), UFCON 0x08 (0; 7..6, 5..4, 0 stored, bits 2 and 1 reset a FIFO
// and read 0), UMCON 0x0c (0; 4, 0), UTRSTAT 0x10 (read-only, 0x6 when
// idle), UERSTAT 0x14 (read-only, cleared by the read), UFSTAT 0x18 (read-
// only), UMSTAT 0x1c (read-only), UTXH 0x20 (write-only), URXH 0x24 (read-
// only), UBRDIV 0x28 (0; 15..0). The rest of the page holds no register:
// reads give 0, writes are ignored, each offset reported once.
// Modelled:
//  - Bit rate mclk / ((UBRDIV + 1) x 16); a frame is 1 start bit, 5..8 data
//    bits (ULCON bits 1..0), a parity bit when ULCON bits 5..3 select one
//    (100 odd, 101 even, 110 forced 1, 111 forced 0), and 1 or 2 stop bits
//    (ULCON bit 2). The frame time is taken at the frame's start from the
//    current master clock.
//  - The host at the other end of the wires (a terminal, PTY or TCP peer)
//    has its own bit rate (115200 by default, set_host_baud()) and sends and
//    expects 8N1. Both directions run through core/serial_line.h: each
//    receiver finds start bits and samples mid-bit at its own rate, so a
//    UBRDIV that does not match the host within the frame's tolerance (about
//    5 %) garbles the bytes on both sides, with framing errors.
//  - Pins: UART0 drives the host only while port E pin 1 is TxD0 (PCONE
//    function 10), and hears it only while pin 2 is RxD0 (10); otherwise the
//    byte is lost on that side (reported once).
//  - FIFOs of 16 bytes (UFCON bit 0; with FIFOs off, holding registers of one
//    byte), FIFO resets (UFCON bits 1, 2, self-clearing). UFSTAT: RX count
//    bits 3..0, TX count 7..4, RX full bit 8, TX full bit 9 (a full FIFO reads
//    count 0 with its full bit set, as on the chip). UTRSTAT: RX data ready,
//    TX buffer empty, transmitter empty.
//  - Transmission: with the transmitter enabled (UCON bits 3..2 = 01) and
//    the UART clock on (CLKCON), each byte leaves the FIFO for the shifter and
//    its frame goes on TxD. Loop-back (UCON bit 5) sends it to the receiver
//    instead (clean, at the UART's own rate).
//  - Reception: bytes pushed by the host go on RxD back to back while the
//    receiver is enabled and clocked (the host holds them otherwise). Each
//    character the receiver decodes enters the RX FIFO with its errors:
//    UERSTAT bit 0 overrun (a character arriving at a full FIFO is lost),
//    1 parity error, 2 frame error (stop bit low), 3 break; the bits are
//    cleared when UERSTAT is read.
//  - Interrupt requests (edge): RX when the RX count reaches the trigger level
//    of UFCON bits 5..4 (4, 8, 12, 16; every byte with FIFOs off), TX when the
//    TX count falls to the trigger level of bits 7..6 (0, 4, 8, 12), error on
//    any receive error when UCON bit 6 is set, and the receive time-out: with
//    FIFOs on and UCON bit 7, an RX request when the FIFO holds data and no
//    character has arrived for 3 frame times. Requests are made in mode 1 of
//    UCON only.
//  - Clocks: the UART's CLKCON bit (8 or 9) clocks the block: with it off
//    nothing moves and register writes are lost (reads give the held
//    values); the registers are reached through the BDMA bridge, so with
//    CLKCON bit 7 off reads give 0 and writes are lost. Reported once.
// Not modelled: sending break (UCON bit 4, stored, reported), infrared mode
// (ULCON bit 6, stored, reported), modem lines and automatic flow control
// (UMCON stored, reported when set; UMSTAT reads CTS active), DMA modes (UCON
// modes 2, 3 neither transmit nor receive, reported), the pulse/level
// interrupt types of UCON bits 8, 9 (stored), the big-endian byte addresses
// of UTXH/URXH, UART1's pins (port C; not checked).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chip/once_log.h"
#include "chip/reserved_offsets.h"
#include "chip/uart_regs.h"
#include "core/mmio.h"
#include "core/model_context.h"
#include "core/scheduler.h"
#include "core/serial_line.h"

namespace sim {

class IoPorts;
class StateIo;

class Uart : public MmioDevice {
 public:
  static constexpr uint32_t kUart0Base = 0x01d00000, kUart1Base = 0x01d04000;
  static constexpr int kFifoSize = 16;
  static constexpr uint32_t kDefaultHostBaud = 115200;

  struct Wiring {
    uint32_t base;
    bool port_e_pins;        // TxD/RxD on port E pins 1/2 (UART0)
  };
  static Wiring uart0_wiring() { return {kUart0Base, true}; }
  static Wiring uart1_wiring() { return {kUart1Base, false}; }

  struct TxRecord {
    Picos start, end;  // frame on the line: start bit to end of the stop bit
    uint8_t byte;
  };

  // Interrupt lines: RX, TX, error. `ports` give the pin functions
  // (UART0's TxD0/RxD0).
  Uart(const ModelContext& ctx, const char* name, Wiring wiring, const IoPorts& ports);
  const char* name() const override { return name_.c_str(); }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;
  // Status and configuration change only in the transmit/receive events and
  // on CPU writes. Not UERSTAT (cleared by a read) nor URXH (a read pops).
  bool stable_between_events(uint32_t offset) const override;

  // --- host side ---------------------------------------------------------
  // The host's bit rate (both directions; 8N1).
  void set_host_baud(uint32_t baud);
  uint32_t host_baud() const { return host_baud_; }
  // Receives every byte the host decodes (none by default).
  void set_sink(std::function<void(uint8_t)> sink) { sink_ = std::move(sink); }
  // Further observers of the host's bytes (monitors), called after the sink.
  void on_transmit(std::function<void(uint8_t)> fn) { tx_listeners_.push_back(std::move(fn)); }
  // Every byte the host has received so far, in order.
  const std::string& transcript() const { return transcript_; }
  void clear_transcript() { transcript_.clear(); }
  // Host-side characters received with a framing error so far.
  uint64_t host_frame_errors() const { return host_frame_errors_; }
  // Frames the UART sent, with their virtual times (kept for the whole run).
  const std::vector<TxRecord>& tx_log() const { return tx_log_; }
  // Queues bytes for the host to send; they go out back to back at the
  // host's rate once the receiver is enabled and clocked.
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

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  bool clocked() const;
  bool tx_enabled() const { return uart_regs::ucon::TxMode::get(ucon_) == uart_regs::ucon::kInterruptMode; }
  bool rx_enabled() const { return uart_regs::ucon::RxMode::get(ucon_) == uart_regs::ucon::kInterruptMode; }
  bool pin_ok(int bit) const;
  bool fifo_on() const { return uart_regs::ufcon::FifoEnable::in(ufcon_); }
  size_t capacity() const { return fifo_on() ? kFifoSize : 1; }
  SerialFormat chip_format() const;
  SerialFormat host_format() const;
  Picos present() const;
  void start_tx(Picos at);
  void tx_done();
  void start_rx();
  void host_sent();
  void host_received(const SerialChar& c);
  void chip_received(const SerialChar& c);
  void receive(uint8_t byte, uint32_t errors, Picos at);
  void timeout();
  void conditions_changed();
  void check_settings();
  uint32_t ufstat() const;
  uint32_t utrstat() const;

  Scheduler& sched_;
  MasterClock& master_;
  IrqLine rx_irq_, tx_irq_, err_irq_;
  ClockGate gate_;
  const IoPorts& ports_;
  std::string name_;
  Wiring wiring_;
  OnceLog log_;
  uint32_t ulcon_ = uart_regs::kUlcon.reset, ucon_ = uart_regs::kUcon.reset, ufcon_ = uart_regs::kUfcon.reset;
  uint32_t umcon_ = uart_regs::kUmcon.reset, uerstat_ = uart_regs::kUerstat.reset, ubrdiv_ = uart_regs::kUbrdiv.reset;
  std::deque<uint8_t> tx_fifo_, rx_fifo_, source_;
  bool shifting_ = false;
  uint8_t shift_byte_ = 0;
  Picos shift_start_ = 0;
  Scheduler::Slot tx_slot_, rx_slot_, timeout_slot_;
  bool host_sending_ = false;
  uint32_t host_baud_ = kDefaultHostBaud;
  bool bridge_on_ = true;
  std::unique_ptr<SerialLine> to_host_, to_chip_;
  std::function<void(uint8_t)> sink_;
  std::vector<std::function<void(uint8_t)>> tx_listeners_;
  std::string transcript_;
  std::vector<TxRecord> tx_log_;
  uint64_t overruns_ = 0, host_frame_errors_ = 0;
  ReservedOffsets reserved_;
};

}  // namespace sim
