#include "chip/watchdog.h"
#include "core/state_io.h"

#include <cstdio>

namespace sim {

using namespace watchdog_regs;

Watchdog::Watchdog(const ModelContext& ctx, FaultSink reset)
    : sched_(ctx.scheduler),
      master_(ctx.clock),
      irq_(ctx.line(0)),
      reset_(std::move(reset)),
      clock_(ctx.gate, ctx.log, "watchdog"),
      reserved_(ctx.log, "watchdog") {
  slot_ = sched_.add_slot("watchdog", [this] { expire(); });
  master_.on_change([this](uint32_t hz) {
    rebase();  // the count so far was made at the old clock
    mclk_ = hz;
    schedule();
  });
  mclk_ = master_.hz();
  base_ = master_.now();
  schedule();
}

uint64_t Watchdog::cycles_per_tick() const {
  uint64_t prescaler = wtcon::Prescaler::get(wtcon_) + 1;
  uint64_t division = 16u << wtcon::ClockSelect::get(wtcon_);
  return prescaler * division;
}

uint32_t Watchdog::count() const {
  if (!running()) return count_at_base_;
  uint64_t ticks = cycles_in(master_.now() - base_, mclk_) / cycles_per_tick();
  return ticks >= count_at_base_ ? 0 : static_cast<uint32_t>(count_at_base_ - ticks);
}

// Freezes the count at the current time (before a change of settings).
void Watchdog::rebase() {
  count_at_base_ = count();
  base_ = master_.now();
}

Picos Watchdog::expiry() const {
  if (!running()) return kNever;
  return base_ + time_of_cycles(uint64_t(count_at_base_) * cycles_per_tick(), mclk_);
}

void Watchdog::schedule() {
  sched_.disarm(slot_);
  if (running()) sched_.arm(slot_, expiry());
}

void Watchdog::expire() {
  ++expirations_;
  base_ = sched_.fire_time();
  count_at_base_ = wtdat_;
  if (wtcon::IntEnable::in(wtcon_)) irq_.request();
  if (wtcon::ResetEnable::in(wtcon_)) {
    char text[96];
    std::snprintf(text, sizeof text, "watchdog reset: the watchdog timer expired (WTCON 0x%04x) and reset the board",
                  wtcon_);
    reset_(kFaultKind, text);
    return;
  }
  if (count_at_base_ == 0) count_at_base_ = 0x10000;  // WTDAT 0: a full turn of the 16-bit counter
  schedule();
}

uint32_t Watchdog::read(uint32_t offset, unsigned size) {
  const Reg* decl = find_reg(kRegisters, offset);
  if (!decl) return reserved_.read(offset);
  if (!clock_.read_ok(decl->name)) return 0;
  uint32_t v;
  switch (decl->offset) {
    case kWtcon.offset: v = wtcon_; break;
    case kWtdat.offset: v = wtdat_; break;
    default: v = count() & kWtcnt.read_mask; break;
  }
  return narrow_read(v, offset, size);
}

void Watchdog::write(uint32_t offset, uint32_t value, unsigned size) {
  const Reg* decl = find_reg(kRegisters, offset);
  if (!decl) return reserved_.write(offset, merge_write(0, offset, value, size));
  if (!clock_.write_ok(decl->name, value)) return;
  switch (decl->offset) {
    case kWtcon.offset:
      rebase();
      wtcon_ = kWtcon.written(wtcon_, offset, value, size);
      base_ = master_.now();
      schedule();
      break;
    case kWtdat.offset: wtdat_ = kWtdat.written(wtdat_, offset, value, size); break;
    default:
      count_at_base_ = kWtcnt.written(count() & kWtcnt.read_mask, offset, value, size);
      base_ = master_.now();
      schedule();
      break;
  }
}

void Watchdog::serialize(StateIo& io) {
  io(wtcon_, wtdat_, count_at_base_, base_, mclk_, expirations_);
}

}  // namespace sim
