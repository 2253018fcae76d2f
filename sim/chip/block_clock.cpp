#include "chip/block_clock.h"

#include <cstdio>

namespace sim {

void BlockClock::report(bool& done, const std::string& text) {
  if (done) return;
  done = true;
  log_(block_ + ": " + text);
}

bool BlockClock::write_ok(const char* reg, uint32_t value) {
  char v[16];
  std::snprintf(v, sizeof v, "0x%x", value);
  if (!reachable()) {
    report(reported_bridge_, std::string("write of ") + v + " to " + reg +
                                 " lost: the BDMA clock (CLKCON bit " + std::to_string(gate_.bus_bit()) + "), which the peripheral bus needs, is off");
    return false;
  }
  if (!clocked()) {
    report(reported_write_, std::string("write of ") + v + " to " + reg + " lost: the block's clock (CLKCON bit " +
                                std::to_string(gate_.bit()) + ") is off");
    return false;
  }
  return true;
}

bool BlockClock::read_ok(const char* reg) {
  if (!reachable()) {
    report(reported_bridge_, std::string("read of ") + reg +
                                 " gives 0: the BDMA clock (CLKCON bit " + std::to_string(gate_.bus_bit()) + "), which the peripheral bus needs, is off");
    return false;
  }
  if (!clocked())
    report(reported_read_, std::string("read of ") + reg + " while the block's clock (CLKCON bit " +
                               std::to_string(gate_.bit()) + ") is off: the registers hold their values");
  return true;
}

}  // namespace sim
