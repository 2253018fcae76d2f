// PWM timer model on its registers: counts from virtual time, manual update,
// auto-reload, the stop at 0, the clock gate and the master clock.
#include "chip/pwm_timer.h"

#include <string>
#include <vector>

#include "sim_test.h"

namespace {

using simtest::BoardTest;
using simtest::ms;
using simtest::seconds;
using simtest::us;

constexpr uint32_t kT = 0x01d50000;
constexpr uint32_t TCFG0 = kT, TCFG1 = kT + 4, TCON = kT + 8;
constexpr uint32_t TCNTB1 = kT + 0x18, TCNTO1 = kT + 0x20, TCNTB5 = kT + 0x48, TCNTO5 = kT + 0x4c;
constexpr uint32_t CLKCON = 0x01d80004, INTPND = 0x01e00004, I_ISPC = 0x01e00024;

class PwmModel : public BoardTest {
 protected:
  void SetUp() override {
    boot();  // 8 MHz
    board->write32(TCFG0, 7);   // prescaler 0: /8
    board->write32(TCFG1, 0);   // /2: 500 kHz, 2 us per tick
    board->write32(TCNTB1, 1000);
  }
  sim::PwmTimers& pwm() { return board->peripherals().timers; }
};

TEST_F(PwmModel, ManualUpdateHoldsThenStartCounts) {
  board->write32(TCON, 0x200);  // timer 1 manual update
  EXPECT_EQ(board->read32(TCNTO1), 1000u);
  settle(ms(1));
  EXPECT_EQ(board->read32(TCNTO1), 1000u) << "held while not started";
  board->write32(TCON, 0x100);  // start
  settle(us(200));
  EXPECT_EQ(board->read32(TCNTO1), 900u);
  settle(us(1));
  EXPECT_EQ(board->read32(TCNTO1), 900u) << "between ticks";
  settle(us(1));
  EXPECT_EQ(board->read32(TCNTO1), 899u);
}

TEST_F(PwmModel, WithoutReloadStopsAtZeroWithOneRequest) {
  board->write32(I_ISPC, 0x3ffffff);
  board->write32(TCON, 0x200);
  board->write32(TCON, 0x100);
  settle(us(1998));
  EXPECT_EQ(board->read32(TCNTO1), 1u);
  EXPECT_FALSE(board->read32(INTPND) & (1u << 12));
  settle(us(2));
  EXPECT_EQ(board->read32(TCNTO1), 0u);
  EXPECT_TRUE(board->read32(INTPND) & (1u << 12));
  board->write32(I_ISPC, 1u << 12);
  settle(ms(10));
  EXPECT_EQ(board->read32(TCNTO1), 0u);
  EXPECT_EQ(pwm().underflows(1), 1u);
  EXPECT_FALSE(board->read32(INTPND) & (1u << 12));
}

// The count reaches 0 after TCNTB1 ticks (the interrupt), stays at 0 for
// one more tick while the latched TCNTB1 is loaded: a period of TCNTB1 + 1.
TEST_F(PwmModel, AutoReloadPeriodIsTheBufferPlusOne) {
  board->write32(TCON, 0xa00);
  board->write32(TCON, 0x900);
  settle(us(1998));
  EXPECT_EQ(pwm().underflows(1), 0u);
  settle(us(2));
  EXPECT_EQ(pwm().underflows(1), 1u) << "first interrupt after TCNTB1 ticks";
  EXPECT_EQ(board->read32(TCNTO1), 0u) << "the reload tick";
  settle(us(2));
  EXPECT_EQ(board->read32(TCNTO1), 1000u);
  settle(us(1998));
  EXPECT_EQ(pwm().underflows(1), 1u);
  settle(us(2));
  EXPECT_EQ(pwm().underflows(1), 2u) << "then every 1001 ticks";
  board->write32(TCNTB1, 500);  // latched at the next time the count reaches 0
  settle(us(2002));
  EXPECT_EQ(pwm().underflows(1), 3u);
  settle(us(1002));
  EXPECT_EQ(pwm().underflows(1), 4u) << "501 ticks with the new buffer";
  // 1 s: a rate of 500 kHz / 1001 would be 499.5; 500 kHz / 501 is 998.
  uint64_t before = pwm().underflows(1);
  settle(seconds(1));
  EXPECT_EQ(pwm().underflows(1) - before, 998u);
}

// Each period is timed with the clock settings in force when it starts: a
// prescaler changed at an underflow gives the new period, and changed back
// the old one again.
TEST_F(PwmModel, EachPeriodFollowsTheClockSettingsInForce) {
  board->write32(TCON, 0xa00);
  board->write32(TCON, 0x900);
  settle(us(2000));
  ASSERT_EQ(pwm().underflows(1), 1u);
  board->write32(TCFG0, 3);  // /4: 1 us per tick
  settle(us(1000));
  EXPECT_EQ(pwm().underflows(1), 1u);
  settle(us(1));
  EXPECT_EQ(pwm().underflows(1), 2u) << "1001 ticks of 1 us";
  board->write32(TCFG0, 7);  // 2 us per tick again
  settle(us(2001));
  EXPECT_EQ(pwm().underflows(1), 2u);
  settle(us(1));
  EXPECT_EQ(pwm().underflows(1), 3u) << "1001 ticks of 2 us";
  settle(us(2002));
  EXPECT_EQ(pwm().underflows(1), 4u);
}

TEST_F(PwmModel, ReloadOfZeroInterruptsOnEveryTick) {
  board->write32(TCNTB1, 0);
  board->write32(TCON, 0xa00);
  board->write32(TCON, 0x900);
  settle(us(20));
  EXPECT_EQ(pwm().underflows(1), 10u);
  size_t n = 0;
  for (auto& l : log_lines) n += l.find("TCNTB1 = 0x0") != std::string::npos;
  EXPECT_EQ(n, 1u) << "reported once";
}

TEST_F(PwmModel, StartAtZeroWithReloadLoadsOnTheFirstTick) {
  board->write32(TCNTB1, 0);
  board->write32(TCON, 0x200);   // count 0
  board->write32(TCNTB1, 100);
  board->write32(TCON, 0x900);   // start, auto-reload
  settle(us(2));
  EXPECT_EQ(board->read32(TCNTO1), 100u);
  EXPECT_EQ(pwm().underflows(1), 0u);
  settle(us(200));
  EXPECT_EQ(pwm().underflows(1), 1u);
}

TEST_F(PwmModel, ClockGateFreezesTheCount) {
  board->write32(TCON, 0x200);
  board->write32(TCON, 0x100);
  settle(us(100));
  board->write32(CLKCON, 0x7ff0);  // timers' clock off
  uint32_t frozen = board->read32(TCNTO1);
  EXPECT_EQ(frozen, 950u);
  settle(ms(5));
  EXPECT_EQ(board->read32(TCNTO1), frozen);
  board->write32(CLKCON, 0x7ff8);
  settle(us(100));
  EXPECT_EQ(board->read32(TCNTO1), 900u);
}

TEST_F(PwmModel, MasterClockChangeAppliesFromThen) {
  board->write32(TCON, 0x200);
  board->write32(TCON, 0x100);
  settle(us(100));  // 50 ticks at 8 MHz
  board->write32(0x01d80000, 0x38021);
  board->write32(0x01d80008, 8);  // 64 MHz: 8 ticks per microsecond... 16 MHz /8/2 = 4 MHz
  settle(us(100));
  EXPECT_EQ(board->read32(TCNTO1), 1000u - 50 - 400);
}

TEST_F(PwmModel, Timer5FieldsAndPrescaler2) {
  board->write32(TCFG0, 3u << 16);       // prescaler 2: /4
  board->write32(TCFG1, 1u << 20);       // timer 5 /4: 500 kHz
  board->write32(TCNTB5, 100);
  board->write32(TCON, 0x6u << 24);      // manual update + auto-reload (bit 26)
  board->write32(TCON, 0x5u << 24);      // start + auto-reload
  settle(us(200 + 202 * 9));  // first after 100 ticks, then every 101
  EXPECT_EQ(pwm().underflows(5), 10u);
  settle(us(2));
  EXPECT_EQ(board->read32(TCNTO5), 100u);
}

}  // namespace

namespace {

// The chip's register table for the PWM timers on a fresh board: reset
// values, the bits each register keeps, read-only TCNTOn, and the settings
// stored without effect here that are reported.
struct PwmRegisterCase {
  const char* name;
  uint32_t addr, reset, write, reads_after;
  const char* reported;
};

void PrintTo(const PwmRegisterCase& c, std::ostream* os) { *os << c.name; }

class PwmRegisters : public ::testing::TestWithParam<PwmRegisterCase> {};

TEST_P(PwmRegisters, ResetWriteMaskAndReport) {
  const PwmRegisterCase& c = GetParam();
  std::vector<std::string> log;
  sim::BoardConfig config;
  config.log = [&](const std::string& l) { log.push_back(l); };
  sim::Board board(config);
  EXPECT_EQ(board.read32(c.addr), c.reset);
  board.write32(c.addr, c.write);
  EXPECT_EQ(board.read32(c.addr), c.reads_after) << std::hex << "after writing 0x" << c.write;
  size_t n = 0;
  for (auto& l : log) n += c.reported && l.find(c.reported) != std::string::npos;
  EXPECT_EQ(n, c.reported ? 1u : 0u) << (log.empty() ? "" : log.back());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PwmRegisters,
    ::testing::Values(PwmRegisterCase{"TCFG0", kT, 0, 0x00ffffff, 0x00ffffff, nullptr},
                      PwmRegisterCase{"TCFG0_dead_zone", kT, 0, 0x05000000, 0x05000000, "TCFG0 = 0x5000000"},
                      PwmRegisterCase{"TCFG1", kT + 4, 0, 0x00ffffff, 0x00ffffff, nullptr},
                      PwmRegisterCase{"TCFG1_dma", kT + 4, 0, 0xffffffff, 0x0fffffff, "selects a DMA request"},
                      PwmRegisterCase{"TCON", kT + 8, 0, 0x060aaa0a, 0x060aaa0a, nullptr},
                      PwmRegisterCase{"TCON_inverter", kT + 8, 0, 0xffffffff, 0x07ffff1f, "output inverter"},
                      PwmRegisterCase{"TCNTB0", kT + 0x0c, 0, 0xffffffff, 0xffff, nullptr},
                      PwmRegisterCase{"TCMPB0", kT + 0x10, 0, 0x12345, 0x2345, "TCMPB0 = 0x12345"},
                      PwmRegisterCase{"TCNTO0_read_only", kT + 0x14, 0, 0x1234, 0, "TCNTO0 = 0x1234"},
                      PwmRegisterCase{"TCNTB5", kT + 0x48, 0, 0xffffffff, 0xffff, nullptr},
                      PwmRegisterCase{"TCNTO5_read_only", kT + 0x4c, 0, 7, 0, "TCNTO5 = 0x7"},
                      PwmRegisterCase{"reserved_0x50", kT + 0x50, 0, 9, 0, "write of 0x9 to reserved offset 0x50"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
