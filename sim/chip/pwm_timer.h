// S3C44B0X PWM timers 0..5.
//
// Registers (base 0x01d50000): TCFG0 0x00, TCFG1 0x04, TCON 0x08; timer n < 5:
// TCNTBn 0x0c + 0xc n, TCMPBn 0x10 + 0xc n, TCNTOn 0x14 + 0xc n; timer 5:
// TCNTB5 0x48, TCNTO5 0x4c.
// Modelled:
//  - Timer clock mclk / (prescaler + 1) / divider: prescaler 0 (TCFG0 bits
//    7..0) for timers 0, 1, prescaler 1 (15..8) for 2, 3, prescaler 2 (23..16)
//    for 4, 5; divider from TCFG1 (4 bits per timer): 0 = 1/2, 1 = 1/4,
//    2 = 1/8, 3 = 1/16, 4..7 = 1/32.
//  - TCON per timer (timers 0..4 bits 4n+{0 start, 1 manual update,
//    2 inverter, 3 auto-reload} from bit 0, 8, 12, 16, 20; timer 5 bits 24
//    start, 25 manual update, 26 auto-reload). A write with manual update set
//    loads the counter from TCNTBn (and the compare from TCMPBn) and holds it
//    there; counting starts when start is set with manual update clear.
//  - The counter runs down from TCNTBn, one step per timer-clock tick, and
//    reaches 0 after TCNTBn ticks: the timer's interrupt is requested then
//    (timer 0 bit 13 ... timer 5 bit 8). With auto-reload the chip latches
//    TCNTBn (and TCMPBn) at that moment and loads it on the next tick, so
//    the period is TCNTBn + 1 ticks (TCNTBn 0: an interrupt every tick,
//    reported once); without, the count stays at 0. Started at 0 with
//    auto-reload, the first tick loads TCNTBn. TCNTOn is computed from
//    virtual time when read.
//  - CLKCON bit 3 gates all six timers (counters freeze while it is clear,
//    writes are lost, reads hold); the registers also need the peripheral
//    bus (BDMA clock, bit 7): see chip/block_clock.h. A change of the
//    master clock takes effect from that moment.
// Not modelled: the TOUT pins (compare values, the inverter and the dead
// zone are stored but drive no pin: a non-zero TCMPBn, an inverter or
// dead-zone setting is reported once with its value), DMA requests
// (TCFG1 bits 27..24, reported once when set), the external clocks of
// timers 4 and 5 (divider values 8..15: the timer does not count; reported
// once).
#pragma once
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "chip/block_clock.h"
#include "chip/pwm_timer_regs.h"
#include "chip/reserved_offsets.h"
#include "core/mmio.h"
#include "core/model_context.h"
#include "core/scheduler.h"

namespace sim {

class StateIo;

class PwmTimers : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01d50000;
  static constexpr int kTimers = 6;

  // Interrupt lines: TIMER0..TIMER5, in this order.
  explicit PwmTimers(const ModelContext& ctx);
  const char* name() const override { return "PWM timers"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  // Current count of timer n (what TCNTOn reads).
  uint32_t count(int n) const;
  bool counting(int n) const;
  // Timer-clock frequency of timer n in Hz (0 on an external clock).
  double tick_hz(int n) const;
  uint64_t underflows(int n) const { return timers_[n].underflows; }
  // Virtual time of the next underflow of timer n (kNever if none due).
  Picos next_underflow(int n) const;
  uint32_t tcon() const { return tcon_; }
  uint32_t tcfg0() const { return tcfg0_; }
  uint32_t tcfg1() const { return tcfg1_; }
  uint32_t tcntb(int n) const { return timers_[n].tcntb; }
  uint32_t tcmpb(int n) const { return timers_[n].tcmpb; }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  struct Timer {
    uint32_t tcntb = 0, tcmpb = 0, compare = 0;
    uint32_t count_at_base = 0;
    bool reload_pending = false;  // at 0, loading `latched` on the next tick
    uint32_t latched = 0;
    Picos base = 0;
    bool running = false;  // started, not held by manual update, counting
    uint64_t underflows = 0;
    Scheduler::Slot slot = -1;
    // next_underflow()'s last time from its base, by everything it follows
    // from: an auto-reload timer asks the same on every period.
    struct Span {
      uint64_t ticks = 0;
      uint32_t tcfg0 = 0, tcfg1 = 0, hz = 0;
      Picos picos = 0;
    };
    mutable Span span;
  };
  uint32_t field(int n) const;  // TCON bits of timer n, as start/update/inverter/reload
  bool start_bit(int n) const { return pwm_timer_regs::tcon::Start::in(field(n)); }
  bool update_bit(int n) const { return pwm_timer_regs::tcon::ManualUpdate::in(field(n)); }
  bool reload_bit(int n) const { return pwm_timer_regs::tcon::AutoReload::in(field(n)); }
  uint64_t cycles_per_tick(int n) const;
  uint64_t ticks_since_base(int n) const;
  static uint32_t count_after(const Timer& t, uint64_t ticks);
  void report_once(const std::string& reg, uint32_t value, const std::string& what);
  void report_unmodelled(uint32_t reg, uint32_t value);
  bool clocked() const;
  void freeze(int n);
  void resume(int n);
  void schedule(int n);
  void underflow(int n, Picos at);
  [[gnu::noinline, gnu::cold]] void report_zero_reload(int n);
  [[gnu::noinline]] Picos span_of(int n, uint64_t ticks) const;
  void write_tcon(uint32_t v);
  void freeze_all();
  void resume_all();

  Scheduler& sched_;
  MasterClock& master_;
  LogSink log_;
  std::vector<IrqLine> irq_;
  uint32_t tcfg0_ = pwm_timer_regs::kTcfg0.reset, tcfg1_ = pwm_timer_regs::kTcfg1.reset;
  uint32_t tcon_ = pwm_timer_regs::kTcon.reset;
  uint32_t mclk_ = 0;
  std::array<Timer, kTimers> timers_;
  bool external_reported_ = false;
  std::set<std::string> reported_;
  BlockClock clock_;
  ReservedOffsets reserved_;
};

}  // namespace sim
