#include "chip/syscfg.h"
#include "core/state_io.h"

#include <cstdio>

namespace sim {

namespace {

// The part of the word at `offset` & ~3 that a byte or halfword access sees.
uint32_t lane(uint32_t word, uint32_t offset, unsigned size) {
  uint32_t shift = (offset & 3) * 8;
  return size == 4 ? word : (word >> shift) & (size == 1 ? 0xffu : 0xffffu);
}

uint32_t merged(uint32_t old, uint32_t value, uint32_t offset, unsigned size) {
  if (size == 4) return value;
  uint32_t shift = (offset & 3) * 8, mask = (size == 1 ? 0xffu : 0xffffu) << shift;
  return (old & ~mask) | ((value << shift) & mask);
}

}  // namespace

uint32_t* SystemConfig::reg(uint32_t offset) {
  switch (offset & ~3u) {
    case 0x00: return &syscfg_;
    case 0x04: return &ncachbe_[0];
    case 0x08: return &ncachbe_[1];
    default: return nullptr;
  }
}

uint32_t SystemConfig::read(uint32_t offset, unsigned size) {
  uint32_t* r = reg(offset);
  if (!r) {
    char line[80];
    std::snprintf(line, sizeof line, "read of offset 0x%02x: no register there, reads 0", offset & ~3u);
    log_.report(line);
    return 0;
  }
  return lane(*r, offset, size);
}

void SystemConfig::write(uint32_t offset, uint32_t value, unsigned size) {
  uint32_t* r = reg(offset);
  if (!r) {
    char line[80];
    std::snprintf(line, sizeof line, "write to offset 0x%02x: no register there, ignored", offset & ~3u);
    log_.report(line);
    return;
  }
  *r = merged(*r, value, offset, size);
  if (r == &syscfg_) {
    syscfg_ &= kSyscfgMask;
    check(syscfg_);
  }
}

void SystemConfig::check(uint32_t v) {
  char line[160];
  unsigned cm = (v & kCmMask) >> 1;
  if (cm == 2) {
    log_.report("cm2", "cache mode 10 is reserved; the 8 KB stay SRAM at 0x10000000");
  } else if (cm != 0) {
    std::snprintf(line, sizeof line,
                  "cache mode %u%u (%s) asked for: the simulator has no cache, the 8 KB stay SRAM at 0x10000000",
                  cm >> 1, cm & 1, cm == 1 ? "4 KB cache, 4 KB SRAM" : "8 KB cache");
    log_.report("cm" + std::to_string(cm), line);
  }
  if (v & kWe) log_.report("we", "write buffer enabled (WE): not modelled, writes complete at once");
  if (v & kSe) log_.report("se", "stall option SE set; the manual asks for 0 (no effect here)");
  if (v & kRse) log_.report("rse", "read stall option RSE set; the manual asks for 0 (no effect here)");
}

void SystemConfig::serialize(StateIo& io) {
  io(syscfg_, ncachbe_);
}

}  // namespace sim
