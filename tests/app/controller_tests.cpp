// The controller loop running on the firmware: codes acted on per screen,
// touches turned into pad codes by the strict hit test, the menu row kept,
// and a key that arrives while a code is being handled.
#include "app_fixture.h"
#include "board/keypad.h"
#include "board/uda1341ts.h"

namespace {

using namespace apptest;


// Boots without the touch calibration: system, timers and keypad, codec,
// the keypad handler, a screen, and then the loop itself in supervisor mode
// with interrupts on (as main leaves it).
class Controller : public AppTest {
 protected:
  void SetUp() override {
    boot_app();
    call("sys_init", {}, seconds(5));
    call("keypad_init", {}, seconds(5));
    call("uda1341ts_init", {}, seconds(5));
    call("keypad_open", {sym("isr_keypad")});
    loop = function_range("controller_loop");
  }

  void start_loop(const std::string& screen) {
    call("screen_set", {sym(screen)}, seconds(10));
    codec().clear_bytes();
    board->cpu().set_reg(13, sim::kSvcStack);
    board->cpu().set_pc(loop.first);
  }
  sim::Uda1341ts& codec() { return board->peripherals().codec; }

  // The loop is idle: in its own body (not in a handler's callee), with no
  // code and no touch pending.
  bool idle() {
    uint32_t pc = board->cpu().pc();
    return pc >= loop.first && pc < loop.second && read8("key") == 0xff && read16("x") == 321;
  }
  // Runs the loop until it has been idle at two checks 1 ms apart, or fails
  // after `limit`.
  void settle(Picos limit = seconds(3)) {
    Picos end = board->now() + limit;
    bool was_idle = false;
    while (board->now() < end) {
      advance(ms(1));
      ASSERT_FALSE(board->fault()) << board->fault()->message;
      bool now_idle = idle();
      if (was_idle && now_idle) return;
      was_idle = now_idle;
    }
    FAIL() << "the loop did not settle";
  }
  void code(int c) {
    write8("key", static_cast<uint8_t>(c));
    settle();
  }
  // A pixel that the refresher of `screen` repaints, marked beforehand.
  static std::pair<int, int> redraw_probe(const std::string& screen) {
    if (screen == "zorvel_screen") return {54, 37};
    if (screen == "config_screen") return {60, 70};
    if (screen == "volume_screen" || screen == "equalizer_screen") return {25, 155};
    return {-1, -1};
  }

  // What isr_touchpad leaves after a read.
  void write16_xy(int x, int y) {
    board->write16(sym("y"), uint16_t(y));
    board->write16(sym("x"), uint16_t(x));
  }
  uint32_t track(int k) { return sym("tracks") + TRACK_SIZE * k; }
  uint8_t on(int k) { return board->read8(track(k) + TRACK_ON); }
  uint8_t playing(int k) { return board->read8(track(k) + TRACK_PLAYING); }
  uint32_t caddr(int k) { return board->read32(track(k) + TRACK_CADDR); }
  uint32_t saddr(int k) { return board->read32(track(k)); }
  void set_track(int k, uint8_t on_, uint8_t playing_, uint32_t caddr_) {
    board->write8(track(k) + TRACK_ON, on_);
    board->write8(track(k) + TRACK_PLAYING, playing_);
    board->write32(track(k) + TRACK_CADDR, caddr_);
  }
  std::string current() {
    uint32_t a = read32("current_screen");
    for (const char* s : {"zorvel_screen", "config_screen", "volume_screen", "equalizer_screen", "about_screen",
                          "splash_screen"})
      if (sym(s) == a) return s;
    return "?";
  }

  std::pair<uint32_t, uint32_t> loop;
};

// One code on one screen: the state before, and what must follow.
struct ActionCase {
  const char* what;
  const char* screen;
  int code;
  // before
  int volume = 45, balance = 0, row = 0;
  int track = -1;                 // a track to prepare ...
  uint8_t on = 0, playing = 0;    // ... in this state
  int caddr_frames = 0;           //     at this frame of its region
  // after
  const char* then = nullptr;     // screen after (nullptr: unchanged)
  int volume_after = -1, balance_after = 99, row_after = -1;
  int on_after = -1, playing_after = -1, caddr_frames_after = -1;
  bool setvol = false;            // the codec receives the volume
};

class ControllerActions : public Controller, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ControllerActions, ActsOnTheCodeThenRedraws) {
  const ActionCase& c = GetParam();
  write8("volume", uint8_t(c.volume));
  write8("balance", uint8_t(int8_t(c.balance)));
  write8("selected_config", uint8_t(c.row));
  uint32_t untouched_caddr = 0;
  if (c.track >= 0) {
    untouched_caddr = saddr(c.track) + 4 * c.caddr_frames;
    set_track(c.track, c.on, c.playing, untouched_caddr);
  }
  start_loop(c.screen);
  std::string after = c.then ? c.then : c.screen;
  auto [px, py] = redraw_probe(after);
  if (px >= 0) set_pixel(px, py, 7);
  code(c.code);
  EXPECT_EQ(read8("key"), 0xff) << "code taken";
  EXPECT_EQ(current(), after);
  if (px >= 0) EXPECT_NE(pixel(px, py), 7) << "the screen is redrawn";
  EXPECT_EQ(read8("volume"), c.volume_after >= 0 ? c.volume_after : c.volume);
  EXPECT_EQ(int8_t(read8("balance")), c.balance_after != 99 ? c.balance_after : c.balance);
  EXPECT_EQ(read8("selected_config"), c.row_after >= 0 ? c.row_after : c.row);
  if (c.track >= 0) {
    EXPECT_EQ(on(c.track), c.on_after >= 0 ? c.on_after : c.on);
    EXPECT_EQ(playing(c.track), c.playing_after >= 0 ? c.playing_after : c.playing);
    EXPECT_EQ(caddr(c.track),
              c.caddr_frames_after >= 0 ? saddr(c.track) + 4 * c.caddr_frames_after : untouched_caddr);
  }
  if (c.setvol) {
    int v = read8("volume");
    EXPECT_EQ(codec().state().volume, 63 - v) << "attenuation for volume " << v;
    EXPECT_FALSE(codec().bytes().empty());
  } else {
    EXPECT_TRUE(codec().bytes().empty()) << "no codec traffic";
  }
}

ActionCase A(const char* what, const char* screen, int code) {
  ActionCase c;
  c.what = what;
  c.screen = screen;
  c.code = code;
  return c;
}
template <typename F>
ActionCase with(ActionCase c, F f) {
  f(c);
  return c;
}

const ActionCase kActions[] = {
    // Main screen
    with(A("0 starts one-shot 0", "zorvel_screen", 0), [](auto& c) { c.track = 0, c.on_after = 1, c.playing_after = 1, c.caddr_frames_after = 0; }),
    with(A("1 restarts a sounding one-shot", "zorvel_screen", 1),
         [](auto& c) { c.track = 1, c.on = 1, c.playing = 1, c.caddr_frames = 500, c.caddr_frames_after = 0; }),
    with(A("2 starts the empty track 2", "zorvel_screen", 2), [](auto& c) { c.track = 2, c.on_after = 1, c.playing_after = 1, c.caddr_frames_after = 0; }),
    with(A("3 opens the menu on row 0", "zorvel_screen", 3), [](auto& c) { c.row = 2, c.then = "config_screen", c.row_after = 0; }),
    with(A("5 switches loop 5 on, waiting", "zorvel_screen", 5), [](auto& c) { c.track = 5, c.on_after = 1; }),
    with(A("5 switches a sounding loop off, frozen", "zorvel_screen", 5),
         [](auto& c) { c.track = 5, c.on = 1, c.playing = 1, c.caddr_frames = 77, c.on_after = 0; }),
    with(A("15 switches a frozen loop back on", "zorvel_screen", 15),
         [](auto& c) { c.track = 15, c.on = 0, c.playing = 1, c.caddr_frames = 9, c.on_after = 1; }),
    // Menu
    with(A("0 moves the highlight up", "config_screen", 0), [](auto& c) { c.row = 1, c.row_after = 0; }),
    with(A("0 on row 0 stays", "config_screen", 0), [](auto& c) { c.row = 0; }),
    with(A("1 moves the highlight down", "config_screen", 1), [](auto& c) { c.row = 1, c.row_after = 2; }),
    with(A("1 on row 2 stays", "config_screen", 1), [](auto& c) { c.row = 2; }),
    with(A("2 on row 0 opens volume", "config_screen", 2), [](auto& c) { c.then = "volume_screen"; }),
    with(A("2 on row 1 opens balance", "config_screen", 2), [](auto& c) { c.row = 1, c.then = "equalizer_screen"; }),
    with(A("2 on row 2 opens about", "config_screen", 2), [](auto& c) { c.row = 2, c.then = "about_screen"; }),
    with(A("3 goes back to the main screen", "config_screen", 3), [](auto& c) { c.row = 1, c.then = "zorvel_screen"; }),
    with(A("a grid pad does nothing on the menu", "config_screen", 7), [](auto& c) { c.row = 1, c.track = 7; }),
    // Volume
    with(A("0 lowers the volume by 5", "volume_screen", 0), [](auto& c) { c.volume_after = 40, c.setvol = true; }),
    with(A("0 at 0 stays and still sets it", "volume_screen", 0), [](auto& c) { c.volume = 0, c.setvol = true; }),
    with(A("1 raises the volume by 5", "volume_screen", 1), [](auto& c) { c.volume = 55, c.volume_after = 60, c.setvol = true; }),
    with(A("1 at 60 stays and still sets it", "volume_screen", 1), [](auto& c) { c.volume = 60, c.setvol = true; }),
    with(A("3 goes back and still sets it", "volume_screen", 3), [](auto& c) { c.then = "config_screen", c.setvol = true; }),
    with(A("another code only sets it", "volume_screen", 9), [](auto& c) { c.volume = 25, c.setvol = true; }),
    // Balance
    with(A("0 moves the balance left", "equalizer_screen", 0), [](auto& c) { c.balance_after = -1; }),
    with(A("0 at -8 stays", "equalizer_screen", 0), [](auto& c) { c.balance = -8; }),
    with(A("1 moves the balance right", "equalizer_screen", 1), [](auto& c) { c.balance = 7, c.balance_after = 8; }),
    with(A("1 at 8 stays", "equalizer_screen", 1), [](auto& c) { c.balance = 8; }),
    with(A("3 goes back", "equalizer_screen", 3), [](auto& c) { c.row = 1, c.then = "config_screen"; }),
    with(A("a grid pad does nothing", "equalizer_screen", 12), [](auto& c) { c.balance = 3, c.track = 12; }),
    // About
    with(A("3 goes back", "about_screen", 3), [](auto& c) { c.row = 2, c.then = "config_screen"; }),
    with(A("0 does nothing", "about_screen", 0), [](auto& c) { c.row = 2; }),
    with(A("a grid pad does nothing", "about_screen", 4), [](auto& c) { c.row = 2, c.track = 4; }),
};

INSTANTIATE_TEST_SUITE_P(Table, ControllerActions, ::testing::ValuesIn(kActions), [](const auto& info) {
  std::string n = std::string(info.param.screen) + "_" + std::to_string(info.index);
  return n;
});

// Touches: the pending pair taken once, the strict hit test, the none values.
struct TouchCase {
  int x, y;
  int pad;  // -1: no pad
};

class ControllerTouches : public Controller, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(ControllerTouches, PadCodeOnlyStrictlyInside) {
  const TouchCase& c = GetParam();
  start_loop("zorvel_screen");
  write16_xy(c.x, c.y);
  settle();
  if (c.pad >= 0) {
    if (c.pad <= 1) {
      EXPECT_EQ(on(c.pad), 1) << "one-shot started";
    } else {
      EXPECT_EQ(on(c.pad), 1) << "loop toggled";
    }
  } else {
    for (int k = 0; k < 16; ++k) EXPECT_EQ(on(k), 0);
  }
  EXPECT_EQ(read16("x"), 321) << "touch taken";
  EXPECT_EQ(read16("y"), 241);
  EXPECT_EQ(read8("key"), 0xff);
}

INSTANTIATE_TEST_SUITE_P(Table, ControllerTouches,
                         ::testing::Values(TouchCase{53, 50, -1},   // pad 4's left edge
                                           TouchCase{54, 37, 4},    // first pixel inside
                                           TouchCase{98, 81, 4},    // last pixel inside
                                           TouchCase{99, 60, -1},   // right edge
                                           TouchCase{70, 36, -1},   // top edge
                                           TouchCase{70, 82, -1},   // bottom edge
                                           TouchCase{104, 60, -1},  // the gap between 4 and 5
                                           TouchCase{266, 193, 15},
                                           TouchCase{10, 214, 0},   // bottom pads reach y 239
                                           TouchCase{76, 239, 0},
                                           TouchCase{200, 230, 2},
                                           TouchCase{9, 220, -1},
                                           TouchCase{320, 100, -1},  // in range, in no pad
                                           TouchCase{100, 240, -1},
                                           TouchCase{0, 0, -1}),     // a read that found no pen
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Controller, TouchOutsideTheRangeIsNotTaken) {
  start_loop("zorvel_screen");
  board->write16(sym("x"), 321);
  board->write16(sym("y"), 5);
  advance(ms(20));
  EXPECT_EQ(read16("y"), 5) << "x 321 means no touch: nothing is reset";
  board->write16(sym("x"), 5);
  board->write16(sym("y"), 241);
  advance(ms(20));
  EXPECT_EQ(read16("x"), 5);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(on(k), 0);
}

TEST_F(Controller, MenuKeepsTheOpenedRowWhenComingBackAndResetsFromTheMain) {
  start_loop("zorvel_screen");
  for (int c : {3, 1, 2}) code(c);  // menu, row 1, balance screen
  EXPECT_EQ(current(), "equalizer_screen");
  code(1);
  EXPECT_EQ(int8_t(read8("balance")), 1);
  code(3);
  EXPECT_EQ(current(), "config_screen");
  EXPECT_EQ(read8("selected_config"), 1);
  // Row 1 shows the highlight bar: the first (space) cell is all black.
  EXPECT_EQ(pixel(60, 111), kBlack);
  EXPECT_EQ(pixel(60, 70), kWhite);
  code(3);
  code(3);
  EXPECT_EQ(current(), "config_screen");
  EXPECT_EQ(read8("selected_config"), 0);
  EXPECT_EQ(pixel(60, 70), kBlack);
}

TEST_F(Controller, KeyPressedWhileACodeIsHandledIsKeptForTheNextPass) {
  start_loop("zorvel_screen");
  auto& keypad = board->peripherals().keypad;
  // Key 6 goes down 2 ms after code 5 is posted, while the loop redraws the
  // main screen for code 5: its handler stores 6 in the middle of the pass.
  bool during_handling = false;
  auto& sched = board->scheduler();
  auto slot = sched.add_slot("key 6", [&] {
    uint32_t pc = board->cpu().pc();
    during_handling = read8("key") == 0xff && !(pc >= loop.first && pc < loop.second);
    keypad.tap(6, board->now(), ms(60));
  });
  sched.arm(slot, board->now() + ms(2));
  write8("key", 5);
  settle();
  EXPECT_TRUE(during_handling) << "code 5 was taken and still being handled";
  EXPECT_EQ(on(5), 1);
  EXPECT_EQ(on(6), 1) << "the key that arrived during the redraw was handled next";
  EXPECT_EQ(pixel(166, 37), kBlack) << "pad 6 drawn filled";
  EXPECT_EQ(read8("key"), 0xff);
}

TEST_F(Controller, KeypadCodeReachesTheLoopThroughItsHandler) {
  start_loop("zorvel_screen");
  board->peripherals().keypad.tap(9, board->now() + ms(1), ms(80));
  advance(ms(2));
  settle();
  EXPECT_EQ(on(9), 1);
  EXPECT_EQ(pixel(110, 93), kBlack) << "pad 9 filled after the redraw";
}

}  // namespace
