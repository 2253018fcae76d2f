// S3C44B0X system configuration: what the 8 KB of on-chip memory are (cache
// or SRAM) and the two non-cacheable areas.
//
// Registers (base 0x01c00000): SYSCFG 0x00, NCACHBE0 0x04, NCACHBE1 0x08.
// Modelled:
//  - Reset values: SYSCFG 0x01 (stall option on, cache off, write buffer
//    off), NCACHBE0 and NCACHBE1 0.
//  - SYSCFG bits (the rest read 0): 0 SE stall option, 2..1 CM cache mode
//    (00 cache off: the 8 KB are SRAM at 0x10000000, the board's mode; 01
//    4 KB cache and 4 KB SRAM; 10 reserved; 11 8 KB cache), 3 WE write
//    buffer, 4 RSE read stall option, 5 DA data abort. NCACHBEn: bits 15..0
//    the first and 31..16 the last 4 KB block of a non-cacheable area,
//    stored as written.
//  - This board runs with the cache off. The simulator has no cache and no
//    write buffer: the 8 KB stay SRAM at 0x10000000 whatever CM says, so a
//    cache mode other than 00, the write buffer and the stall options (the
//    manual asks for SE and RSE 0) are stored and reported once each.
// Not modelled: the cache itself (hits, line fills, the tag and LRU areas
// at 0x10002000), the write buffer's timing, the non-cacheable areas' effect.
#pragma once
#include <cstdint>

#include "chip/once_log.h"
#include "chip/syscfg_regs.h"
#include "core/mmio.h"

namespace sim {

class StateIo;

class SystemConfig : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01c00000;

  explicit SystemConfig(LogSink log) : log_(std::move(log), "SYSCFG") {}
  const char* name() const override { return "system configuration"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;
  bool stable_between_events(uint32_t) const override { return true; }

  uint32_t syscfg() const { return syscfg_; }
  // CM: 0 cache off (8 KB SRAM), 1 half cache, 2 reserved, 3 full cache.
  unsigned cache_mode() const { return syscfg_regs::syscfg::Cm::get(syscfg_); }
  uint32_t ncachbe(int n) const { return ncachbe_[n]; }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  uint32_t* reg(uint32_t offset, const Reg*& decl);
  void check(uint32_t value);

  OnceLog log_;
  uint32_t syscfg_ = syscfg_regs::kSyscfg.reset;
  uint32_t ncachbe_[2] = {syscfg_regs::kNcachbe0.reset, syscfg_regs::kNcachbe1.reset};
};

}  // namespace sim
