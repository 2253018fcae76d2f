#include "chip/sbuscon.h"
#include "core/state_io.h"

#include <cstdio>

namespace sim {

using namespace sbuscon_regs;

uint32_t BusArbiter::read(uint32_t offset, unsigned size) {
  if (!kSbuscon.at(offset)) {
    char line[80];
    std::snprintf(line, sizeof line, "read of offset 0x%02x: no register there, reads 0", offset & ~3u);
    log_.report(line);
    return 0;
  }
  return narrow_read(sbuscon_, offset, size);
}

void BusArbiter::write(uint32_t offset, uint32_t value, unsigned size) {
  if (!kSbuscon.at(offset)) {
    char line[80];
    std::snprintf(line, sizeof line, "write to offset 0x%02x: no register there, ignored", offset & ~3u);
    log_.report(line);
    return;
  }
  sbuscon_ = kSbuscon.written(sbuscon_, offset, value, size);
  if (sbuscon_ == kSbuscon.reset) return;
  static const char* const kMasters[4] = {"LCD DMA", "ZDMA", "BDMA", "nBREQ"};
  char line[200];
  unsigned seen = 0;
  for (int m = 0; m < 4; ++m) {
    unsigned p = priority(m);
    if (seen & (1u << p)) {
      std::snprintf(line, sizeof line, "0x%08x: %s shares priority %u with another master; stored (the simulated bus has no contention)",
                    sbuscon_, kMasters[m], p);
      log_.report("shared", line);
    }
    seen |= 1u << p;
  }
  std::snprintf(line, sizeof line,
                "0x%08x: %s priorities LCD DMA %u, ZDMA %u, BDMA %u, nBREQ %u stored; the simulated bus has no "
                "contention, so they change nothing",
                sbuscon_, fixed_priorities() ? "fixed" : "round-robin", priority(0), priority(1), priority(2),
                priority(3));
  log_.report("setting", line);
}

void BusArbiter::serialize(StateIo& io) {
  io(sbuscon_);
}

}  // namespace sim
