// S3C44B0X system bus arbiter: the priorities of the bus masters that share
// the system bus with the CPU (LCD DMA, ZDMA, BDMA, an external master on
// nBREQ).
//
// Register (base 0x01c40000): SBUSCON 0x00.
// Modelled:
//  - Reset value 0x8000001b here: bit 31 FIX set (fixed priorities; 0 is
//    round robin) and the 2-bit priority of each master, 00 the highest,
//    from the top field down: LCD DMA bits 7..6 = 00, ZDMA 5..4 = 01, BDMA
//    3..2 = 10, nBREQ 1..0 = 11. The firmware writes the same value.
//  - Bits 31 and 7..0 are stored as written; the rest read 0.
//  - The simulated bus has no contention: DMA transfers cost the CPU no
//    cycles, so the priorities change nothing. A setting other than the
//    board's (round robin, another order, two masters sharing a priority)
//    is stored and reported once.
// Not modelled: the chip's read-only current-priority bits (15..8 read 0
// here), arbitration itself.
#pragma once
#include <cstdint>

#include "chip/once_log.h"
#include "chip/sbuscon_regs.h"
#include "core/mmio.h"

namespace sim {

class StateIo;

class BusArbiter : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01c40000;

  explicit BusArbiter(LogSink log) : log_(std::move(log), "SBUSCON") {}
  const char* name() const override { return "system bus arbiter"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;
  bool stable_between_events(uint32_t) const override { return true; }

  uint32_t sbuscon() const { return sbuscon_; }
  bool fixed_priorities() const { return sbuscon_regs::sbuscon::Fix::in(sbuscon_); }
  // Priority (0 highest .. 3) of master 0 LCD DMA, 1 ZDMA, 2 BDMA, 3 nBREQ.
  unsigned priority(int master) const {
    return (sbuscon_ >> (sbuscon_regs::sbuscon::LcdDma::shift - 2 * master)) & 3;
  }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  OnceLog log_;
  uint32_t sbuscon_ = sbuscon_regs::kSbuscon.reset;
};

}  // namespace sim
