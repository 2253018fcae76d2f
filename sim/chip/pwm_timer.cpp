#include "chip/pwm_timer.h"
#include "core/state_io.h"

#include <cstdio>
#include <string>

namespace sim {

using namespace pwm_timer_regs;

namespace {
}  // namespace

PwmTimers::PwmTimers(const ModelContext& ctx)
    : sched_(ctx.scheduler),
      master_(ctx.clock),
      log_(ctx.log),
      irq_(ctx.lines(kTimers)),
      clock_(ctx.gate, ctx.log, "PWM timers"),
      reserved_(ctx.log, "PWM timers") {
  mclk_ = master_.hz();
  for (int n = 0; n < kTimers; ++n)
    timers_[n].slot = sched_.add_slot("timer " + std::to_string(n), [this, n] { underflow(n, sched_.fire_time()); });
  master_.on_change([this](uint32_t hz) {
    freeze_all();  // counts so far ran at the old clock
    mclk_ = hz;
    resume_all();
  });
  ctx.gate.on_change([this] {
    bool on = clocked();
    for (int n = 0; n < kTimers; ++n) {
      if (!on && timers_[n].running) freeze(n);
      if (on && start_bit(n) && !update_bit(n) && !timers_[n].running) resume(n);
    }
  });
}

uint32_t PwmTimers::field(int n) const {
  uint32_t f = (tcon_ >> tcon::kShift[n]) & 0xf;  // 4 bits each
  if (n == 5) f = (f & 3) | ((f & 4) << 1);  // timer 5: no inverter, reload at bit 26
  return f;
}

bool PwmTimers::clocked() const { return clock_.clocked(); }

uint64_t PwmTimers::cycles_per_tick(int n) const {
  uint64_t prescaler = ((tcfg0_ >> tcfg0::prescaler_shift(n)) & 0xff) + 1;  // 8 bits each
  uint32_t mux = (tcfg1_ >> tcfg1::mux_shift(n)) & 0xf;  // 4 bits each
  if (mux >= 8) return 0;  // external clock
  uint64_t divider = 2u << (mux < 4 ? mux : 4);
  return prescaler * divider;
}

double PwmTimers::tick_hz(int n) const {
  uint64_t c = cycles_per_tick(n);
  return c ? double(master_.hz()) / double(c) : 0;
}

bool PwmTimers::counting(int n) const { return timers_[n].running; }

uint64_t PwmTimers::ticks_since_base(int n) const {
  const Timer& t = timers_[n];
  return t.running ? cycles_in(master_.now() - t.base, mclk_) / cycles_per_tick(n) : 0;
}

// The count `ticks` timer clocks after the base: from count_at_base down to
// 0, or, with a reload pending, 0 for one more clock, then the latched
// TCNTBn downwards.
uint32_t PwmTimers::count_after(const Timer& t, uint64_t ticks) {
  if (t.reload_pending) {
    if (ticks == 0) return 0;
    ticks -= 1;
    return ticks >= t.latched ? 0 : static_cast<uint32_t>(t.latched - ticks);
  }
  return ticks >= t.count_at_base ? 0 : static_cast<uint32_t>(t.count_at_base - ticks);
}

uint32_t PwmTimers::count(int n) const { return count_after(timers_[n], ticks_since_base(n)); }

Picos PwmTimers::next_underflow(int n) const {
  const Timer& t = timers_[n];
  if (!t.running) return kNever;
  uint64_t ticks = t.reload_pending ? uint64_t(t.latched) + 1 : t.count_at_base;
  if (ticks == 0) return kNever;  // at 0 without reload: stopped
  const Timer::Span& s = t.span;
  if (s.ticks != ticks || s.tcfg0 != tcfg0_ || s.tcfg1 != tcfg1_ || s.hz != mclk_) [[unlikely]]
    return t.base + span_of(n, ticks);
  return t.base + s.picos;
}

// The time of `ticks` timer clocks of timer n, kept for the next asks.
Picos PwmTimers::span_of(int n, uint64_t ticks) const {
  timers_[n].span = {ticks, tcfg0_, tcfg1_, mclk_, time_of_cycles(ticks * cycles_per_tick(n), mclk_)};
  return timers_[n].span.picos;
}

// Stops counting, keeping the count reached. An underflow that fell due
// before now but whose event has not run yet (the CPU finishes its block
// first) is delivered first, at its own time: otherwise its request and its
// reload were lost and an auto-reload timer stayed at 0 for good.
void PwmTimers::freeze(int n) {
  Timer& t = timers_[n];
  for (Picos at; t.running && (at = next_underflow(n)) <= master_.now();) underflow(n, at);
  uint64_t ticks = ticks_since_base(n);
  if (!t.reload_pending || ticks > 0) {
    t.count_at_base = count_after(t, ticks);
    t.reload_pending = false;
  }
  t.running = false;
  sched_.disarm(t.slot);
}

void PwmTimers::report_once(const std::string& reg, uint32_t value, const std::string& what) {
  if (!reported_.insert(reg).second) return;
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%x", value);
  log_("PWM timers: " + reg + " = " + buf + " " + what);
}

// Settings the model stores but does not act on, reported when they would
// matter on the chip.
void PwmTimers::report_unmodelled(uint32_t reg, uint32_t value) {
  if (reg == kTcfg0.offset && tcfg0::DeadZone::get(value))
    report_once("TCFG0", value, "sets a dead zone; the TOUT pins are not modelled");
  if (reg == kTcfg1.offset && tcfg1::DmaMode::get(value))
    report_once("TCFG1", value, "selects a DMA request; timer DMA is not modelled");
  if (reg == kTcon.offset && (value & tcon::kOutputBits))
    report_once("TCON", value, "sets an output inverter or the dead zone; the TOUT pins are not modelled");
  for (int n = 0; n < 5; ++n)
    if (kTcmpb[n].at(reg) && value)
      report_once("TCMPB" + std::to_string(n), value, "stored; the TOUT pins are not modelled");
}

void PwmTimers::resume(int n) {
  Timer& t = timers_[n];
  if (!clocked()) return;
  if (cycles_per_tick(n) == 0) {
    if (!external_reported_) {
      external_reported_ = true;
      log_("PWM timers: external timer clock (TCFG1 mux 8..15) not modelled; the timer does not count");
    }
    return;
  }
  t.base = master_.now();
  t.running = true;
  schedule(n);
}

// Arming at kNever disarms; an armed slot moves.
void PwmTimers::schedule(int n) { sched_.arm(timers_[n].slot, next_underflow(n)); }

void PwmTimers::underflow(int n, Picos at) {
  Timer& t = timers_[n];
  ++t.underflows;
  irq_[n].request();
  t.base = at;
  t.count_at_base = 0;
  // The chip latches TCNTBn when the count reaches 0 and loads it on the
  // next timer clock: a period is TCNTBn + 1 clocks.
  t.reload_pending = reload_bit(n);
  if (t.reload_pending) {
    t.latched = t.tcntb;
    t.compare = t.tcmpb;
    if (t.latched == 0) [[unlikely]] report_zero_reload(n);
    schedule(n);
  }
}

void PwmTimers::report_zero_reload(int n) {
  report_once("TCNTB" + std::to_string(n), 0, "with auto-reload: an interrupt on every timer clock");
}

void PwmTimers::freeze_all() {
  for (int n = 0; n < kTimers; ++n)
    if (timers_[n].running) {
      freeze(n);
      timers_[n].running = true;  // marker: resume below
    }
}

void PwmTimers::resume_all() {
  for (int n = 0; n < kTimers; ++n)
    if (timers_[n].running) {
      timers_[n].running = false;
      resume(n);
    }
}

void PwmTimers::write_tcon(uint32_t v) {
  uint32_t old_fields[kTimers];
  for (int n = 0; n < kTimers; ++n) old_fields[n] = field(n);
  tcon_ = v;
  for (int n = 0; n < kTimers; ++n) {
    Timer& t = timers_[n];
    bool was_start = tcon::Start::in(old_fields[n]);
    if (update_bit(n)) {
      // Manual update: load the buffers and hold the counter.
      sched_.disarm(t.slot);
      t.running = false;
      t.count_at_base = t.tcntb;
      t.reload_pending = false;
      t.compare = t.tcmpb;
      continue;
    }
    if (!start_bit(n)) {
      if (t.running) freeze(n);
      continue;
    }
    // Start set: begin counting when it was just set or the hold was released.
    if (!t.running && (!was_start || tcon::ManualUpdate::in(old_fields[n]))) {
      if (t.count_at_base == 0 && !t.reload_pending && reload_bit(n)) {
        t.reload_pending = true;  // at 0: TCNTBn is loaded on the first clock
        t.latched = t.tcntb;
      }
      resume(n);
    } else if (t.running && tcon::AutoReload::in(old_fields[n] ^ field(n))) {
      schedule(n);  // auto-reload changed: only the next underflow is affected
    }
  }
}

uint32_t PwmTimers::read(uint32_t offset, unsigned size) {
  const Reg* decl = find_reg(kRegisters, offset);
  if (!decl) return reserved_.read(offset);
  if (!clock_.read_ok(decl->name)) return 0;
  uint32_t v = 0;
  if (kTcfg0.at(offset)) v = tcfg0_;
  else if (kTcfg1.at(offset)) v = tcfg1_;
  else if (kTcon.at(offset)) v = tcon_;
  else
    for (int n = 0; n < kTimers; ++n) {
      if (kTcntb[n].at(offset)) v = timers_[n].tcntb;
      else if (n < 5 && kTcmpb[n].at(offset)) v = timers_[n].tcmpb;
      else if (kTcnto[n].at(offset)) v = count(n);
      else continue;
      break;
    }
  return narrow_read(v, offset, size);
}

void PwmTimers::write(uint32_t offset, uint32_t value, unsigned size) {
  const Reg* decl = find_reg(kRegisters, offset);
  if (!decl) return reserved_.write(offset, merge_write(0, offset, value, size));
  if (!clock_.write_ok(decl->name, value)) return;
  report_unmodelled(decl->offset, merge_write(0, offset, value, size));
  if (kTcfg0.at(offset) || kTcfg1.at(offset)) {
    // A new clock setting applies from now on: freeze the counts first.
    freeze_all();
    if (kTcfg0.at(offset)) tcfg0_ = kTcfg0.written(tcfg0_, offset, value, size);
    else tcfg1_ = kTcfg1.written(tcfg1_, offset, value, size);
    resume_all();
    return;
  }
  if (kTcon.at(offset)) return write_tcon(kTcon.written(tcon_, offset, value, size));
  for (int n = 0; n < kTimers; ++n) {
    Timer& t = timers_[n];
    if (kTcntb[n].at(offset)) return void(t.tcntb = kTcntb[n].written(t.tcntb, offset, value, size));
    if (n < 5 && kTcmpb[n].at(offset)) return void(t.tcmpb = kTcmpb[n].written(t.tcmpb, offset, value, size));
    if (kTcnto[n].at(offset))
      return report_once(kTcnto[n].name, value, "written: the register is read-only, write ignored");
  }
}

void PwmTimers::serialize(StateIo& io) {
  io(tcfg0_, tcfg1_, tcon_, mclk_);
  for (Timer& t : timers_)  // not the slot: the board's own
    io(t.tcntb, t.tcmpb, t.compare, t.count_at_base, t.reload_pending, t.latched, t.base, t.running, t.underflows);
  io(external_reported_, reported_);
}

}  // namespace sim
