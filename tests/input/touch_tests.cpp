// Touch-screen driver running in the firmware against the touch panel, ADC
// and LCD models: coordinate conversion, the calibration dialogue, position
// reads under a time limit. Every time is virtual.
#include <string>
#include <utility>
#include <vector>

#include "board/touch_panel.h"
#include "chip/lcd_controller.h"
#include "sim_test.h"

namespace {

using namespace simtest;

constexpr uint32_t kScratch = 0x0c600000;  // unused SDRAM: x, y, ms
constexpr uint32_t kX = kScratch, kY = kScratch + 2, kMs = kScratch + 4;
constexpr uint32_t kIntmsk = 0x01e0000c, kClkcon = 0x01d80004, kPcone = 0x01d20028, kPdate = 0x01d2002c,
                   kPupe = 0x01d20030, kPcong = 0x01d20040, kExtint = 0x01d20050;
constexpr uint32_t kBitGlobal = 1u << 26, kBitTs = 1u << 23;
constexpr uint32_t kSlotTs = 0x0c7fff00 + 0x20 + 4 * 23;
constexpr uint8_t kTsOk = 1, kTsTimeout = 0xfe;

struct Calibration {
  uint16_t xmin, xmax, ymin, ymax;
};

// The driver's conversion, for choosing touch points with a known outcome.
std::pair<int, int> to_screen(const Calibration& c, int vx, int vy) {
  int x = vx < c.xmin ? 0 : vx >= c.xmax ? 319 : (vx - c.xmin) * 320 / (c.xmax - c.xmin);
  int y = vy < c.ymin ? 239 : vy >= c.ymax ? 0 : 239 - (vy - c.ymin) * 240 / (c.ymax - c.ymin);
  return {x, y};
}

class TouchDriver : public BoardTest {
 protected:
  void SetUp() override {
    boot();
    call("sys_init");
    call("timers_init");
  }
  sim::TouchPanel& panel() { return board->peripherals().touch_panel; }
  Picos now() { return board->now(); }
  static double in_ms(Picos p) { return static_cast<double>(p) / ms(1); }

  // The driver's file-local calibration values (internal C++ names).
  uint32_t cal_var(const std::string& name) { return sym("_ZL5" + name); }
  void set_calibration(const Calibration& c) {
    board->write16(cal_var("Vxmin"), c.xmin);
    board->write16(cal_var("Vxmax"), c.xmax);
    board->write16(cal_var("Vymin"), c.ymin);
    board->write16(cal_var("Vymax"), c.ymax);
  }
  // Calibration values the panel's map gives at the screen corners.
  Calibration panel_calibration() {
    return {panel().code_x(0), panel().code_x(319), panel().code_y(239), panel().code_y(0)};
  }
  // The panel wired as ts_init leaves it, without the dialogue: switches,
  // pen-down interrupt line, converter on, calibration from the panel's map.
  void ready_without_dialogue() {
    board->write32(kClkcon, board->read32(kClkcon) | 0x1480);
    board->write32(kPcone, (board->read32(kPcone) & ~0xff00u) | 0x5500);
    board->write32(kPupe, board->read32(kPupe) | 0xf0);
    board->write32(kPcong, board->read32(kPcong) | 0x30);
    board->write32(kExtint, (board->read32(kExtint) & ~0x700u) | 0x200);
    call("adc_init");
    board->write32(kPdate, 0xb0);
    call("ts_on");
    set_calibration(panel_calibration());
  }
  std::pair<int, int> expected_position(int px, int py) {
    return to_screen(panel_calibration(), panel().code_x(px), panel().code_y(py));
  }
  uint32_t timed(const std::string& fn, std::initializer_list<uint32_t> args, Picos& elapsed,
                 Picos limit = seconds(10)) {
    Picos t0 = board->now();
    uint32_t r = call(fn, args, limit);
    elapsed = board->now() - t0;
    return r;
  }
  void clear_outputs() {
    board->write16(kX, 0xffff);
    board->write16(kY, 0xffff);
    board->write16(kMs, 0xffff);
  }
};

TEST_F(TouchDriver, Sample2coordClampsAndInvertsY) {
  set_calibration({100, 900, 120, 880});
  struct Case {
    uint16_t vx, vy, x, y;
  } cases[] = {
      {99, 119, 0, 239},  {100, 120, 0, 239}, {101, 500, 0, 119},  {500, 879, 160, 0},
      {899, 880, 319, 0}, {900, 881, 319, 0}, {901, 1023, 319, 0}, {0, 0, 0, 239},
  };
  for (auto c : cases) {
    SCOPED_TRACE("Vx " + std::to_string(c.vx) + " Vy " + std::to_string(c.vy));
    clear_outputs();
    call("ts_sample2coord", {c.vx, c.vy, kX, kY});
    EXPECT_EQ(board->read16(kX), c.x);
    EXPECT_EQ(board->read16(kY), c.y);
  }
  // A reversed calibration maps everything to the edges, never dividing.
  set_calibration({600, 400, 700, 300});
  for (uint16_t v : {0, 399, 400, 500, 600, 601, 1023}) {
    SCOPED_TRACE(v);
    call("ts_sample2coord", {v, v, kX, kY});
    EXPECT_EQ(board->read16(kX), v < 600 ? 0u : 319u);
    EXPECT_EQ(board->read16(kY), v < 700 ? 239u : 0u);
  }
}

// --- the calibration dialogue ---------------------------------------------

struct Text {
  uint32_t x, y, color;
  std::string s;
  Picos at;
};

class Calibrating : public TouchDriver {
 protected:
  void SetUp() override {
    TouchDriver::SetUp();
    board->add_watch(sym("lcd_puts"), [this](uint32_t) {
      auto& cpu = board->cpu();
      texts.push_back({cpu.reg(0), cpu.reg(1), cpu.reg(2), read_string(cpu.reg(3)), board->now()});
    });
    board->add_watch(sym("ts_scan"), [this](uint32_t) { screens.push_back(board->peripherals().lcd.snapshot()); });
  }
  // Runs ts_init while the panel touches `points` in turn.
  void run_init(std::vector<std::pair<int, int>> points) {
    sim::TouchPanel::Calibration c;
    c.points.assign(points.begin(), points.end());
    panel().auto_calibrate(c);
    call("ts_init", {}, seconds(30));
  }
  size_t count(const std::string& s) {
    size_t n = 0;
    for (auto& t : texts) n += t.s == s;
    return n;
  }
  static bool black(const sim::PanelImage& img, int x, int y) { return img[y * 320 + x] == 0xf; }

  std::vector<Text> texts;
  std::vector<sim::PanelImage> screens;  // at every measurement
};

const std::vector<std::pair<int, int>> kCorners = {{0, 0}, {319, 239}};

TEST_F(Calibrating, OneRoundDrawsThePromptsMarksAndEndsBlankAndOff) {
  run_init({{0, 0}, {319, 239}, {160, 120}});
  const std::vector<std::tuple<int, int, std::string>> want = {
      {10, 200, "Calibrando la pantalla tactil..."},
      {10, 216, "Pulse la esquina superior izquierda:"},
      {304, 216, "OK"},
      {10, 216, "Pulse la esquina inferior derecha:     "},
      {288, 216, "OK"},
      {10, 216, "Pulse sobre la cruz:                  "},
      {178, 216, "OK"},
  };
  ASSERT_EQ(texts.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(texts[i].x, static_cast<uint32_t>(std::get<0>(want[i])));
    EXPECT_EQ(texts[i].y, static_cast<uint32_t>(std::get<1>(want[i])));
    EXPECT_EQ(texts[i].s, std::get<2>(want[i]));
    EXPECT_EQ(texts[i].color, 0xfu);
  }
  // Each "OK" stays 1 s before the next prompt.
  EXPECT_NEAR(in_ms(texts[3].at - texts[2].at), 1000, 10);
  EXPECT_NEAR(in_ms(texts[5].at - texts[4].at), 1000, 10);

  ASSERT_EQ(screens.size(), 3u);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      EXPECT_TRUE(black(screens[0], x, y)) << "top-left mark";
      EXPECT_FALSE(black(screens[1], x, y)) << "top-left mark erased";
      EXPECT_TRUE(black(screens[1], 316 + x, 236 + y)) << "bottom-right mark";
      EXPECT_FALSE(black(screens[2], 316 + x, 236 + y)) << "bottom-right mark erased";
    }
  for (int d = -5; d <= 5; ++d) {
    EXPECT_TRUE(black(screens[2], 160 + d, 120)) << "cross arm " << d;
    EXPECT_TRUE(black(screens[2], 160, 120 + d)) << "cross arm " << d;
  }
  EXPECT_FALSE(black(screens[2], 154, 120));
  EXPECT_FALSE(black(screens[2], 160, 126));

  // Calibration values from the corners; everything off on return.
  Calibration cal = panel_calibration();
  EXPECT_EQ(board->read16(cal_var("Vxmin")), cal.xmin);
  EXPECT_EQ(board->read16(cal_var("Vxmax")), cal.xmax);
  EXPECT_EQ(board->read16(cal_var("Vymin")), cal.ymin);
  EXPECT_EQ(board->read16(cal_var("Vymax")), cal.ymax);
  EXPECT_EQ(call("ts_status"), 0u);
  EXPECT_EQ(call("adc_status"), 0u);
  EXPECT_EQ(board->read32(kPdate) & 0xf0, 0xb0u);
  EXPECT_FALSE(board->peripherals().lcd.showing());
  uint32_t buffer = sym("lcd_buffer");
  uint32_t set = 0;
  for (uint32_t i = 0; i < 320 * 240 / 2; ++i) set += board->read8(buffer + i) != 0;
  EXPECT_EQ(set, 0u) << "frame buffer blank";
  EXPECT_EQ(panel().calibration_touches(), 3u);
}

// The default helper touches the corners the dialogue asks for, the glass's
// own, which the driver's arithmetic takes for the screen's edges: every
// column and row then reads as itself (touching pixels (1,1) and (318,238)
// instead read (54,37) as (53,36)).
TEST_F(Calibrating, DefaultHelperMakesEveryPixelReadAsItself) {
  panel().auto_calibrate();
  call("ts_init", {}, seconds(30));
  EXPECT_EQ(panel().calibration_touches(), 3u);
  int wrong_x = 0, wrong_y = 0;
  for (int x = 0; x < 320; ++x) {
    call("ts_sample2coord", {panel().code_x(x), panel().code_y(120), kX, kY});
    wrong_x += board->read16(kX) != x;
  }
  for (int y = 0; y < 240; ++y) {
    call("ts_sample2coord", {panel().code_x(160), panel().code_y(y), kX, kY});
    wrong_y += board->read16(kY) != y;
  }
  EXPECT_EQ(wrong_x, 0);
  EXPECT_EQ(wrong_y, 0);
  call("ts_sample2coord", {panel().code_x(54), panel().code_y(37), kX, kY});
  EXPECT_EQ(board->read16(kX), 54);
  EXPECT_EQ(board->read16(kY), 37);
}

TEST_F(Calibrating, CrossTestInsideTheWindowEndsTheDialogue) {
  Calibration cal = panel_calibration();
  for (auto [px, py] : std::vector<std::pair<int, int>>{{155, 115}, {165, 125}, {160, 120}}) {
    SCOPED_TRACE(std::to_string(px) + "," + std::to_string(py));
    ASSERT_EQ(to_screen(cal, panel().code_x(px), panel().code_y(py)), std::make_pair(px, py));
    texts.clear();
    run_init({kCorners[0], kCorners[1], {px, py}});
    EXPECT_EQ(count("Pulse la esquina superior izquierda:"), 1u);
    EXPECT_EQ(panel().calibration_touches(), 3u);
  }
}

// The front end's calibration touches come from --seed: one seed always
// gives the same touches, other seeds other ones, and the dialogue takes
// each in one round.
TEST_F(Calibrating, SeededTouchesFollowTheSeedAndEndTheDialogueInOneRound) {
  using Touches = sim::TouchPanel::Calibration;
  auto same = [](const Touches& a, const Touches& b) {
    return a.points == b.points && a.first_delay == b.first_delay && a.hold == b.hold && a.gap == b.gap;
  };
  const uint64_t seeds[] = {0, 1, 2, 3, 0x5eed5eed5eedull};
  for (uint64_t a : seeds) {
    EXPECT_TRUE(same(Touches::from_seed(a), Touches::from_seed(a))) << a;
    for (uint64_t b : seeds)
      if (a < b) EXPECT_FALSE(same(Touches::from_seed(a), Touches::from_seed(b))) << a << " and " << b;
  }
  for (uint64_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Touches t = Touches::from_seed(seed);
    EXPECT_EQ(t.points[0], Touches{}.points[0]);
    EXPECT_EQ(t.points[1], Touches{}.points[1]);
    texts.clear();
    panel().auto_calibrate(t);
    call("ts_init", {}, seconds(30));
    EXPECT_EQ(count("Pulse la esquina superior izquierda:"), 1u);
    EXPECT_EQ(panel().calibration_touches(), 3u);
  }
}

TEST_F(Calibrating, CrossTestOutsideTheWindowRepeatsFromTheFirstCorner) {
  Calibration cal = panel_calibration();
  for (auto [px, py] : std::vector<std::pair<int, int>>{{154, 120}, {166, 120}, {160, 114}, {160, 126}}) {
    SCOPED_TRACE(std::to_string(px) + "," + std::to_string(py));
    ASSERT_EQ(to_screen(cal, panel().code_x(px), panel().code_y(py)), std::make_pair(px, py));
    texts.clear();
    run_init({kCorners[0], kCorners[1], {px, py}, kCorners[0], kCorners[1], {160, 120}});
    EXPECT_EQ(count("Pulse la esquina superior izquierda:"), 2u);
    EXPECT_EQ(count("Calibrando la pantalla tactil..."), 2u);
    EXPECT_EQ(count("OK"), 6u) << "the cross's OK shows in the failed round too";
    EXPECT_EQ(panel().calibration_touches(), 6u);
  }
}

// --- position reads --------------------------------------------------------

class TouchReads : public TouchDriver {
 protected:
  void SetUp() override {
    TouchDriver::SetUp();
    ready_without_dialogue();
    clear_outputs();
  }
  void expect_position(int px, int py) {
    auto [x, y] = expected_position(px, py);
    EXPECT_EQ(board->read16(kX), x);
    EXPECT_EQ(board->read16(kY), y);
  }
};

TEST_F(TouchReads, TimeoutGetposOneMillisecondWithThePenDown) {
  panel().pen_down(200, 60, now());
  Picos t;
  EXPECT_EQ(timed("ts_timeout_getpos", {kX, kY, 1}, t), kTsTimeout);
  expect_position(200, 60);
  EXPECT_GE(t, ms(40)) << "debounce and two samplings";
  EXPECT_LT(in_ms(t), 45);
  EXPECT_TRUE(panel().pen_is_down()) << "no wait for the lift";
}

// The handler's read of a tap that lifts before the read has ended: the
// samples would be the floating plates' noise, so the read gives 0, 0 (no
// pen) rather than a made-up position; a tap that outlasts the read gives
// the touched pixel.
TEST_F(TouchReads, TimeoutGetposDropsAReadWhosePenLifted) {
  auto pad5 = expected_position(132, 59);
  for (int hold : {1, 5, 10, 19, 20, 21, 25, 30, 35, 40, 44, 45, 60}) {
    SCOPED_TRACE(std::to_string(hold) + " ms tap");
    clear_outputs();
    panel().tap(132, 59, now(), ms(hold));
    Picos t;
    EXPECT_EQ(timed("ts_timeout_getpos", {kX, kY, 1}, t), kTsTimeout);
    std::pair<int, int> got{board->read16(kX), board->read16(kY)};
    if (hold <= 41)
      EXPECT_EQ(got, std::make_pair(0, 0));
    else
      EXPECT_EQ(got, pad5);
    settle(ms(100));  // the pen is up again (models only: no firmware runs)
  }
}

// The blocking reads wait for a touch that lasts the whole read.
TEST_F(TouchReads, GetposSkipsATapThatLiftedDuringTheRead) {
  panel().tap(250, 200, now() + ms(5), ms(20));
  panel().tap(30, 40, now() + ms(100), ms(100));
  Picos t;
  timed("ts_getpos", {kX, kY}, t);
  expect_position(30, 40);
  EXPECT_NEAR(in_ms(t), 200, 1);
}

TEST_F(TouchReads, TimeoutGetposWithoutATouchGivesZeroAfterTheLimit) {
  Picos t;
  EXPECT_EQ(timed("ts_timeout_getpos", {kX, kY, 1000}, t), kTsTimeout);
  EXPECT_EQ(board->read16(kX), 0u);
  EXPECT_EQ(board->read16(kY), 0u);
  EXPECT_NEAR(in_ms(t), 1000, 2);
}

TEST_F(TouchReads, TimeoutGetposTapInsideTheLimit) {
  panel().tap(40, 200, now() + ms(100), ms(200));
  Picos t;
  EXPECT_EQ(timed("ts_timeout_getpos", {kX, kY, 1000}, t), kTsOk);
  expect_position(40, 200);
  EXPECT_NEAR(in_ms(t), 300, 1) << "right after the pen is seen up";
}

TEST_F(TouchReads, TimeoutGetposLimitsThatDoNotFitTheCounter) {
  panel().pen_down(100, 100, now());
  Picos t;
  EXPECT_EQ(timed("ts_timeout_getpos", {kX, kY, 0}, t), kTsTimeout);
  EXPECT_LT(in_ms(t), 1) << "0 ms: expired at once";
  EXPECT_EQ(board->read16(kX), 0u);
  EXPECT_EQ(board->read16(kY), 0u);
  panel().pen_up(now());
  // 7000 x 10 would wrap to 0.45 s; 32768 x 10 to 0. Clamped to 6553 ms.
  for (uint32_t limit : {7000u, 32768u}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(timed("ts_timeout_getpos", {kX, kY, limit}, t), kTsTimeout);
    EXPECT_NEAR(in_ms(t), 6553, 3);
  }
}

TEST_F(TouchReads, GetposAndGetpostime) {
  panel().tap(300, 20, now() + ms(50), ms(150));
  Picos t;
  timed("ts_getpos", {kX, kY}, t);
  expect_position(300, 20);
  EXPECT_NEAR(in_ms(t), 200, 1) << "no wait after the release";

  struct Case {
    Picos hold;
    uint16_t stored;
  } cases[] = {{ms(300) + us(500), 300}, {seconds(7), 6553}};
  for (auto c : cases) {
    SCOPED_TRACE(c.stored);
    clear_outputs();
    panel().tap(10, 230, now() + ms(10), c.hold);
    timed("ts_getpostime", {kX, kY, kMs}, t);
    expect_position(10, 230);
    EXPECT_EQ(board->read16(kMs), c.stored);
  }
}

TEST_F(TouchReads, WaitDownAndUp) {
  panel().tap(5, 5, now() + ms(30), ms(100));
  Picos t;
  timed("ts_wait_down", {}, t);
  EXPECT_NEAR(in_ms(t), 50, 1) << "pen down plus 20 ms";
  timed("ts_wait_up", {}, t);
  EXPECT_NEAR(in_ms(t), 80, 1) << "the pen still down: 20 ms, then up at 130 ms";
}

TEST_F(TouchReads, OpenAndCloseThePenInterrupt) {
  uint32_t handler = sym("ts_status");
  raise(23);
  call("ts_open", {handler});
  EXPECT_EQ(board->read32(kSlotTs), handler);
  EXPECT_EQ(board->intc().pending() & kBitTs, 0u);
  EXPECT_EQ(board->read32(kIntmsk) & (kBitGlobal | kBitTs), 0u);
  call("ts_close");
  EXPECT_EQ(board->read32(kIntmsk) & (kBitGlobal | kBitTs), kBitTs);
  EXPECT_EQ(board->read32(kSlotTs), sym("isr_TS_dummy"));
}

TEST_F(TouchReads, PenDownRequestsEint2) {
  uint64_t before = board->intc().requests(23);
  panel().pen_down(10, 10, now());
  board->scheduler().run_due();
  EXPECT_EQ(board->intc().requests(23), before + 1);
}

}  // namespace

namespace {

using namespace simtest;

// The start-up sequence with the panel's calibration helper: main calibrates
// and goes on to install the touch handler.
class StartUp : public BoardTest {};

TEST_F(StartUp, AutoCalibrationCompletesTheStartUpDialogue) {
  boot();
  board->peripherals().touch_panel.auto_calibrate();
  for (int i = 0; i < 40 && board->read32(kSlotTs) != sym("isr_touchpad"); ++i) advance(ms(500));
  EXPECT_EQ(board->read32(kSlotTs), sym("isr_touchpad"));
  EXPECT_EQ(board->peripherals().touch_panel.calibration_touches(), 3u);
  EXPECT_FALSE(board->fault().has_value());
}

}  // namespace
