// Board models of the input devices driven from the host, without firmware:
// keypad decoding and any-key line, ADC timing, sleep and clock gate, touch
// panel switches and voltages.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/keypad.h"
#include "board/touch_panel.h"
#include "chip/adc.h"
#include "chip/intc.h"
#include "machine/board.h"

namespace {

using sim::Picos;
using sim::ms;
using sim::us;

constexpr uint32_t kPconb = 0x01d20008, kPcone = 0x01d20028, kPdate = 0x01d2002c, kPcong = 0x01d20040,
                   kPupg = 0x01d20048, kExtint = 0x01d20050, kClkcon = 0x01d80004;
constexpr uint32_t kAdccon = 0x01d40000, kAdcpsr = 0x01d40004, kAdcdat = 0x01d40008;

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::BoardConfig c;
    c.log = [this](const std::string& l) { log_lines.push_back(l); };
    board = std::make_unique<sim::Board>(c);
  }
  // Moves virtual time to `t`, firing every event due on the way.
  void run_to(Picos t) {
    auto& s = board->scheduler();
    while (s.next_due() <= t) {
      s.advance_to(s.next_due());
      s.run_due();
    }
    s.advance_to(t);
    s.run_due();
  }
  void run_for(Picos d) { run_to(board->now() + d); }
  sim::Keypad& keypad() { return board->peripherals().keypad; }
  sim::TouchPanel& panel() { return board->peripherals().touch_panel; }
  sim::Adc& adc() { return board->peripherals().adc; }
  size_t log_count(const std::string& part) {
    size_t n = 0;
    for (auto& l : log_lines) n += l.find(part) != std::string::npos;
    return n;
  }

  std::unique_ptr<sim::Board> board;
  std::vector<std::string> log_lines;
};

// --- keypad ----------------------------------------------------------------

class KeypadModel : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    board->write32(kPconb, 0x100);  // PB8 = nGCS3
  }
  uint8_t rd(uint32_t off) { return board->read8(sim::Keypad::kBase + off); }
};

TEST_F(KeypadModel, EachLineAnswersOnlyOnItsAddressBit) {
  const uint32_t scan[4] = {0x1c, 0x1a, 0x16, 0x0e}, status[4] = {0xfd, 0xfb, 0xf7, 0xef};
  keypad().set_floating_nibble(0x0);
  for (int key = 0; key < 16; ++key) {
    SCOPED_TRACE("key " + std::to_string(key));
    keypad().press(key, board->now());
    int line = key / 4, bit = 3 - key % 4;
    uint8_t pressed = static_cast<uint8_t>(0xf & ~(1u << bit));
    for (int l = 0; l < 4; ++l) {
      uint8_t want = l == line ? pressed : 0xf;
      EXPECT_EQ(rd(scan[l]), want) << "scan offset, line " << l;
      EXPECT_EQ(rd(status[l]), want) << "status offset, line " << l;
    }
    keypad().release(key, board->now());
    EXPECT_EQ(rd(scan[line]), 0xf);
  }
}

TEST_F(KeypadModel, SeveralSelectedLinesCombineAndUpperNibbleFloats) {
  keypad().press(0x1, board->now());  // line 0 bit 2
  keypad().press(0xb, board->now());  // line 2 bit 0
  keypad().set_floating_nibble(0xa);
  EXPECT_EQ(rd(0x00), 0xa0 | 0xa) << "all lines selected: both keys pull their bits";
  EXPECT_EQ(rd(0x1c), 0xa0 | 0xb);
  EXPECT_EQ(rd(0x16), 0xa0 | 0xe);
  EXPECT_EQ(rd(0x1e), 0xa0 | 0xf) << "no line selected";
  EXPECT_EQ(board->read16(sim::Keypad::kBase + 0x1c), 0xababu)
      << "halfword: bytes 0x1c and 0x1d, both selecting line 0";
}

TEST_F(KeypadModel, WithoutChipSelectTheBusFloatsAndIsReportedOnce) {
  board->write32(kPconb, 0x000);  // PB8 back to an output
  keypad().press(0x0, board->now());
  EXPECT_EQ(rd(0x1c), 0xff);
  EXPECT_EQ(rd(0x1c), 0xff);
  EXPECT_EQ(log_count("nGCS3"), 1u);
  board->write32(kPconb, 0x100);
  EXPECT_EQ(rd(0x1c), 0xf7);
}

TEST_F(KeypadModel, RecordsEveryOffsetRead) {
  rd(0x1c);
  rd(0xef);
  EXPECT_EQ(keypad().reads(), (std::vector<uint32_t>{0x1c, 0xef}));
  keypad().clear_reads();
  EXPECT_TRUE(keypad().reads().empty());
}

TEST_F(KeypadModel, ReadLogStopsAtItsCapAndCountsTheRest) {
  const size_t extra = 3;
  for (size_t i = 0; i < sim::Keypad::kMaxReads + extra; ++i) rd(i % 2 ? 0xef : 0x1c);
  const auto& log = keypad().reads();
  ASSERT_EQ(log.size(), sim::Keypad::kMaxReads);
  EXPECT_EQ(log.front(), 0x1cu);
  EXPECT_EQ(log.back(), 0xefu) << "the log keeps the oldest reads, in order";
  EXPECT_EQ(keypad().dropped_reads(), extra);
  keypad().clear_reads();
  EXPECT_EQ(keypad().dropped_reads(), 0u);
  rd(0x1c);
  EXPECT_EQ(keypad().reads(), std::vector<uint32_t>{0x1c}) << "a clear makes room again";
}

TEST_F(KeypadModel, AnyKeyLineOnPg1FollowsScheduledKeys) {
  board->write32(kPcong, 0xc);   // PG1 = EINT1
  board->write32(kPupg, 0x0);    // pull-ups on
  board->write32(kExtint, 0x20); // EINT1 on the falling edge
  auto pg1 = [&] { return board->pins().board_level(sim::Keypad::kAnyKeyPin) ? 1u : 0u; };
  Picos t0 = board->now();
  keypad().tap(3, t0 + ms(10), ms(50));
  keypad().tap(7, t0 + ms(40), ms(50));
  EXPECT_EQ(pg1(), 1u);
  run_to(t0 + ms(10));
  EXPECT_EQ(pg1(), 0u);
  EXPECT_TRUE(keypad().key_down(3));
  EXPECT_EQ(board->intc().requests(24), 1u) << "EINT1 on the first key down";
  run_to(t0 + ms(59));
  EXPECT_EQ(keypad().keys_down(), (1u << 3) | (1u << 7));
  run_to(t0 + ms(60));
  EXPECT_EQ(pg1(), 0u) << "key 7 still down";
  run_to(t0 + ms(90));
  EXPECT_EQ(pg1(), 1u);
  EXPECT_EQ(keypad().keys_down(), 0u);
  EXPECT_EQ(board->intc().requests(24), 1u) << "the second key makes no new edge";
}

TEST_F(KeypadModel, BounceTogglesThenSettlesReproducibly) {
  auto record = [&](uint32_t seed) {
    SetUp();
    keypad().set_bounce(ms(5), seed);
    std::vector<Picos> edges;
    board->pins().on_board_change(sim::Keypad::kAnyKeyPin, [&](sim::PinId, bool) { edges.push_back(board->now()); });
    Picos t0 = board->now();
    for (int i = 0; i < 4; ++i) keypad().tap(5, t0 + ms(20) * i, ms(10));
    run_to(t0 + ms(100));
    EXPECT_FALSE(keypad().key_down(5));
    return edges;
  };
  auto a = record(7), b = record(7);
  EXPECT_EQ(a, b);
  EXPECT_GT(a.size(), 8u) << "some presses or releases bounce";
  EXPECT_EQ(a.size() % 2, 0u);
}

// --- ADC -------------------------------------------------------------------

class ScriptedInput : public sim::AnalogInput {
 public:
  std::vector<uint16_t> codes;
  size_t next = 0;
  uint16_t analog_code(int) override { return codes.empty() ? 0 : codes[next++ % codes.size()]; }
};

class AdcModel : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    adc().connect(3, &input);
    board->write32(kAdcpsr, 19);  // 8 MHz at load: 5 us converter clock, 80 us per conversion
  }
  uint32_t con() { return board->read32(kAdccon); }
  ScriptedInput input;
};

TEST_F(AdcModel, ResetAsleepAndConversionTimeFollowsPrescalerAndClock) {
  EXPECT_EQ(con(), 0x20u);
  // 8 MHz at load; prescaler 19: converter clock 8 MHz / 40 = 200 kHz (5 us).
  EXPECT_EQ(adc().conversion_time(), us(80));
  input.codes = {700};
  board->write32(kAdccon, 3 << 2);
  board->write32(kAdccon, (3 << 2) | 1);
  EXPECT_EQ(con() & 0x41, 0x01u) << "start pending";
  Picos t0 = board->now();
  run_to(t0 + us(5) - 1);
  EXPECT_EQ(con() & 1, 1u);
  run_to(t0 + us(5));
  EXPECT_EQ(con() & 0x41, 0x00u) << "started, not ended";
  run_to(t0 + us(85) - 1);
  EXPECT_EQ(con() & 0x40, 0u);
  run_to(t0 + us(85));
  EXPECT_EQ(con() & 0x40, 0x40u);
  EXPECT_EQ(board->read32(kAdcdat) & 0x3ff, 700u);
  EXPECT_EQ(adc().last_channel(), 3);
  EXPECT_EQ(board->intc().pending() & 1, 1u) << "INT_ADC requested";

  board->set_mclk(64000000);  // 64 MHz / 40 = 1.6 MHz: 10 us per conversion
  EXPECT_EQ(adc().conversion_time(), us(10));
}

TEST_F(AdcModel, SleepIgnoresStartsAndAbandonsAConversion) {
  board->write32(kAdccon, 0x20 | (3 << 2) | 1);
  run_for(ms(1));
  EXPECT_EQ(adc().conversions(), 0u);
  EXPECT_EQ(con() & 0x41, 0u);
  board->write32(kAdccon, (3 << 2) | 1);
  run_for(us(10));
  board->write32(kAdccon, 0x20 | (3 << 2));  // sleep mid-conversion
  run_for(ms(1));
  EXPECT_EQ(adc().conversions(), 0u);
  EXPECT_EQ(con() & 0x40, 0u);
}

TEST_F(AdcModel, GatedClockFreezesAndResumes) {
  input.codes = {321};
  board->write32(kAdccon, (3 << 2) | 1);
  run_for(us(20));
  board->write32(kClkcon, 0x7ff8 & ~(1u << 12));
  run_for(ms(5));
  EXPECT_EQ(con() & 0x40, 0u) << "no progress while the ADC clock is off";
  board->write32(kClkcon, 0x7ff8);
  run_for(us(65) - 1);
  EXPECT_EQ(con() & 0x40, 0u);
  run_for(1);
  EXPECT_EQ(con() & 0x40, 0x40u) << "the remaining 65 us after the clock returns";
  EXPECT_EQ(board->read32(kAdcdat) & 0x3ff, 321u);
}

TEST_F(AdcModel, ReadStartChainsConversionsAndUnconnectedChannelsReadZero) {
  input.codes = {10, 20, 30};
  board->write32(kAdccon, (3 << 2) | 2 | 1);
  run_for(us(100));
  EXPECT_EQ(board->read32(kAdcdat) & 0x3ff, 10u);  // starts the next
  run_for(us(100));
  EXPECT_EQ(board->read32(kAdcdat) & 0x3ff, 20u);
  EXPECT_EQ(adc().conversions(), 2u);
  board->write32(kAdccon, (5 << 2) | 1);
  run_for(us(100));
  EXPECT_EQ(board->read32(kAdcdat) & 0x3ff, 0u);
}

// The chip's register table: reset values, writable bits, read-only ADCDAT.
TEST(AdcRegisters, ResetValuesAndWriteMasks) {
  struct Case {
    const char* name;
    uint32_t addr, reset, write, reads_after;
  } cases[] = {
      // ADCCON: FLAG and ENABLE_START read 0 (asleep: the start is ignored).
      {"ADCCON", kAdccon, 0x20, 0xffffffff, 0x3e},
      {"ADCPSR", kAdcpsr, 0, 0xffffffff, 0xff},
      {"ADCDAT", kAdcdat, 0, 0x123, 0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    sim::BoardConfig config;
    config.log = [&](const std::string& l) { log.push_back(l); };
    sim::Board board(config);
    EXPECT_EQ(board.read32(c.addr), c.reset);
    board.write32(c.addr, c.write);
    EXPECT_EQ(board.read32(c.addr), c.reads_after);
    if (c.addr == kAdcdat) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(log[0].find("read-only ADCDAT"), std::string::npos) << log[0];
    }
  }
}

TEST_F(AdcModel, AdcdatUpperBitsAreUndefined) {
  input.codes = {0x155};
  std::set<uint32_t> upper;
  for (int i = 0; i < 4; ++i) {
    board->write32(kAdccon, (3 << 2) | 1);
    run_for(us(100));
    uint32_t v = board->read32(kAdcdat);
    EXPECT_EQ(v & 0x3ff, 0x155u);
    upper.insert(v & ~0x3ffu);
  }
  EXPECT_EQ(upper.size(), 4u) << "a new pattern with each conversion";
  EXPECT_FALSE(upper.count(0)) << "not zero";
}

// --- touch panel -----------------------------------------------------------

class PanelModel : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    board->write32(kPcone, 0x5500);  // PE4..PE7 outputs
    board->write32(kPcong, 0x30);    // PG2 = EINT2
    set_pattern(0xb0);
    board->write32(kAdcpsr, 19);
  }
  void set_pattern(uint32_t pdate) {
    board->write32(kPdate, pdate);
    run_for(0);
  }
  // A measurement pattern, then the time the sense line needs to settle.
  void measure(uint32_t pdate) {
    set_pattern(pdate);
    run_for(ms(5));
  }
  uint32_t pg2() { return board->pins().board_level(sim::TouchPanel::kPenDownPin) ? 1u : 0u; }
  uint32_t convert(int ch) {
    board->write32(kAdccon, static_cast<uint32_t>(ch) << 2 | 1);
    run_for(us(100));
    return board->read32(kAdcdat) & 0x3ff;
  }
};

TEST_F(PanelModel, IdlePatternShowsThePenOnPg2) {
  EXPECT_EQ(pg2(), 1u);
  panel().pen_down(100, 100, board->now() + ms(1));
  run_for(ms(1));
  EXPECT_EQ(pg2(), 0u);
  set_pattern(0x60);
  EXPECT_EQ(pg2(), 1u) << "measurement patterns disconnect the pen-down line";
  set_pattern(0xb0);
  EXPECT_EQ(pg2(), 0u);
  panel().pen_up(board->now());
  EXPECT_EQ(pg2(), 1u);
}

TEST_F(PanelModel, MeasurementsFollowTheDefaultMap) {
  struct Case { int x, y; uint32_t vx, vy; } cases[] = {
      {0, 0, 80, 910}, {319, 239, 940, 110}, {160, 120, 511, 508}, {1, 238, 83, 113},
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    panel().pen_down(c.x, c.y, board->now());
    measure(0x60);
    EXPECT_EQ(convert(1), c.vx);
    EXPECT_EQ(convert(0), 0u) << "Y line unused during the X measurement";
    measure(0x90);
    EXPECT_EQ(convert(0), c.vy);
    set_pattern(0xb0);
    panel().pen_up(board->now());
  }
  EXPECT_EQ(log_count("touch panel"), 0u);
}

// The sense line charges after each switch change: a conversion right after
// the switch reads low, one after ~4 time constants the settled code.
TEST_F(PanelModel, SenseLineSettlesAfterASwitchChange) {
  panel().pen_down(200, 60, board->now());
  const uint32_t vx = panel().code_x(200), vy = panel().code_y(60);
  struct Case {
    Picos after;
    double fraction;  // of the settled code, 1 - e^(-t / 0.5 ms)
  } cases[] = {{us(0), 0.0}, {us(500), 0.632}, {ms(1), 0.865}, {ms(2), 0.982}, {ms(5), 1.0}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.after / us(1)) + " us");
    set_pattern(0xb0);
    set_pattern(0x60);
    run_for(c.after);
    // The conversion samples 5 us (one converter clock) after its start.
    EXPECT_NEAR(double(convert(1)), vx * c.fraction, vx * 0.012 + 1);
    set_pattern(0x90);
    run_for(c.after);
    EXPECT_NEAR(double(convert(0)), vy * c.fraction, vy * 0.012 + 1);
  }
  // A pen that comes down during a measurement charges the line from then.
  set_pattern(0xb0);
  panel().pen_up(board->now());
  set_pattern(0x60);
  run_for(ms(10));
  panel().pen_down(200, 60, board->now());
  EXPECT_LT(convert(1), vx / 10);
}

TEST_F(PanelModel, MapAndNoiseAreConfigurable) {
  panel().set_map({100, 900, 880, 120});
  EXPECT_EQ(panel().code_x(0), 100);
  EXPECT_EQ(panel().code_x(319), 900);
  EXPECT_EQ(panel().code_y(0), 880);
  EXPECT_EQ(panel().code_y(239), 120);
  panel().set_noise(3, 42);
  panel().pen_down(160, 120, board->now());
  measure(0x60);
  uint32_t exact = panel().code_x(160);
  bool varied = false;
  for (int i = 0; i < 20; ++i) {
    uint32_t v = convert(1);
    EXPECT_LE(v, exact + 3);
    EXPECT_GE(v, exact - 3);
    varied |= v != exact;
  }
  EXPECT_TRUE(varied);
}

TEST_F(PanelModel, OtherPatternsFloatAndAreReportedOnce) {
  panel().pen_down(160, 120, board->now());
  set_pattern(0xf0);
  EXPECT_EQ(pg2(), 1u);
  std::vector<uint32_t> got;
  for (int i = 0; i < 4; ++i) got.push_back(convert(1));
  EXPECT_NE(got[0], got[1]);
  EXPECT_EQ(log_count("switch pattern PE7..PE4 = 1111"), 1u);
}

TEST_F(PanelModel, AutoCalibrationTouchesEachPointAfterItsMeasurement) {
  panel().auto_calibrate();
  Picos t0 = board->now();
  run_to(t0 + ms(299));
  EXPECT_FALSE(panel().pen_is_down());
  run_to(t0 + ms(300));
  ASSERT_TRUE(panel().pen_is_down());
  EXPECT_EQ(panel().pen_x(), 0) << "the glass's top-left corner";
  // The firmware measures: X, Y, back to idle; the pen lifts 60 ms later.
  run_for(ms(20));
  set_pattern(0x60);
  set_pattern(0x90);
  set_pattern(0xb0);
  run_for(ms(59));
  EXPECT_TRUE(panel().pen_is_down());
  run_for(ms(1));
  EXPECT_FALSE(panel().pen_is_down());
  run_for(ms(1300));
  ASSERT_TRUE(panel().pen_is_down());
  EXPECT_EQ(panel().pen_x(), 319) << "the glass's bottom-right corner";
  EXPECT_EQ(panel().pen_y(), 239);
  EXPECT_EQ(panel().calibration_touches(), 1u);
}

}  // namespace
