// What CLKCON's gates do to the blocks behind them: with a block's own clock
// off its registers take no writes and hold their values; with the BDMA
// clock off the peripheral bus does not reach the blocks on it at all. Each
// case is reported once, naming the register.
#include <algorithm>
#include <string>

#include "board/leds.h"
#include "sim_test.h"

namespace {

using namespace simtest;

constexpr uint32_t CLKCON = 0x01d80004, kAllOn = 0x7ff8, kBridge = 1u << 7;

struct GateCase {
  const char* name;
  uint32_t reg;        // a plain read/write register of the block
  const char* reg_name;
  int own_bit;         // -1: no gate of its own
  bool behind_bridge;  // on the peripheral bus
  uint32_t first, second;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class ClockGates : public BoardTest, public ::testing::WithParamInterface<GateCase> {
 protected:
  size_t logged(const std::string& part) {
    return std::count_if(log_lines.begin(), log_lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

TEST_P(ClockGates, OwnClockOffHoldsAndBridgeOffCutsOff) {
  const GateCase& c = GetParam();
  boot();
  board->write32(CLKCON, kAllOn);
  board->write32(c.reg, c.first);
  ASSERT_EQ(board->read32(c.reg), c.first);
  if (c.own_bit >= 0) {
    board->write32(CLKCON, kAllOn & ~(1u << c.own_bit));
    board->write32(c.reg, c.second);
    board->write32(c.reg, c.second);
    EXPECT_EQ(board->read32(c.reg), c.first) << "write lost, value held";
    EXPECT_EQ(logged(std::string(c.reg_name) + " lost"), 1u) << "reported once";
  }
  board->write32(CLKCON, kAllOn & ~kBridge);
  if (c.behind_bridge) {
    EXPECT_EQ(board->read32(c.reg), 0u) << "not reached: reads 0";
    board->write32(c.reg, c.second);
    EXPECT_GE(logged("BDMA clock (CLKCON bit 7)"), 1u);
  } else {
    EXPECT_EQ(board->read32(c.reg), c.first) << "not on the peripheral bus";
  }
  board->write32(CLKCON, kAllOn);
  EXPECT_EQ(board->read32(c.reg), c.first) << "nothing written while cut off";
  board->write32(c.reg, c.second);
  EXPECT_EQ(board->read32(c.reg), c.second) << "clocks back: writes work";
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ClockGates,
    ::testing::Values(GateCase{"ports", 0x01d20010, "PCONC", 10, true, 0x5555, 0xaaaa},
                      GateCase{"timers", 0x01d50018, "TCNTB1", 3, true, 1234, 4321},
                      GateCase{"adc", 0x01d40004, "ADCPSR", 12, true, 0x13, 0x42},
                      GateCase{"watchdog", 0x01d30004, "WTDAT", -1, true, 0x1234, 0x4321},
                      GateCase{"lcd", 0x01f00010, "LCDSADDR3", 6, false, 0x50, 0x60}),
    [](const auto& info) { return std::string(info.param.name); });

// The LEDs on port B: with the port clock off (power_off(GPIO)) a driver
// call changes nothing on the pins; back on, the LEDs follow again.
class PortClock : public BoardTest {};

TEST_F(PortClock, PowerOffGpioFreezesTheLeds) {
  boot();
  call("leds_init");
  call("led_on", {1});
  sim::Leds& leds = board->peripherals().leds;
  ASSERT_TRUE(leds.lit(sim::Leds::kLeft));
  call("power_off", {10});
  call("led_off", {1});
  call("led_on", {2});
  EXPECT_TRUE(leds.lit(sim::Leds::kLeft)) << "the latch keeps driving";
  EXPECT_FALSE(leds.lit(sim::Leds::kRight));
  bool named = false;
  for (auto& l : log_lines) named |= l.find("PDATB lost") != std::string::npos;
  EXPECT_TRUE(named) << "the lost write names PDATB";
  call("power_on", {10});
  call("led_off", {1});
  EXPECT_FALSE(leds.lit(sim::Leds::kLeft));
}

// Input pins read through the port clock: stopped, PDAT keeps the level it
// last sampled.
TEST_F(PortClock, InputLevelsAreHeldWhileTheClockIsOff) {
  boot();
  constexpr uint32_t PCONC = 0x01d20010, PDATC = 0x01d20014, PUPC = 0x01d20018;
  board->write32(PCONC, 0);      // all inputs
  board->write32(PUPC, 0);       // pull-ups on
  sim::PinId pin{sim::Port::C, 5};
  board->pins().board_drive(pin, false);
  EXPECT_EQ(board->read32(PDATC) & (1u << 5), 0u);
  board->write32(CLKCON, kAllOn & ~(1u << 10));
  board->pins().board_drive(pin, true);
  EXPECT_EQ(board->read32(PDATC) & (1u << 5), 0u) << "held";
  board->write32(CLKCON, kAllOn);
  EXPECT_EQ(board->read32(PDATC) & (1u << 5), 1u << 5);
}

}  // namespace
