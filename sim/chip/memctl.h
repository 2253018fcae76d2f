// S3C44B0X memory controller: bus width and access timing of the eight
// external banks, SDRAM refresh, size and mode registers.
//
// Registers (base 0x01c80000): BWSCON 0x00, BANKCON0..7 0x04..0x20,
// REFRESH 0x24, BANKSIZE 0x28, MRSRB6 0x2c, MRSRB7 0x30.
// Modelled:
//  - Reset values as the chip documents them: BWSCON 0 (every bank 8 bits
//    wide), BANKCON0..5 0x0700 (Tacc 14 clocks), BANKCON6/7 0x18008 (SDRAM,
//    Trcd 4 clocks, 8 column bits), REFRESH 0xac0000, BANKSIZE 0. MRSRB6/7
//    are undefined after reset; they read 0 here (CAS latency 1).
//  - BWSCON bit 0 (ENDIAN pin: little) and bits 2..1 (DW0, from the OM pins:
//    16 bits on this board) are read-only.
//  - Cycles of one CPU access of 1, 2 or 4 bytes to a bank (timing()), the
//    wait states the CPU pays: a static bank (ROM/SRAM) takes
//    Tacs + Tcos + Tacc + Toch + Tcah per bus access, a sequential one in
//    page mode (PMC != 0) Tpac; an SDRAM bank Trcd + CAS latency for the
//    first bus access of a burst and 1 clock for each further one (the row
//    stays open). An access wider than the bus is that many bus accesses.
//  - Every change calls the on_change() listeners (the board re-derives the
//    CPU's wait states from it).
//  - Values the chip documents as reserved (a 11 bus width, Trcd 11, a CAS
//    latency other than 1..3, an SDRAM burst length, type, test mode or write
//    burst other than the only one supported, FP/EDO DRAM in a bank, self
//    refresh) are stored and logged once per register with the problem.
// Not modelled: the bank 6/7 map size (BANKSIZE; the board's 8 MB of SDRAM
// is at 0x0c000000 whatever it says), refresh cycles stealing bus time,
// nWAIT and the UB/LB pins (BWSCON WS/ST bits are stored), write timing
// apart from read timing, SCAN (page size: every sequential SDRAM access is
// taken as a row hit), the SDRAM mode-register-set command sequence.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chip/memctl_regs.h"
#include "core/mmio.h"

namespace sim {

class StateIo;

class MemoryController : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01c80000;
  static constexpr int kBanks = 8;
  static constexpr uint32_t kBankconReset = memctl_regs::kBankcon[0].reset;

  explicit MemoryController(LogSink log);
  const char* name() const override { return "memory controller"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;
  // Every register only stores what the CPU writes.
  bool stable_between_events(uint32_t) const override { return true; }

  // Cycles of one access (1 + wait states) to `bank` by [sequential][log2
  // size] for byte, halfword and word accesses.
  struct Timing {
    uint8_t cycles[2][3];
  };
  Timing timing(int bank) const;
  unsigned bus_bytes(int bank) const;  // 1, 2 or 4
  // The bank an address of the external space belongs to (0..7), -1 above.
  static int bank_of(uint32_t addr);

  uint32_t bwscon() const { return bwscon_; }
  uint32_t bankcon(int bank) const { return bankcon_[bank]; }
  uint32_t refresh() const { return refresh_; }
  uint32_t banksize() const { return banksize_; }
  uint32_t mrsr(int bank) const { return mrsr_[bank - 6]; }

  // What the board's boot loader programs before it starts the firmware
  // (the SDRAM must be set up before anything can run from it): 16-bit
  // SDRAM in bank 6 with Trcd 2 clocks and CAS latency 2, a 70 ns flash in
  // bank 0 (Tacc 6 clocks at 64 MHz), refresh every 15.6 us at 64 MHz, an
  // 8 MB bank 6; banks 1..5 (the board's 8-bit latches) keep their reset
  // timing.
  void program_boot_values();

  void on_change(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  uint32_t* slot(uint32_t offset, const Reg*& decl);
  void check(uint32_t reg, uint32_t value);
  void complain(uint32_t reg, const std::string& problem);
  void changed();

  LogSink log_;
  uint32_t bwscon_ = memctl_regs::kBwscon.reset;  // DW0 as the OM pins give it: 16 bits
  uint32_t bankcon_[kBanks];
  uint32_t refresh_ = memctl_regs::kRefresh.reset, banksize_ = memctl_regs::kBanksize.reset;
  uint32_t mrsr_[2] = {memctl_regs::kMrsrb6.reset, memctl_regs::kMrsrb7.reset};
  std::vector<uint32_t> reported_;
  std::vector<std::function<void()>> listeners_;
};

}  // namespace sim
