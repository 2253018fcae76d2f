#include "chip/syscfg.h"
#include "core/state_io.h"

#include <cstdio>

namespace sim {

using namespace syscfg_regs;

uint32_t* SystemConfig::reg(uint32_t offset, const Reg*& decl) {
  switch (offset & ~3u) {
    case kSyscfg.offset: decl = &kSyscfg; return &syscfg_;
    case kNcachbe0.offset: decl = &kNcachbe0; return &ncachbe_[0];
    case kNcachbe1.offset: decl = &kNcachbe1; return &ncachbe_[1];
    default: decl = nullptr; return nullptr;
  }
}

uint32_t SystemConfig::read(uint32_t offset, unsigned size) {
  const Reg* decl;
  uint32_t* r = reg(offset, decl);
  if (!r) {
    char line[80];
    std::snprintf(line, sizeof line, "read of offset 0x%02x: no register there, reads 0", offset & ~3u);
    log_.report(line);
    return 0;
  }
  return narrow_read(*r, offset, size);
}

void SystemConfig::write(uint32_t offset, uint32_t value, unsigned size) {
  const Reg* decl;
  uint32_t* r = reg(offset, decl);
  if (!r) {
    char line[80];
    std::snprintf(line, sizeof line, "write to offset 0x%02x: no register there, ignored", offset & ~3u);
    log_.report(line);
    return;
  }
  *r = decl->written(*r, offset, value, size);
  if (r == &syscfg_) check(syscfg_);
}

void SystemConfig::check(uint32_t v) {
  char line[160];
  unsigned cm = syscfg::Cm::get(v);
  if (cm == 2) {
    log_.report("cm2", "cache mode 10 is reserved; the 8 KB stay SRAM at 0x10000000");
  } else if (cm != 0) {
    std::snprintf(line, sizeof line,
                  "cache mode %u%u (%s) asked for: the simulator has no cache, the 8 KB stay SRAM at 0x10000000",
                  cm >> 1, cm & 1, cm == 1 ? "4 KB cache, 4 KB SRAM" : "8 KB cache");
    log_.report("cm" + std::to_string(cm), line);
  }
  if (syscfg::We::in(v)) log_.report("we", "write buffer enabled (WE): not modelled, writes complete at once");
  if (syscfg::Se::in(v)) log_.report("se", "stall option SE set; the manual asks for 0 (no effect here)");
  if (syscfg::Rse::in(v)) log_.report("rse", "read stall option RSE set; the manual asks for 0 (no effect here)");
}

void SystemConfig::serialize(StateIo& io) {
  io(syscfg_, ncachbe_);
}

}  // namespace sim
