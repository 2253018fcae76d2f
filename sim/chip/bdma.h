// S3C44B0X bridge DMA, channel 0 (BDMA0).
//
// Registers (base 0x01f80000): BDCON0 0x00, BDISRC0 0x04, BDIDES0 0x08,
// BDICNT0 0x0c, and the current-value registers BDCSRC0 0x10, BDCDES0 0x14,
// BDCCNT0 0x18 (read-only).
// Modelled, field by field:
//  - BDISRC0: 31..30 unit size (00 byte, 01 half-word, 10 word), 29..28
//    source step (01 increment, 10 decrement, 11 fixed), 27..0 address.
//  - BDIDES0: 31..30 direction (01 memory to I/O, 10 I/O to memory, 11 I/O
//    to I/O; kept and read back, every transfer reads the source and writes
//    the destination), 29..28 destination step, 27..0 address.
//  - BDICNT0: 31..30 request source (01 IIS), 27..26 transfer mode (01
//    handshake: one unit per request), 23..22 interrupt (11 at terminal
//    count; 00 none), 21 auto-reload, 20 enable, 19..0 count in bytes.
//    Writing it with bit 20 set loads the current registers from the initial
//    ones and starts the channel; with bit 20 clear it stops the channel.
//  - At terminal count (current count reaches 0): BDMA0 interrupt (source 17)
//    if bits 23..22 are 11; with auto-reload the current registers reload and
//    the channel goes on, without it the channel stops and bit 20 reads 0.
//  - BDCON0: 5..4 status (00 ready, 01 running, 10 terminal count reached),
//    1..0 command (11 cancels the transfer: the channel stops; other values
//    are no command). Other bits read as written.
//  - The BDMA clock (CLKCON bit 7, set_clock_enabled()) gates the channel:
//    with it off, requests are not served.
//  - Transfers go through the board's bus (memory and registers alike) and
//    take no time; an unmapped address stops the run with a fault.
// Not modelled: BDMA channel 1 (0x20..0x38, kept as plain storage and
// reported once), request sources other than the IIS (the channel then
// never sees a request; reported once), the unit-at-a-time bus timing,
// interrupt modes 01/10 (treated as none, reported once), transfer modes
// other than handshake (served one unit per request, reported once),
// BDCON0 commands other than cancel.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "core/mmio.h"

namespace sim {

class Board;

class Bdma : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01f80000;
  static constexpr int kIntBdma0 = 17;
  static constexpr uint32_t kSourceIis = 1;

  explicit Bdma(Board& board) : board_(board) {}
  const char* name() const override { return "BDMA"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  // A peripheral's DMA request: if channel 0 is enabled and serves `source`,
  // moves one unit and returns true.
  bool request(uint32_t source);
  // Called when the channel starts, so requesters can present pending
  // requests at once.
  void set_start_listener(std::function<void()> fn) { on_start_ = std::move(fn); }

  void set_clock_enabled(bool on);
  bool enabled() const { return (icnt_ >> 20) & 1; }
  uint32_t current_count() const { return ccnt_; }
  uint64_t units_moved() const { return units_; }
  uint64_t terminal_counts() const { return tcs_; }

 private:
  void start();
  void report_once(const std::string& what);
  static uint32_t step(uint32_t addr, uint32_t mode, uint32_t unit);

  Board& board_;
  uint32_t con_ = 0, isrc_ = 0, ides_ = 0, icnt_ = 0;
  uint32_t csrc_ = 0, cdes_ = 0, ccnt_ = 0;
  uint32_t status_ = 0;
  bool clock_on_ = true;  // BDCON0 bits 5..4
  uint32_t ch1_[8] = {};
  uint64_t units_ = 0, tcs_ = 0;
  std::function<void()> on_start_;
  std::set<std::string> reported_;
};

}  // namespace sim
