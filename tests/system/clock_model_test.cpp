// Clock and power model: master clock from PLLCON and CLKSLOW, CLKCON gates.
#include "chip/clock_power.h"
#include "sim_test.h"

namespace {

using simtest::BoardTest;

constexpr uint32_t PLLCON = 0x01d80000, CLKCON = 0x01d80004, CLKSLOW = 0x01d80008, LOCKTIME = 0x01d8000c;

class ClockModel : public BoardTest {
 protected:
  void SetUp() override { boot(); }
};

TEST_F(ClockModel, LoaderStateRunsFromTheCrystal) {
  EXPECT_EQ(board->mclk(), 8000000u);
  EXPECT_EQ(board->read32(CLKCON), 0x7ff8u);
  EXPECT_EQ(board->read32(PLLCON), 0x38080u);
  EXPECT_EQ(board->read32(CLKSLOW), 0x10u);
  EXPECT_EQ(board->read32(LOCKTIME), 0xfffu);
}

struct PllCase {
  uint32_t pllcon, hz;
};

TEST_F(ClockModel, PllFormula) {
  const PllCase cases[] = {{0x38021, 64000000}, {0x38080, 51200000}, {0x00060, 8000000},
                           {0x34031, 48000000}, {0x48032, 32000000}};
  for (const auto& c : cases) EXPECT_EQ(sim::ClockPower::pll_output(c.pllcon), c.hz) << std::hex << c.pllcon;
}

TEST_F(ClockModel, MasterClockFollowsTheFirmwareSequence) {
  std::vector<uint32_t> changes;
  board->on_mclk_change([&](uint32_t hz) { changes.push_back(hz); });
  board->write32(LOCKTIME, 0xfff);
  board->write32(PLLCON, 0x38021);
  EXPECT_EQ(board->mclk(), 8000000u) << "still in slow mode";
  board->write32(CLKSLOW, 8);  // slow mode off, PLL on
  EXPECT_EQ(board->mclk(), 64000000u);
  board->write32(CLKSLOW, 0x18);  // slow mode, divider 8
  EXPECT_EQ(board->mclk(), 500000u);
  board->write32(CLKSLOW, 8);
  board->write32(PLLCON, 0x38080);
  EXPECT_EQ(board->mclk(), 51200000u);
  EXPECT_EQ(changes, (std::vector<uint32_t>{64000000, 500000, 64000000, 51200000}));
}

TEST_F(ClockModel, ClkconGatesAndListeners) {
  auto& cp = board->peripherals().clock_power;
  std::vector<uint32_t> seen;
  cp.on_clkcon_change([&](uint32_t v) { seen.push_back(v); });
  EXPECT_TRUE(cp.clock_on(3));
  board->write32(CLKCON, 0x0480);
  EXPECT_FALSE(cp.clock_on(3));
  EXPECT_TRUE(cp.clock_on(7));
  EXPECT_TRUE(cp.clock_on(10));
  board->write32(CLKCON, 0x0480);  // no change: no call
  board->write32(CLKCON, 0xffffffff);
  EXPECT_EQ(board->read32(CLKCON), 0x7fffu);
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x480, 0x7fff}));
}

}  // namespace

namespace {

TEST_F(ClockModel, IdleAndStopHaltTheCpuAndStopIsReported) {
  const struct {
    const char* what;
    uint32_t clkcon;
    bool halts, reported;
  } cases[] = {{"IDLE", 0x7ffc, true, false},
               {"SL_IDLE (CLKCON 0x46)", 0x46, true, false},
               {"STOP", 0x7ff9, true, true},
               {"SL_IDLE alone is only the option bit", 0x7ffa, false, false}};
  for (const auto& c : cases) {
    boot();
    log_lines.clear();
    board->write32(CLKCON, c.clkcon);
    EXPECT_EQ(board->cpu().halted(), c.halts) << c.what;
    bool reported = false;
    for (const std::string& l : log_lines) reported |= l.find("CLKCON STOP") != std::string::npos;
    EXPECT_EQ(reported, c.reported) << c.what;
    EXPECT_EQ(board->read32(CLKCON), c.clkcon) << c.what << ": the bits stay set";
  }
}

}  // namespace
