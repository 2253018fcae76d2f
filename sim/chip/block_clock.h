// The clocks a peripheral's registers need, as its clock gate gives them.
//
// Each block has its own enable bit in CLKCON (or none: the watchdog). The
// blocks on the peripheral bus (ports, watchdog, ADC, PWM timers, UARTs,
// IIS...) are reached through the bridge of the BDMA block, so they also
// need the BDMA clock (bit 7): with it off the chip cannot access them at
// all. What a register access does then:
//   bridge clock off: the access does not reach the block: reads give 0
//                     (no defined value), writes are lost;
//   own clock off:    the block's registers are not clocked: writes are
//                     lost, reads give the values held when it stopped.
// Each case is reported once per block, naming the register and the value.
#pragma once
#include <cstdint>
#include <string>

#include "core/clock_gate.h"
#include "core/mmio.h"

namespace sim {

class BlockClock {
 public:
  BlockClock(ClockGate gate, LogSink log, std::string block)
      : gate_(gate), log_(std::move(log)), block_(std::move(block)) {}

  bool clocked() const { return gate_.clocked(); }    // its own clock runs (always, without a gate)
  bool reachable() const { return gate_.reachable(); }  // the bus to it runs
  // Before a write of `value` to `reg`: false if the write is lost.
  bool write_ok(const char* reg, uint32_t value);
  // Before a read of `reg`: false if the access does not reach the block
  // (the read gives 0). A read of a stopped block is allowed (held values)
  // and reported once.
  bool read_ok(const char* reg);

 private:
  void report(bool& done, const std::string& text);

  ClockGate gate_;
  LogSink log_;
  std::string block_;
  bool reported_bridge_ = false, reported_write_ = false, reported_read_ = false;
};

}  // namespace sim
