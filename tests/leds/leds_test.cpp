// LEDs driver against the board's LEDs on PB9/PB10: the module's state, the
// port bits it touches and what the LEDs really show.
#include "board/leds.h"
#include "sim_test.h"

namespace {

using simtest::BoardTest;

constexpr uint32_t PCONB = 0x01d20008, PDATB = 0x01d2000c, CLKCON = 0x01d80004;
constexpr uint32_t LEFT = 1, RIGHT = 2, BOTH = 3;

class Leds : public BoardTest {
 protected:
  void SetUp() override {
    boot();
    call("sys_init");
  }
  // The module's state in full: led_status with both bits returns it unshifted.
  uint8_t state() { return static_cast<uint8_t>(call("led_status", {3})); }
  const sim::Leds& model() { return board->peripherals().leds; }
  // PDATB apart from the LED bits, to check nothing else moves.
  uint32_t others() { return board->read32(PDATB) & ~0x600u; }
};

struct Step {
  const char* fn;
  uint32_t arg;
  uint8_t state;  // module state after the call
};

TEST_F(Leds, SequenceOfOperations) {
  const Step steps[] = {
      {"led_on", LEFT, 1},    {"led_on", RIGHT, 3},   {"led_off", LEFT, 2},  {"led_off", LEFT, 2},
      {"led_toggle", BOTH, 1}, {"led_toggle", BOTH, 2}, {"led_off", BOTH, 0}, {"led_on", BOTH, 3},
      {"led_toggle", RIGHT, 1}, {"led_toggle", RIGHT, 3}, {"led_off", RIGHT, 1},
  };
  board->write32(PDATB, 0x7ff & ~0x30u);  // L3 pins low: they must stay so
  const uint32_t rest = others();
  for (const Step& s : steps) {
    call(s.fn, {s.arg});
    SCOPED_TRACE(std::string(s.fn) + " " + std::to_string(s.arg));
    EXPECT_EQ(state(), s.state);
    EXPECT_EQ(model().mask(), s.state) << "what the LEDs show";
    EXPECT_EQ((board->read32(PDATB) >> 9) & 3, uint32_t(~s.state & 3)) << "active low";
    EXPECT_EQ(others(), rest);
  }
}

TEST_F(Leds, StatusIsZeroOrOnePerLed) {
  const struct {
    uint8_t state;
    uint32_t led, want;
  } cases[] = {{0, LEFT, 0}, {0, RIGHT, 0}, {1, LEFT, 1}, {1, RIGHT, 0}, {2, RIGHT, 1}, {2, LEFT, 0},
               {3, RIGHT, 1}, {3, LEFT, 1}, {3, BOTH, 3}, {2, BOTH, 2}, {1, BOTH, 1}};
  for (const auto& c : cases) {
    call("led_off", {BOTH});
    call("led_on", {c.state});
    EXPECT_EQ(call("led_status", {c.led}), c.want) << "state " << int(c.state) << " led " << c.led;
  }
}

TEST_F(Leds, MasksBeyondTheTwoLedsAreTrimmed) {
  const uint32_t rest = others();
  call("led_on", {0xff});
  EXPECT_EQ(state(), 3);
  EXPECT_EQ(others(), rest);
  call("led_toggle", {0xfc});
  EXPECT_EQ(state(), 3);
  EXPECT_EQ(others(), rest);
  call("led_off", {0x07});
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(others(), rest);
  EXPECT_EQ(model().mask(), 0);
}

TEST_F(Leds, InitMakesOutputsAndDarkensBoth) {
  board->write32(PCONB, 0x7ff);  // LED pins back to a bus function
  board->write32(CLKCON, 0);
  call("led_on", {BOTH});
  EXPECT_EQ(model().mask(), 0) << "pins not outputs: LEDs dark whatever PDATB says";
  call("leds_init");
  EXPECT_EQ(board->read32(PCONB), 0x7ffu & ~0x600u);
  EXPECT_EQ(board->read32(CLKCON), 0x480u);
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(model().mask(), 0);
  call("led_on", {RIGHT});
  EXPECT_TRUE(model().lit(sim::Leds::kRight));
  EXPECT_FALSE(model().lit(sim::Leds::kLeft));
}

TEST_F(Leds, HistoryRecordsChangesWithTimes) {
  size_t start = model().history().size();
  call("led_on", {LEFT});
  sim::Picos t1 = board->now();
  settle(simtest::ms(5));
  call("led_off", {LEFT});
  call("led_off", {LEFT});  // no change: no entry
  const auto& h = model().history();
  ASSERT_EQ(h.size(), start + 2);
  EXPECT_EQ(h[start].led, sim::Leds::kLeft);
  EXPECT_TRUE(h[start].lit);
  EXPECT_LE(h[start].at, t1);
  EXPECT_FALSE(h[start + 1].lit);
  EXPECT_GE(h[start + 1].at - h[start].at, simtest::ms(5));
}

TEST_F(Leds, LedsKeepTheirStateThroughCodecTraffic) {
  call("L3_init");
  call("led_on", {LEFT});
  size_t changes = model().history().size();
  call("L3_putByte", {0x14, 0});  // an address byte and a data byte on L3
  call("L3_putByte", {0xa5, 1});
  EXPECT_EQ(board->read32(PDATB) & 0x600, 0x400u) << "bit 9 still 0, bit 10 still 1";
  EXPECT_EQ(model().history().size(), changes) << "no flicker while the bus toggled";
  EXPECT_EQ(model().mask(), LEFT);
}

}  // namespace
