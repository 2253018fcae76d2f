// Watchdog model: running from reset, so a firmware that does not stop it
// is reset; sys_init stops it; counting and reload as programmed.
#include "chip/watchdog.h"
#include "sim_test.h"

namespace {

using simtest::BoardTest;
using simtest::ms;
using simtest::seconds;

constexpr uint32_t WTCON = 0x01d30000, WTDAT = 0x01d30004, WTCNT = 0x01d30008;
constexpr uint32_t INTPND = 0x01e00004;

class Watchdog : public BoardTest {};

TEST_F(Watchdog, ResetsAFirmwareThatLeavesItRunning) {
  boot();
  EXPECT_EQ(board->read32(WTCON), 0x8021u);
  EXPECT_EQ(board->read32(WTCNT), 0x8000u);
  // The CPU waits for console input that never comes (UART0 not even set up).
  auto r = board->call("uart0_getchar", {}, seconds(20));
  EXPECT_FALSE(r.has_value());
  ASSERT_TRUE(board->fault());
  EXPECT_EQ(board->fault()->kind, "watchdog reset");
  // 0x8000 ticks of 8 MHz / 129 / 16.
  EXPECT_NEAR(double(board->now()) / 1e12, 0x8000 * 129.0 * 16 / 8e6, 1e-3);
}

TEST_F(Watchdog, SysInitStopsIt) {
  boot();
  call("sys_init");
  EXPECT_EQ(board->read32(WTCON), 0u);
  auto r = board->call("uart0_getchar", {}, seconds(12));
  EXPECT_FALSE(r.has_value());
  EXPECT_FALSE(board->fault()) << board->fault()->message;
}

TEST_F(Watchdog, CountsDownAndReloadsWithInterrupt) {
  boot();
  // Interrupt mode, no reset: prescaler 7, division 16 -> 8 MHz / 128 = 62.5 kHz.
  board->write32(WTCON, 0);
  board->write32(WTDAT, 625);
  board->write32(WTCNT, 1250);
  board->write32(WTCON, (7u << 8) | (1u << 5) | (1u << 2));
  settle(ms(10));
  EXPECT_EQ(board->read32(WTCNT), 625u);
  EXPECT_FALSE(board->read32(INTPND) & (1u << 15));
  settle(ms(10));
  EXPECT_TRUE(board->read32(INTPND) & (1u << 15));
  EXPECT_EQ(board->read32(WTCNT), 625u) << "reloaded from WTDAT";
  settle(ms(30));
  EXPECT_EQ(board->peripherals().watchdog.expirations(), 4u);
  EXPECT_FALSE(board->fault());
  board->write32(WTCON, 0);  // stopped: the count holds
  uint32_t held = board->read32(WTCNT);
  settle(ms(30));
  EXPECT_EQ(board->read32(WTCNT), held);
}

}  // namespace
