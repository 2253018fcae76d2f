// Timers driver on the simulated PWM timers: calibration and software
// delays measured in virtual time, the stopwatch and time-out, timer-3
// delays and the timer-0 interrupt settings.
#include "chip/pwm_timer.h"
#include "sim_test.h"

namespace {

using simtest::BoardTest;
using simtest::ms;
using simtest::seconds;
using simtest::us;

constexpr uint32_t TCFG0 = 0x01d50000, TCFG1 = 0x01d50004, TCON = 0x01d50008;
constexpr uint32_t TCNTB0 = 0x01d5000c, TCMPB0 = 0x01d50010, TCNTB3 = 0x01d50030;
constexpr uint32_t CLKCON = 0x01d80004, INTMSK = 0x01e0000c;
constexpr uint32_t pISR_TIMER0 = 0x0c7fff00 + 0x20 + 4 * 13;
constexpr uint32_t kIsr = 0x0c300000;  // a minimal timer-0 handler placed here by the fixture

class Timers : public BoardTest {
 protected:
  void SetUp() override {
    boot();
    call("sys_init");
    call("timers_init", {}, seconds(10));
    // Handler: acknowledge BIT_TIMER0 in I_ISPC and return from the IRQ.
    const uint32_t code[] = {0xe92d0003, 0xe59f000c, 0xe3a01a02, 0xe5801000, 0xe8bd0003, 0xe25ef004, 0x01e00024};
    for (uint32_t i = 0; i < 7; ++i) board->write32(kIsr + 4 * i, code[i]);
  }
  // Virtual time a call takes.
  double seconds_of(const std::string& fn, std::initializer_list<uint32_t> args, sim::Picos limit = seconds(20)) {
    sim::Picos t0 = board->now();
    call(fn, args, limit);
    return double(board->now() - t0) / 1e12;
  }
  sim::PwmTimers& pwm() { return board->peripherals().timers; }
};

TEST_F(Timers, InitClearsEveryTimer) {
  // All clear but timer 3's fields, left by the calibration's stopwatch.
  EXPECT_EQ(board->read32(TCFG0), 199u << 8);
  EXPECT_EQ(board->read32(TCFG1), 4u << 12);
  EXPECT_EQ(board->read32(TCON) & ~0xf0000u, 0u) << "timers other than 3 stopped";
  for (int n = 0; n < 6; ++n) EXPECT_EQ(pwm().tcntb(n), n == 3 ? 0xffffu : 0u) << n;  // 3: the calibration's stopwatch
  EXPECT_TRUE(board->read32(CLKCON) & 0x8);
}

TEST_F(Timers, CalibrationFollowsTheStopwatch) {
  uint32_t loop_s = read32("_ZN12_GLOBAL__N_16loop_sE");
  uint32_t loop_ms = read32("_ZN12_GLOBAL__N_17loop_msE");
  EXPECT_EQ(loop_ms, loop_s / 1000);
  // Time the same loop again with the stopwatch: loop_s = 10^10 / t, within
  // the stopwatch's own resolution of one unit.
  call("timer3_start");
  call("_ZN12_GLOBAL__N_110delay_loopEj", {1000000}, seconds(10));
  uint32_t t = call("timer3_stop");
  ASSERT_GT(t, 1u);
  EXPECT_GE(loop_s, 10000000000ull / (t + 1));
  EXPECT_LE(loop_s, 10000000000ull / (t - 1));
}

TEST_F(Timers, SoftwareDelaysLastWhatTheyAsk) {
  const struct {
    const char* fn;
    uint32_t n;
    double want;
  } cases[] = {{"sw_delay_ms", 100, 0.100}, {"sw_delay_ms", 20, 0.020}, {"sw_delay_ms", 1000, 1.0},
               {"sw_delay_s", 1, 1.0},      {"sw_delay_s", 2, 2.0}};
  for (const auto& c : cases) EXPECT_NEAR(seconds_of(c.fn, {c.n}), c.want, c.want * 0.02) << c.fn << " " << c.n;
  EXPECT_LT(seconds_of("sw_delay_ms", {0}), 10e-6);
}

TEST_F(Timers, LongSoftwareDelayDoesNotWrap) {
  // With loop_s * 2 wrapping to 2000 iterations in 32 bits, a product-based
  // delay would return within microseconds; one second at a time does not.
  write32("_ZN12_GLOBAL__N_16loop_sE", 0x80000000u + 1000);
  auto r = board->call("sw_delay_s", {2}, ms(50));
  EXPECT_FALSE(r.has_value()) << "returned early: the iteration count wrapped";
}

TEST_F(Timers, DelaysBeforeCalibrationReturnAtOnce) {
  boot();
  // At the loader's 8 MHz: a few instructions, no loop.
  EXPECT_LT(seconds_of("sw_delay_ms", {500}), 50e-6);
  EXPECT_LT(seconds_of("sw_delay_s", {3}), 50e-6);
}

TEST_F(Timers, StopwatchCountsTenthsOfAMillisecond) {
  call("timer3_start");
  EXPECT_EQ((board->read32(TCFG0) >> 8) & 0xff, 199u);
  EXPECT_EQ((board->read32(TCFG1) >> 12) & 0xf, 4u);
  settle(ms(123));
  uint32_t t = call("timer3_stop");
  EXPECT_NEAR(double(t), 1230.0, 1.0);
  // Stopped: it keeps the count.
  settle(ms(50));
  EXPECT_EQ(call("timer3_stop"), t);
}

TEST_F(Timers, StopwatchSaturates) {
  call("timer3_start");
  settle(ms(6600));
  EXPECT_EQ(call("timer3_stop"), 65535u);
}

TEST_F(Timers, StopwatchPrescalerFollowsMclk) {
  write32("mclk", 8000000);
  board->write32(0x01d80008, 0x10);  // the chip back on the crystal
  call("timer3_start");
  EXPECT_EQ((board->read32(TCFG0) >> 8) & 0xff, 24u);
  settle(ms(10));
  EXPECT_NEAR(double(call("timer3_stop")), 100.0, 1.0);
}

class Timeout : public Timers, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Timeout, ExpiresAfterNTenthsOfAMillisecond) {
  uint32_t n = GetParam();
  call("timer3_start_timeout", {n});
  sim::Picos started = board->now();
  EXPECT_EQ(pwm().tcntb(3), n);
  EXPECT_EQ(call("timer3_timeout"), 0u);
  sim::Picos due = started + us(100) * n;
  settle(due - board->now() - us(20));
  EXPECT_EQ(call("timer3_timeout"), 0u) << "20 us early";
  settle(us(40));
  EXPECT_EQ(call("timer3_timeout"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Units, Timeout, ::testing::Values(1u, 10u, 50u, 1000u, 65535u));

TEST_F(Timers, TimeoutOfZeroHasExpiredAtOnce) {
  EXPECT_LT(seconds_of("timer3_start_timeout", {0}, ms(100)), 10e-6);
  EXPECT_EQ(call("timer3_timeout"), 1u);
}

TEST_F(Timers, Timer3Delays) {
  EXPECT_NEAR(seconds_of("timer3_delay_ms", {100}), 0.100, 0.001);
  EXPECT_EQ(pwm().tcntb(3), 32000u);
  EXPECT_EQ((board->read32(TCFG0) >> 8) & 0xff, 0u);
  EXPECT_EQ((board->read32(TCFG1) >> 12) & 0xf, 0u);
  EXPECT_NEAR(seconds_of("timer3_delay_s", {2}), 2.0, 0.001);
  EXPECT_EQ(pwm().tcntb(3), 31250u);
  EXPECT_EQ((board->read32(TCFG0) >> 8) & 0xff, 63u);
  EXPECT_EQ((board->read32(TCFG1) >> 12) & 0xf, 4u);
  EXPECT_LT(seconds_of("timer3_delay_ms", {0}), 10e-6);
  EXPECT_LT(seconds_of("timer3_delay_s", {0}), 10e-6);
}

struct TickCase {
  uint32_t tps, prescaler, divider, count;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << "tps " << c.tps; }

class TickSettings : public Timers, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickSettings, RangeAndRate) {
  const TickCase& c = GetParam();
  uint32_t tcfg0_before = board->read32(TCFG0), tcfg1_before = board->read32(TCFG1);
  call("timer0_open_tick", {kIsr, c.tps});
  EXPECT_EQ(board->read32(TCFG0) & 0xff, c.prescaler);
  EXPECT_EQ(board->read32(TCFG1) & 0xf, c.divider);
  EXPECT_EQ(board->read32(TCFG0) & ~0xffu, tcfg0_before & ~0xffu) << "other prescalers kept";
  EXPECT_EQ(board->read32(TCFG1) & ~0xfu, tcfg1_before & ~0xfu) << "other dividers kept";
  EXPECT_EQ(board->read32(TCNTB0), c.count);
  EXPECT_EQ(board->read32(TCON) & 0xf, 0x9u) << "started with auto-reload";
  EXPECT_EQ(board->read32(pISR_TIMER0), kIsr);
  EXPECT_EQ(board->read32(INTMSK) & ((1u << 26) | (1u << 13)), 0u);
  EXPECT_EQ(board->read32(CLKCON) & 0x88, 0x88u);
  // The model delivers what the settings mean: a period of TCNTB0 + 1
  // timer clocks, tps requests per second (to the nearest clock).
  uint64_t before = pwm().underflows(0);
  settle(seconds(1));
  double per_second = double(pwm().underflows(0) - before);
  double expected = pwm().tick_hz(0) / (c.count + 1);
  EXPECT_NEAR(per_second, expected, 1.0);
  EXPECT_NEAR(per_second, double(c.tps), c.tps * 0.001 + 1);
}

INSTANTIATE_TEST_SUITE_P(Ranges, TickSettings,
                         ::testing::Values(TickCase{16000, 0, 0, 1999}, TickCase{10, 49, 4, 3999},
                                           TickCase{100, 4, 4, 3999}, TickCase{1000, 0, 3, 3999},
                                           TickCase{11, 4, 4, 36363}, TickCase{101, 0, 3, 39603},
                                           TickCase{1001, 0, 0, 31967}, TickCase{65535, 0, 0, 487},
                                           TickCase{1, 49, 4, 39999}),
                         [](const auto& info) { return "tps" + std::to_string(info.param.tps); });

TEST_F(Timers, TickInterruptsReachTheHandler) {
  call("timer0_open_tick", {kIsr, 16000});
  uint64_t taken = board->interrupts_taken();
  call("sw_delay_ms", {100});  // the CPU runs; the handler interrupts it
  uint64_t n = board->interrupts_taken() - taken;
  EXPECT_GE(n, 1600u);
  // Each interrupt costs the CPU about 500 cycles (the boot ROM's dispatch,
  // fetched from the 16-bit flash at 6 clocks a halfword, and the handler),
  // 12 % of 64 MHz at 16 kHz: the delay lasts that much longer.
  EXPECT_LE(n, 1820u) << "the handler's time lengthens the delay a little";
  EXPECT_EQ(board->intc().lost_requests(13), 0u);
}

TEST_F(Timers, TickOfZeroChangesNothing) {
  uint32_t tcon = board->read32(TCON), slot = board->read32(pISR_TIMER0), mask = board->read32(INTMSK);
  call("timer0_open_tick", {kIsr, 0});
  EXPECT_EQ(board->read32(TCON), tcon);
  EXPECT_EQ(board->read32(pISR_TIMER0), slot);
  EXPECT_EQ(board->read32(INTMSK), mask);
}

TEST_F(Timers, OpenMsIntervalAndOneShot) {
  call("timer0_open_ms", {kIsr, 100, 1});  // TIMER_INTERVAL
  EXPECT_EQ(board->read32(TCNTB0), 999u) << "period TCNTB0 + 1 clocks";
  EXPECT_EQ(board->read32(TCFG0) & 0xff, 199u);
  EXPECT_EQ(board->read32(TCFG1) & 0xf, 4u);
  EXPECT_EQ(board->read32(TCON) & 0xf, 0x9u);
  uint64_t before = pwm().underflows(0);
  settle(ms(1050));
  EXPECT_EQ(pwm().underflows(0) - before, 10u);

  call("timer0_open_ms", {kIsr, 100, 0});  // TIMER_ONE_SHOT
  EXPECT_EQ(board->read32(TCNTB0), 1000u) << "one shot: the interrupt when the count reaches 0";
  EXPECT_EQ(board->read32(TCON) & 0xf, 0x1u);
  before = pwm().underflows(0);
  settle(ms(99));
  EXPECT_EQ(pwm().underflows(0) - before, 0u);
  settle(ms(2));
  EXPECT_EQ(pwm().underflows(0) - before, 1u);
  settle(seconds(1));
  EXPECT_EQ(pwm().underflows(0) - before, 1u) << "one shot only";
  EXPECT_EQ(pwm().count(0), 0u);
}

TEST_F(Timers, OpenMsBeyondTheCounterTakesTheLongestPeriod) {
  call("timer0_open_ms", {kIsr, 7000, 1});
  EXPECT_EQ(board->read32(TCNTB0), 0xffffu);
}

TEST_F(Timers, CloseStopsTimer0AndPutsTheDummyBack) {
  call("timer0_open_tick", {kIsr, 16000});
  call("timer0_close");
  EXPECT_EQ(board->read32(TCNTB0), 0u);
  EXPECT_EQ(board->read32(TCMPB0), 0u);
  EXPECT_EQ(board->read32(TCON) & 0xf, 0u);
  EXPECT_TRUE(board->read32(INTMSK) & (1u << 13));
  EXPECT_FALSE(board->read32(INTMSK) & (1u << 26)) << "global mask left open";
  EXPECT_EQ(board->read32(pISR_TIMER0), sym("isr_TIMER0_dummy"));
  EXPECT_EQ(board->read32(CLKCON) & 0x88, 0x88u) << "no clock switched off";
  uint64_t before = pwm().underflows(0);
  settle(ms(10));
  EXPECT_EQ(pwm().underflows(0), before);
}

}  // namespace
