#include "chip/pwm_timer.h"

#include <cstdio>
#include <string>

namespace sim {

namespace {
constexpr uint32_t kTcfg0 = 0x00, kTcfg1 = 0x04, kTcon = 0x08;
constexpr int kTconShift[PwmTimers::kTimers] = {0, 8, 12, 16, 20, 24};

uint32_t tcntb_off(int n) { return n < 5 ? 0x0c + 0xc * n : 0x48; }
uint32_t tcmpb_off(int n) { return 0x10 + 0xc * n; }  // timers 0..4
uint32_t tcnto_off(int n) { return n < 5 ? 0x14 + 0xc * n : 0x4c; }

const char* reg_name(uint32_t reg) {
  static constexpr const char* kNames[] = {"TCFG0",  "TCFG1",  "TCON",   "TCNTB0", "TCMPB0", "TCNTO0", "TCNTB1",
                                           "TCMPB1", "TCNTO1", "TCNTB2", "TCMPB2", "TCNTO2", "TCNTB3", "TCMPB3",
                                           "TCNTO3", "TCNTB4", "TCMPB4", "TCNTO4", "TCNTB5", "TCNTO5"};
  return reg / 4 < sizeof kNames / sizeof *kNames ? kNames[reg / 4] : "an unknown offset";
}
constexpr uint32_t kLastReg = 0x4c;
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
  uint32_t f = (tcon_ >> kTconShift[n]) & 0xf;
  if (n == 5) f = (f & 3) | ((f & 4) << 1);  // timer 5: no inverter, reload at bit 26
  return f;
}

bool PwmTimers::clocked() const { return clock_.clocked(); }

uint64_t PwmTimers::cycles_per_tick(int n) const {
  uint64_t prescaler = ((tcfg0_ >> (8 * (n / 2))) & 0xff) + 1;
  uint32_t mux = (tcfg1_ >> (4 * n)) & 0xf;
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
  return t.base + time_of_cycles(ticks * cycles_per_tick(n), mclk_);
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
  if (reg == kTcfg0 && (value >> 24)) report_once("TCFG0", value, "sets a dead zone; the TOUT pins are not modelled");
  if (reg == kTcfg1 && ((value >> 24) & 0xf)) report_once("TCFG1", value, "selects a DMA request; timer DMA is not modelled");
  if (reg == kTcon && (value & 0x444414)) report_once("TCON", value, "sets an output inverter or the dead zone; the TOUT pins are not modelled");
  for (int n = 0; n < 5; ++n)
    if (reg == tcmpb_off(n) && value)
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

void PwmTimers::schedule(int n) {
  Timer& t = timers_[n];
  sched_.disarm(t.slot);
  Picos at = next_underflow(n);
  if (at != kNever) sched_.arm(t.slot, at);
}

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
    if (t.latched == 0) report_once("TCNTB" + std::to_string(n), t.latched,
                                    "with auto-reload: an interrupt on every timer clock");
    schedule(n);
  }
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
  tcon_ = v & 0x07ffff1f;
  for (int n = 0; n < kTimers; ++n) {
    Timer& t = timers_[n];
    bool was_start = old_fields[n] & 1;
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
    if (!t.running && (!was_start || (old_fields[n] & 2))) {
      if (t.count_at_base == 0 && !t.reload_pending && reload_bit(n)) {
        t.reload_pending = true;  // at 0: TCNTBn is loaded on the first clock
        t.latched = t.tcntb;
      }
      resume(n);
    } else if (t.running && ((old_fields[n] ^ field(n)) & 8)) {
      schedule(n);  // auto-reload changed: only the next underflow is affected
    }
  }
}

uint32_t PwmTimers::read(uint32_t offset, unsigned size) {
  uint32_t reg = offset & ~3u;
  if (reg <= kLastReg && !clock_.read_ok(reg_name(reg))) return 0;
  uint32_t v = 0;
  if (reg == kTcfg0) v = tcfg0_;
  else if (reg == kTcfg1) v = tcfg1_;
  else if (reg == kTcon) v = tcon_;
  else {
    bool found = false;
    for (int n = 0; n < kTimers && !found; ++n) {
      if (reg == tcntb_off(n)) v = timers_[n].tcntb, found = true;
      else if (n < 5 && reg == tcmpb_off(n)) v = timers_[n].tcmpb, found = true;
      else if (reg == tcnto_off(n)) v = count(n), found = true;
    }
    if (!found) return reserved_.read(offset);
  }
  return narrow_read(v, offset, size);
}

void PwmTimers::write(uint32_t offset, uint32_t value, unsigned size) {
  uint32_t reg = offset & ~3u;
  if (reg <= kLastReg && !clock_.write_ok(reg_name(reg), value)) return;
  report_unmodelled(reg, merge_write(0, offset, value, size));
  if (reg == kTcfg0 || reg == kTcfg1) {
    // A new clock setting applies from now on: freeze the counts first.
    freeze_all();
    if (reg == kTcfg0) tcfg0_ = merge_write(tcfg0_, offset, value, size);
    else tcfg1_ = merge_write(tcfg1_, offset, value, size) & 0x0fffffff;
    resume_all();
    return;
  }
  if (reg == kTcon) return write_tcon(merge_write(tcon_, offset, value, size));
  for (int n = 0; n < kTimers; ++n) {
    Timer& t = timers_[n];
    if (reg == tcntb_off(n)) return void(t.tcntb = merge_write(t.tcntb, offset, value, size) & 0xffff);
    if (n < 5 && reg == tcmpb_off(n)) return void(t.tcmpb = merge_write(t.tcmpb, offset, value, size) & 0xffff);
    if (reg == tcnto_off(n))
      return report_once("TCNTO" + std::to_string(n), value, "written: the register is read-only, write ignored");
  }
  reserved_.write(offset, merge_write(0, offset, value, size));
}

}  // namespace sim
