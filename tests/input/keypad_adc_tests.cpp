// Keypad and ADC drivers running in the firmware against the board models;
// every time is virtual.
#include <string>
#include <vector>

#include "board/keypad.h"
#include "chip/adc.h"
#include "sim_test.h"

namespace {

using namespace simtest;

constexpr uint32_t kScratch = 0x0c600000;  // unused SDRAM for results
constexpr uint32_t kIntmsk = 0x01e0000c, kClkcon = 0x01d80004, kAdccon = 0x01d40000;
constexpr uint32_t kPconb = 0x01d20008, kPcong = 0x01d20040, kPupg = 0x01d20048, kExtint = 0x01d20050;
constexpr uint32_t kBitGlobal = 1u << 26, kBitKeypad = 1u << 24, kBitAdc = 1u << 0;
constexpr uint8_t kFailure = 0xff, kTimeout = 0xfe;

class InputDriverTest : public BoardTest {
 protected:
  void SetUp() override {
    boot();
    call("sys_init");
  }
  // Calls `fn` and returns its result; `elapsed` receives the virtual time
  // the call took.
  uint32_t timed(const std::string& fn, std::initializer_list<uint32_t> args, Picos& elapsed,
                 Picos limit = seconds(10)) {
    Picos t0 = board->now();
    uint32_t r = call(fn, args, limit);
    elapsed = board->now() - t0;
    return r;
  }
  static double in_ms(Picos p) { return static_cast<double>(p) / ms(1); }
};

// --- keypad ----------------------------------------------------------------

class KeypadDriver : public InputDriverTest {
 protected:
  void SetUp() override { fresh_board(); }
  void fresh_board() {
    InputDriverTest::SetUp();
    call("keypad_init");
    keypad().clear_reads();
  }
  sim::Keypad& keypad() { return board->peripherals().keypad; }
  Picos now() { return board->now(); }
};

TEST_F(KeypadDriver, InitConfiguresChipSelectAnyKeyLineAndFallingEdge) {
  board->write32(kExtint, 0x77777777);
  board->write32(kPupg, 0xff);
  call("keypad_init");
  EXPECT_EQ(board->read32(kPconb) & 0x100, 0x100u);
  EXPECT_EQ(board->read32(kPcong) & 0xc, 0xcu);
  EXPECT_EQ(board->read32(kPupg), 0xfdu);
  EXPECT_EQ(board->read32(kExtint), 0x77777727u) << "only the EINT1 field changes";
  EXPECT_EQ(board->read32(kClkcon) & (1u << 10), 1u << 10);
}

TEST_F(KeypadDriver, ScanReturnsTheLowestKeyReadingEachLineOnce) {
  struct Case {
    std::vector<int> keys;
    uint8_t nibble;
    uint8_t code;
    std::vector<uint32_t> offsets;
  } cases[] = {
      {{}, 0xf, kFailure, {0x1c, 0x1a, 0x16, 0x0e}},
      {{}, 0x0, kFailure, {0x1c, 0x1a, 0x16, 0x0e}},  // bytes 0x0f: no key
      {{0x1, 0x6}, 0xf, 0x1, {0x1c}},
      {{0x4, 0x7}, 0xf, 0x4, {0x1c, 0x1a}},
      {{0x0}, 0xf, 0x0, {0x1c}},                        // byte 0xf7
      {{0x3, 0x2}, 0x0, 0x2, {0x1c}},
      {{0xb, 0xe}, 0x5, 0xb, {0x1c, 0x1a, 0x16}},
      {{0xf}, 0xa, 0xf, {0x1c, 0x1a, 0x16, 0x0e}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("case with code " + std::to_string(c.code));
    keypad().set_floating_nibble(c.nibble);
    for (int k : c.keys) keypad().press(k, now());
    keypad().clear_reads();
    EXPECT_EQ(call("keypad_scan"), c.code);
    EXPECT_EQ(keypad().reads(), c.offsets);
    for (int k : c.keys) keypad().release(k, now());
  }
}

TEST_F(KeypadDriver, StatusReadsOnlyTheKeysLineAtItsOwnOffset) {
  const uint32_t offsets[4] = {0xfd, 0xfb, 0xf7, 0xef};
  for (int key = 0; key < 16; ++key) {
    SCOPED_TRACE("key " + std::to_string(key));
    keypad().press(key, now());
    keypad().clear_reads();
    EXPECT_EQ(call("keypad_status", {static_cast<uint32_t>(key)}), 1u);
    EXPECT_EQ(keypad().reads(), std::vector<uint32_t>{offsets[key / 4]});
    int neighbour = key ^ 1;  // same line, other bit
    EXPECT_EQ(call("keypad_status", {static_cast<uint32_t>(neighbour)}), 0u);
    keypad().release(key, now());
  }
  keypad().press(0x5, now());
  keypad().clear_reads();
  EXPECT_EQ(call("keypad_status", {0x10}), 0u);
  EXPECT_EQ(call("keypad_status", {0xff}), 0u);
  EXPECT_TRUE(keypad().reads().empty()) << "no read for a scancode above 15";
}

TEST_F(KeypadDriver, GetcharPressReleasedWithinTheDebounceFails) {
  keypad().tap(0x9, now() + ms(10), ms(20));
  Picos t;
  EXPECT_EQ(timed("keypad_getchar", {}, t), kFailure);
  // seen at 10 ms, scanned at 40 ms (already up), released at 30 ms: + 100 ms
  EXPECT_NEAR(in_ms(t), 140, 2);
}

TEST_F(KeypadDriver, GetcharKeyHeldAtTheCallIsReturnedAfterItsRelease) {
  keypad().press(0xc, now());
  keypad().release(0xc, now() + ms(300));
  Picos t;
  EXPECT_EQ(timed("keypad_getchar", {}, t), 0xcu);
  EXPECT_NEAR(in_ms(t), 400, 2);
}

TEST_F(KeypadDriver, GetcharDebouncesABouncingContact) {
  keypad().set_bounce(ms(8), 1234);
  uint64_t edges = board->intc().requests(24);
  keypad().tap(0x6, now() + ms(10), ms(200));
  Picos t;
  EXPECT_EQ(timed("keypad_getchar", {}, t), 0x6u);
  EXPECT_GT(board->intc().requests(24), edges + 1) << "the contact bounced";
  EXPECT_GE(in_ms(t), 310);
  EXPECT_LT(in_ms(t), 320);
}

TEST_F(KeypadDriver, GetchartimeStoresWholeMillisecondsAndSaturates) {
  struct Case {
    Picos hold;
    uint16_t stored;
    Picos limit;
  } cases[] = {
      {ms(500) + us(700), 500, seconds(2)},
      {ms(45) + us(500), 45, seconds(2)},
      {seconds(7), 6553, seconds(9)},
  };
  for (auto c : cases) {
    SCOPED_TRACE("hold " + std::to_string(c.hold / us(1)) + " us");
    board->write16(kScratch, 0xdead);
    keypad().tap(0x7, now() + ms(5), c.hold);
    Picos t;
    EXPECT_EQ(timed("keypad_getchartime", {kScratch}, t, c.limit), 0x7u);
    EXPECT_EQ(board->read16(kScratch), c.stored);
    EXPECT_NEAR(in_ms(t), in_ms(ms(5) + c.hold + ms(100)), 2) << "includes the 100 ms release wait";
  }
}

TEST_F(KeypadDriver, TimeoutGetcharOneBudgetForPressAndRelease) {
  Picos t;
  // No key: the limit.
  EXPECT_EQ(timed("keypad_timeout_getchar", {1000}, t), kTimeout);
  EXPECT_NEAR(in_ms(t), 1000, 2);

  // Pressed at 0.2 s, held 2 s: timeout at 1 s with the key still down.
  keypad().tap(0x2, now() + ms(200), seconds(2));
  EXPECT_EQ(timed("keypad_timeout_getchar", {1000}, t), kTimeout);
  EXPECT_NEAR(in_ms(t), 1000, 2) << "no release wait";
  EXPECT_TRUE(keypad().key_down(0x2));

  fresh_board();
  // Pressed and released inside the second: the code after the 100 ms wait.
  keypad().tap(0xa, now() + ms(200), ms(300));
  EXPECT_EQ(timed("keypad_timeout_getchar", {1000}, t), 0xau);
  EXPECT_NEAR(in_ms(t), 600, 2);
}

TEST_F(KeypadDriver, TimeoutGetcharLimitsThatDoNotFitTheCounter) {
  Picos t;
  EXPECT_EQ(timed("keypad_timeout_getchar", {0}, t), kTimeout);
  EXPECT_LT(in_ms(t), 1) << "0 ms: expired at once";
  // 7000 x 10 would wrap to 4464 (0.45 s); 32768 x 10 wraps to 0 (a start
  // that never begins). Both are clamped to 6553 ms.
  for (uint32_t limit : {7000u, 32768u, 65535u}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(timed("keypad_timeout_getchar", {limit}, t, seconds(8)), kTimeout);
    EXPECT_NEAR(in_ms(t), 6553, 3);
  }
}

TEST_F(KeypadDriver, WaitKeyupIgnoresOtherKeys) {
  keypad().tap(0x2, now() + ms(10), ms(50));
  keypad().tap(0x3, now() + ms(400), ms(50));
  Picos t;
  timed("keypad_wait_keyup", {0x3}, t);
  EXPECT_NEAR(in_ms(t), 550, 2) << "100 ms after key 3 is released";
  timed("keypad_wait_keyup", {16}, t);
  EXPECT_LT(in_ms(t), 1) << "no such key: returns at once";
}

TEST_F(KeypadDriver, WaitKeydownReturnsWhileTheKeyIsDown) {
  keypad().tap(0x4, now() + ms(10), ms(50));
  keypad().tap(0x5, now() + ms(300), ms(500));
  Picos t;
  timed("keypad_wait_keydown", {0x5}, t);
  EXPECT_NEAR(in_ms(t), 330, 2);
  EXPECT_TRUE(keypad().key_down(0x5));
  timed("keypad_wait_keydown", {0x20}, t);
  EXPECT_LT(in_ms(t), 1);
}

TEST_F(KeypadDriver, WaitAnyKey) {
  keypad().tap(0xe, now() + ms(10), ms(100));
  Picos t;
  timed("keypad_wait_any_keydown", {}, t);
  EXPECT_NEAR(in_ms(t), 40, 2);
  fresh_board();
  keypad().tap(0xe, now() + ms(10), ms(100));
  timed("keypad_wait_any_keyup", {}, t);
  EXPECT_NEAR(in_ms(t), 210, 2);
}

TEST_F(KeypadDriver, OpenAndCloseTheKeypadInterrupt) {
  uint32_t handler = sym("keypad_scan");
  raise(24);
  call("keypad_open", {handler});
  EXPECT_EQ(board->read32(0x0c7fff00 + 0x20 + 4 * 24), handler);
  EXPECT_EQ(board->intc().pending() & kBitKeypad, 0u) << "a pending request is cleared";
  EXPECT_EQ(board->read32(kIntmsk) & (kBitGlobal | kBitKeypad), 0u);
  call("keypad_close");
  EXPECT_EQ(board->read32(kIntmsk) & (kBitGlobal | kBitKeypad), kBitKeypad);
  EXPECT_EQ(board->read32(0x0c7fff00 + 0x20 + 4 * 24), sym("isr_KEYPAD_dummy"));
}

TEST_F(KeypadDriver, FirstKeyDownRequestsEint1) {
  keypad().press(0x1, now());
  keypad().press(0x2, now());
  board->scheduler().run_due();
  EXPECT_EQ(board->intc().requests(24), 1u);
}

// --- ADC -------------------------------------------------------------------

// Codes in turn, with the time of each conversion.
class ScriptedInput : public sim::AnalogInput {
 public:
  uint16_t analog_code(int) override {
    times.push_back(board->now());
    return codes.empty() ? 0 : codes[next++ % codes.size()];
  }
  sim::Board* board = nullptr;
  std::vector<uint16_t> codes;
  std::vector<Picos> times;
  size_t next = 0;
};

class AdcDriver : public InputDriverTest {
 protected:
  void SetUp() override {
    InputDriverTest::SetUp();
    call("timers_init");
    call("adc_init");
    input.board = board.get();
    board->peripherals().adc.connect(3, &input);
  }
  ScriptedInput input;
};

TEST_F(AdcDriver, InitLeavesTheConverterAsleepWithItsClockOff) {
  EXPECT_EQ(call("adc_status"), 0u);
  EXPECT_EQ(board->read32(kAdccon) & 0x20, 0x20u);
  EXPECT_EQ(board->read32(0x01d40004), 0x13u);
  EXPECT_FALSE(board->peripherals().clock_power.clock_on(12));
  call("adc_on");
  EXPECT_EQ(call("adc_status"), 1u);
  EXPECT_EQ(board->read32(kAdccon) & 0x20, 0u);
  EXPECT_TRUE(board->peripherals().clock_power.clock_on(12));
}

TEST_F(AdcDriver, SampleIsTheTruncatedAverageOfFive) {
  struct Case {
    std::vector<uint16_t> codes;
    uint32_t sample;
  } cases[] = {
      {{1023, 1023, 1023, 1023, 1023}, 1023},
      {{0, 0, 0, 0, 4}, 0},
      {{1, 1, 1, 1, 2}, 1},
      {{100, 200, 300, 400, 501}, 300},
  };
  call("adc_on");
  for (const auto& c : cases) {
    input.codes = c.codes;
    input.next = 0;
    EXPECT_EQ(call("adc_getSample", {3}), c.sample);
  }
  EXPECT_EQ(board->peripherals().adc.last_channel(), 3);
}

TEST_F(AdcDriver, EveryCallSettles10msBeforeItsConversions) {
  call("adc_on");
  input.codes = {500};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    input.times.clear();
    Picos t0 = board->now(), t;
    EXPECT_EQ(timed("adc_getSample", {3}, t), 500u);
    ASSERT_EQ(input.times.size(), 5u);
    EXPECT_GE(input.times[0] - t0, ms(10)) << "also when the channel is already selected";
    EXPECT_LT(in_ms(t), 10.5) << "five conversions of about 10 us each";
  }
}

TEST_F(AdcDriver, SampleClearsSleepAndMasksTheChannel) {
  call("adc_on");
  input.codes = {77};
  board->peripherals().adc.connect(1, &input);
  board->write32(kAdccon, board->read32(kAdccon) | 0x20);
  EXPECT_EQ(call("adc_getSample", {3}), 77u);
  EXPECT_EQ(board->read32(kAdccon) & 0x20, 0u) << "the whole register is written";
  EXPECT_EQ(call("adc_getSample", {9}), 77u) << "channel 9 is channel 1";
  EXPECT_EQ(board->peripherals().adc.last_channel(), 1);
  EXPECT_EQ(board->read32(kAdccon) & 0x3e, 1u << 2) << "sleep and start-by-read untouched";
}

TEST_F(AdcDriver, SampleWhileOffReturnsZeroAtOnce) {
  input.codes = {600};
  Picos t;
  EXPECT_EQ(timed("adc_getSample", {3}, t), 0u);
  EXPECT_LT(in_ms(t), 1);
  EXPECT_TRUE(input.times.empty());
}

// ADCDAT with its undefined upper bits set: the driver keeps bits 9..0.
class NoisyAdcDat : public sim::MmioDevice {
 public:
  const char* name() const override { return "ADC with upper bits"; }
  uint32_t read(uint32_t offset, unsigned) override {
    if (offset == 0) return 0x40 | (con & 0x3e);  // started at once, always ended
    if (offset == 8) return 0xfc00 | 0x155;
    return 0;
  }
  void write(uint32_t offset, uint32_t value, unsigned) override {
    if (offset == 0) con = value;
  }
  uint32_t con = 0;
};

TEST_F(AdcDriver, BitsAboveBit9NeverReachTheSum) {
  call("adc_on");
  NoisyAdcDat fake;
  board->attach(sim::Adc::kBase, 0x1000, &fake);
  EXPECT_EQ(call("adc_getSample", {3}), 0x155u);
}

TEST_F(AdcDriver, OpenAndCloseTheAdcInterrupt) {
  uint32_t handler = sym("adc_status");
  call("adc_open", {handler});
  EXPECT_EQ(board->read32(0x0c7fff00 + 0x20), handler);
  EXPECT_EQ(board->read32(kIntmsk) & (kBitGlobal | kBitAdc), 0u);
  call("adc_close");
  EXPECT_EQ(board->read32(kIntmsk) & (kBitGlobal | kBitAdc), kBitAdc);
  EXPECT_EQ(board->read32(0x0c7fff00 + 0x20), sym("isr_ADC_dummy"));
}

}  // namespace
