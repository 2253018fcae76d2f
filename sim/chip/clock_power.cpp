#include "chip/clock_power.h"

#include <cstdio>
#include <string>

namespace sim {

namespace {
constexpr uint32_t kPllconMask = 0xff3f3;  // MDIV 19..12, PDIV 9..4, SDIV 1..0
constexpr uint32_t kClkconMask = 0x7fff;
constexpr uint32_t kClkslowMask = 0x3f;
constexpr uint32_t kLocktimeMask = 0xfff;
constexpr uint32_t kSlowBit = 1u << 4, kPllOffBit = 1u << 5;
std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}
}  // namespace

ClockPower::ClockPower(const ModelContext& ctx, ClockEnables& enables, Outputs out)
    : log_(ctx.log), enables_(enables), out_(std::move(out)), reserved_(ctx.log, "clock and power") {
  enables_.set(kClkconReset);
  update_mclk();
}

uint32_t ClockPower::pll_output(uint32_t pllcon) {
  uint64_t m = ((pllcon >> 12) & 0xff) + 8;
  uint64_t p = ((pllcon >> 4) & 0x3f) + 2;
  uint64_t s = pllcon & 3;
  return static_cast<uint32_t>(m * kClkin / (p << s));
}

uint32_t ClockPower::master_clock() const {
  if (!(clkslow_ & kSlowBit)) return pll_output(pllcon_);
  uint32_t slow_val = clkslow_ & 0xf;
  return slow_val ? kClkin / (2 * slow_val) : kClkin;
}

void ClockPower::update_mclk() { out_.master_clock(master_clock()); }

// A write with IDLE (bit 2) or STOP (bit 0) set stops the CPU clock until an
// interrupt request reaches the CPU; neither bit clears itself.
void ClockPower::enter_power_mode(uint32_t clkcon) {
  if (!(clkcon & (kIdleBit | kStopBit))) return;
  if ((clkcon & kStopBit) && !stop_reported_) {
    stop_reported_ = true;
    log_("clock and power: CLKCON STOP: the CPU halts until an interrupt; the PLL and the "
               "peripheral clocks are not stopped (not modelled)");
  }
  out_.halt_cpu();
}

uint32_t ClockPower::read(uint32_t offset, unsigned size) {
  uint32_t v = 0;
  switch (offset & ~3u) {
    case 0x00: v = pllcon_; break;
    case 0x04: v = enables_.bits(); break;
    case 0x08: v = clkslow_; break;
    case 0x0c: v = locktime_; break;
    default: return reserved_.read(offset);
  }
  return narrow_read(v, offset, size);
}

void ClockPower::write(uint32_t offset, uint32_t value, unsigned size) {
  switch (offset & ~3u) {
    case 0x00:
      pllcon_ = merge_write(pllcon_, offset, value, size) & kPllconMask;
      update_mclk();
      break;
    case 0x04:
      // The power mode first, then the blocks see their clocks change.
    {
      uint32_t clkcon = merge_write(enables_.bits(), offset, value, size) & kClkconMask;
      enter_power_mode(clkcon);
      enables_.set(clkcon);
      break;
    }
    case 0x08:
      clkslow_ = merge_write(clkslow_, offset, value, size) & kClkslowMask;
      if ((clkslow_ & kPllOffBit) && !pll_off_reported_) {
        pll_off_reported_ = true;
        log_("clock and power: CLKSLOW = " + hex(clkslow_) + " sets PLL_OFF; not modelled: the PLL keeps running" +
                   ((clkslow_ & kSlowBit) ? "" : " (and on the chip the master clock would stop, slow mode being off)"));
      }
      update_mclk();
      break;
    case 0x0c:
      locktime_ = merge_write(locktime_, offset, value, size) & kLocktimeMask;
      if (locktime_ != kLocktimeReset && !locktime_reported_) {
        locktime_reported_ = true;
        log_("clock and power: LOCKTIME = " + hex(locktime_) +
                   " stored; the PLL lock time is not modelled (a new frequency applies at once)");
      }
      break;
    default: reserved_.write(offset, merge_write(0, offset, value, size));
  }
}

}  // namespace sim
