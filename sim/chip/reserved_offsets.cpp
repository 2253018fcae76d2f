#include "chip/reserved_offsets.h"

#include <cstdio>

namespace sim {

// Reads and writes are reported apart: word offsets leave bit 0 free.
uint32_t ReservedOffsets::read(uint32_t offset) {
  if (reported_.insert(offset & ~3u).second) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s: read of reserved offset 0x%x (no register there; reads 0)", block_.c_str(),
                  offset & ~3u);
    log_(buf);
  }
  return 0;
}

void ReservedOffsets::write(uint32_t offset, uint32_t value) {
  if (reported_.insert((offset & ~3u) | 1).second) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s: write of 0x%x to reserved offset 0x%x ignored (no register there)",
                  block_.c_str(), value, offset & ~3u);
    log_(buf);
  }
}

}  // namespace sim
