#include "chip/watchdog.h"

#include <cstdio>

namespace sim {

Watchdog::Watchdog(const ModelContext& ctx, FaultSink reset)
    : sched_(ctx.scheduler),
      master_(ctx.clock),
      irq_(ctx.irq.at(0)),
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
  uint64_t prescaler = ((wtcon_ >> 8) & 0xff) + 1;
  uint64_t division = 16u << ((wtcon_ >> 3) & 3);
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
  if (wtcon_ & kIntEnable) irq_.request();
  if (wtcon_ & kResetEnable) {
    char text[96];
    std::snprintf(text, sizeof text, "watchdog reset: the watchdog timer expired (WTCON 0x%04x) and reset the board",
                  wtcon_);
    reset_(kFaultKind, text);
    return;
  }
  if (count_at_base_ == 0) count_at_base_ = 0x10000;  // WTDAT 0: a full turn of the 16-bit counter
  schedule();
}

namespace {
const char* reg_name(uint32_t reg) { return reg == 0 ? "WTCON" : reg == 4 ? "WTDAT" : "WTCNT"; }
}  // namespace

uint32_t Watchdog::read(uint32_t offset, unsigned size) {
  uint32_t v;
  if ((offset & ~3u) <= 8 && !clock_.read_ok(reg_name(offset & ~3u))) return 0;
  switch (offset & ~3u) {
    case 0x00: v = wtcon_; break;
    case 0x04: v = wtdat_; break;
    case 0x08: v = count() & 0xffff; break;
    default: return reserved_.read(offset);
  }
  return narrow_read(v, offset, size);
}

void Watchdog::write(uint32_t offset, uint32_t value, unsigned size) {
  if ((offset & ~3u) <= 8 && !clock_.write_ok(reg_name(offset & ~3u), value)) return;
  switch (offset & ~3u) {
    case 0x00:
      rebase();
      wtcon_ = merge_write(wtcon_, offset, value, size) & 0xff3d;
      base_ = master_.now();
      schedule();
      break;
    case 0x04: wtdat_ = merge_write(wtdat_, offset, value, size) & 0xffff; break;
    case 0x08:
      count_at_base_ = merge_write(count() & 0xffff, offset, value, size) & 0xffff;
      base_ = master_.now();
      schedule();
      break;
    default: reserved_.write(offset, merge_write(0, offset, value, size));
  }
}

}  // namespace sim
