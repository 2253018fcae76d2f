#include "chip/clock_power.h"
#include "core/state_io.h"

#include <cstdio>
#include <string>

namespace sim {

using namespace clock_power_regs;

namespace {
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
  uint64_t m = pllcon::Mdiv::get(pllcon) + 8;
  uint64_t p = pllcon::Pdiv::get(pllcon) + 2;
  uint64_t s = pllcon::Sdiv::get(pllcon);
  return static_cast<uint32_t>(m * kClkin / (p << s));
}

uint32_t ClockPower::master_clock() const {
  if (!clkslow::Slow::in(clkslow_)) return pll_output(pllcon_);
  uint32_t slow_val = clkslow::SlowVal::get(clkslow_);
  return slow_val ? kClkin / (2 * slow_val) : kClkin;
}

void ClockPower::update_mclk() { out_.master_clock(master_clock()); }

// A write with IDLE (bit 2) or STOP (bit 0) set stops the CPU clock until an
// interrupt request reaches the CPU; neither bit clears itself.
void ClockPower::enter_power_mode(uint32_t clkcon) {
  if (!(clkcon & (clkcon::Idle::mask | clkcon::Stop::mask))) return;
  if (clkcon::Stop::in(clkcon) && !stop_reported_) {
    stop_reported_ = true;
    log_("clock and power: CLKCON STOP: the CPU halts until an interrupt; the PLL and the "
               "peripheral clocks are not stopped (not modelled)");
  }
  out_.halt_cpu();
}

uint32_t ClockPower::read(uint32_t offset, unsigned size) {
  uint32_t v = 0;
  switch (offset & ~3u) {
    case kPllcon.offset: v = pllcon_; break;
    case kClkcon.offset: v = enables_.bits(); break;
    case kClkslow.offset: v = clkslow_; break;
    case kLocktime.offset: v = locktime_; break;
    default: return reserved_.read(offset);
  }
  return narrow_read(v, offset, size);
}

void ClockPower::write(uint32_t offset, uint32_t value, unsigned size) {
  switch (offset & ~3u) {
    case kPllcon.offset:
      pllcon_ = kPllcon.written(pllcon_, offset, value, size);
      update_mclk();
      break;
    case kClkcon.offset: {
      // The power mode first, then the blocks see their clocks change.
      uint32_t clkcon = kClkcon.written(enables_.bits(), offset, value, size);
      enter_power_mode(clkcon);
      enables_.set(clkcon);
      break;
    }
    case kClkslow.offset:
      clkslow_ = kClkslow.written(clkslow_, offset, value, size);
      if (clkslow::PllOff::in(clkslow_) && !pll_off_reported_) {
        pll_off_reported_ = true;
        log_("clock and power: CLKSLOW = " + hex(clkslow_) + " sets PLL_OFF; not modelled: the PLL keeps running" +
                   (clkslow::Slow::in(clkslow_) ? "" : " (and on the chip the master clock would stop, slow mode being off)"));
      }
      update_mclk();
      break;
    case kLocktime.offset:
      locktime_ = kLocktime.written(locktime_, offset, value, size);
      if (locktime_ != kLocktimeReset && !locktime_reported_) {
        locktime_reported_ = true;
        log_("clock and power: LOCKTIME = " + hex(locktime_) +
                   " stored; the PLL lock time is not modelled (a new frequency applies at once)");
      }
      break;
    default: reserved_.write(offset, merge_write(0, offset, value, size));
  }
}

void ClockPower::serialize(StateIo& io) {
  uint32_t clkcon = enables_.bits();
  io(pllcon_, clkcon, clkslow_, locktime_, stop_reported_, pll_off_reported_, locktime_reported_);
  if (io.loading()) enables_.restore(clkcon);
}

}  // namespace sim
