// The firmware from main, as the board models see it: the order of the
// start-up steps, the state it leaves, and a whole session (calibration by
// the touch-panel model, loops switched on by touch, the menu by keys,
// volume and balance changed), checked on the LCD against golden images
// and on the IIS stream.
#include <cmath>
#include <fstream>

#include "app_fixture.h"
#include "board/keypad.h"
#include "board/touch_panel.h"
#include "board/uda1341ts.h"
#include "chip/iis.h"
#include "chip/lcd_controller.h"
#include "chip/uart.h"
#include "golden.h"

namespace {

using namespace apptest;


class Session : public RunningFirmwareTest {
 protected:
  void SetUp() override {
    boot_app();
    board->peripherals().iis.start_capture();
    find_loop();
  }
  sim::LcdController& lcd() { return board->peripherals().lcd; }
  sim::Iis& iis() { return board->peripherals().iis; }
  sim::Uda1341ts& codec() { return board->peripherals().codec; }
  uint8_t on(int k) { return board->read8(sym("tracks") + TRACK_SIZE * k + TRACK_ON); }

  // Ticks run so far: every tick puts one frame in the FIFO, and every frame
  // reaches the stream (frames the FIFO lacked are marked dry).
  uint64_t ticks_done() {
    uint64_t n = 0;
    for (const auto& f : iis().captured()) n += !f.dry;
    return n + iis().tx_count() / 2;
  }
  std::vector<sim::AudioFrame> mixed() {
    std::vector<sim::AudioFrame> out;
    for (const auto& f : iis().captured())
      if (!f.dry) out.push_back(f.frame);
    return out;
  }
  // A touch at screen pixel (x, y): the default run's calibration touches
  // the glass's corners, so a pixel reads as itself.
  void touch(int x, int y, Picos hold = ms(100)) {
    board->peripherals().touch_panel.tap(x, y, board->now() + ms(1), hold);
    advance(ms(150));
    settle();
  }
  std::string golden_path(const std::string& name) { return std::string(GOLDEN_DIR) + "/" + name + ".png"; }
};

TEST_F(Session, StartUpStepsHappenInOrderAsTheModelsSeeThem) {
  // One observation per slice: the first time each thing is seen.
  struct Seen {
    bool seen = false;
    Picos at = ~Picos(0);  // never
    void operator()(bool cond, Picos now) {
      if (cond && !seen) seen = true, at = now;
    }
  };
  Seen display_on, banner_done, first_touch, calibrated, display_off_after, iis_running, codec_att18, tick;
  bool splash_during_banner = false, display_on_at_banner = false;
  std::vector<uint8_t> codec_volumes;
  auto& uart = board->peripherals().uart0;
  run_until(
      [&] {
        Picos t = board->now();
        bool envid = lcd().reg(0) & 1;
        display_on(envid, t);
        if (!banner_done.seen && uart.transcript().find(kBannerEnd) != std::string::npos) {
          banner_done(true, t);
          splash_during_banner = screen() == wallpaper(0);
          display_on_at_banner = envid;
        }
        first_touch(board->peripherals().touch_panel.calibration_touches() > 0, t);
        calibrated(board->peripherals().touch_panel.calibration_done() && !board->peripherals().touch_panel.pen_is_down(), t);
        if (calibrated.seen) display_off_after(!envid, t);
        iis_running(iis().running(), t);
        if (!codec().bytes().empty() &&
            (codec_volumes.empty() || codec_volumes.back() != codec().state().volume))
          codec_volumes.push_back(codec().state().volume);
        codec_att18(codec().state().volume == 18, t);
        tick(board->intc().requests(INTNUM_TIMER0) > 0, t);
        return on_main_screen() && in_loop();
      },
      seconds(30), us(100));
  if (HasFatalFailure()) return;
  for (const Seen* e : {&display_on, &banner_done, &first_touch, &calibrated, &display_off_after, &iis_running,
                        &codec_att18, &tick})
    EXPECT_TRUE(e->seen);
  EXPECT_LT(display_on.at, banner_done.at) << "splash up before sys_init";
  EXPECT_TRUE(splash_during_banner) << "the banner goes out while the splash screen shows";
  EXPECT_TRUE(display_on_at_banner);
  EXPECT_NE(uart.transcript().find("Quelp Firmware 0.01"), std::string::npos);
  EXPECT_LT(banner_done.at, first_touch.at) << "banner before the calibration prompts";
  EXPECT_LT(iis_running.at, first_touch.at) << "IIS started before ts_init";
  EXPECT_LT(calibrated.at, display_off_after.at);
  EXPECT_LT(display_off_after.at, codec_att18.at) << "display off after calibration, then the volume";
  EXPECT_LE(codec_att18.at, tick.at);
  // Exact times from the models: the stream's first frame (dry: the FIFO
  // still empty), its first mixed frame, and the codec's last control byte.
  const auto& stream = iis().captured();
  ASSERT_FALSE(stream.empty());
  EXPECT_TRUE(stream.front().dry) << "the transmitter ran before the first tick";
  Picos first_mixed = 0;
  for (const auto& f : stream)
    if (!f.dry) {
      first_mixed = f.time;
      break;
    }
  ASSERT_GT(first_mixed, 0u);
  EXPECT_LT(stream.front().time, first_mixed);
  ASSERT_FALSE(codec().bytes().empty());
  EXPECT_LT(codec().bytes().back().time, first_mixed) << "volume 45 set before the first frame";
  ASSERT_GE(codec_volumes.size(), 2u);
  EXPECT_EQ(codec_volumes.front(), 0) << "VOL_MAX from uda1341ts_init";
  EXPECT_EQ(codec_volumes.back(), 18) << "63 - 45";
  EXPECT_EQ(codec_volumes.size(), 2u);
  EXPECT_TRUE(lcd().reg(0) & 1) << "display on at the end";
  // The state start-up leaves.
  EXPECT_EQ(read8("volume"), 45);
  EXPECT_EQ(read8("balance"), 0);
  EXPECT_EQ(read8("selected_config"), 0);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(on(k), 0);
  for (int i = 4; i < 16; ++i) EXPECT_EQ(pixel(kPads[i].xleft + 5, kPads[i].yup + 5), kWhite) << "pad " << i;
  EXPECT_EQ(pixel(kPads[4].xleft, kPads[4].yup + 5), kBlack) << "frames drawn";
  EXPECT_EQ(board->intc().mask() & BIT_KEYPAD, 0u);
}

TEST_F(Session, KeyPressedBeforeTheMainScreenIsShownIsHandledOnIt) {
  // From step 17 (keypad handler installed) to step 20 the splash or a
  // white screen shows; a key then is acted on as a main-screen code.
  run_until([&] { return (board->intc().mask() & BIT_KEYPAD) == 0; }, seconds(30), us(50));
  if (HasFatalFailure()) return;
  EXPECT_FALSE(on_main_screen() && in_loop()) << "the key arrives before the loop runs";
  board->peripherals().keypad.tap(7, board->now(), ms(80));
  run_startup();
  advance(ms(5));
  settle();
  EXPECT_EQ(on(7), 1);
  EXPECT_EQ(pixel(kPads[7].xleft + 5, kPads[7].yup + 5), kBlack);
}

TEST_F(Session, WholeSessionOnTheLcdAndInTheAudio) {
  run_startup();
  if (HasFatalFailure()) return;
  advance(ms(20));
  EXPECT_TRUE(golden::matches(lcd().snapshot(), golden_path("main_start")));
  EXPECT_EQ(iis().stats().tx_overruns, 0u);

  // The kick (track 12) alone first: its onsets come at the first tick of
  // every slot that is a multiple of 4. Slot s (31 down to 0) of the first
  // cycle starts at tick 1999 + 2000 * (30 - s); cycles repeat every 64000.
  board->peripherals().touch_panel.tap(76, 171, board->now() + ms(1), ms(100));  // pad 12
  run_until([&] { return on(12) == 1; }, seconds(1), us(50));
  uint64_t switched = ticks_done();
  settle();
  std::vector<int16_t> kick;
  {
    std::ifstream f(std::string(MEDIA_DIR) + "/track12.raw", std::ios::binary);
    int16_t s;
    while (f.read(reinterpret_cast<char*>(&s), 2)) kick.push_back(s);
  }
  ASSERT_EQ(kick.size(), 18248u / 2);
  advance(seconds(2));
  uint64_t onset = 0;
  for (uint64_t t = 1999 + 2000 * 2; onset == 0; t += 8000)
    if (t >= switched) onset = t;
  auto out = mixed();
  ASSERT_GT(out.size(), onset + 8000 + kick.size() / 2);
  for (uint64_t t = switched; t < onset; ++t) ASSERT_EQ(out[t], (sim::AudioFrame{0, 0})) << "silent before " << t;
  for (uint64_t rep : {0, 1})
    for (size_t i = 0; i < kick.size() / 2; ++i) {
      sim::AudioFrame want{int16_t(kick[2 * i] >> 2), int16_t(kick[2 * i + 1] >> 2)};
      ASSERT_EQ(out[onset + 8000 * rep + i], want) << "kick frame " << i << " of onset " << rep;
    }

  // Three more loops by touch: hi-hat 10, clap 14, harp 6.
  touch(188, 115);
  touch(188, 171);
  touch(188, 59);
  Picos last_touch = board->now();
  for (int k : {6, 10, 12, 14}) EXPECT_EQ(on(k), 1) << k;
  EXPECT_TRUE(golden::matches(lcd().snapshot(), golden_path("main_four_loops")));

  // The menu by key 3, volume up one step.
  key(3);
  EXPECT_TRUE(golden::matches(lcd().snapshot(), golden_path("menu")));
  key(2);
  key(1);
  EXPECT_EQ(read8("volume"), 50);
  EXPECT_EQ(codec().state().volume, 13);
  EXPECT_TRUE(golden::matches(lcd().snapshot(), golden_path("volume_50")));
  key(3);

  // Two full pattern cycles after the last toggle the stream repeats every
  // 64000 ticks: a window before the balance change, one after.
  advance(seconds(9));
  key(1);
  key(2);
  EXPECT_EQ(read32("current_screen"), sym("equalizer_screen"));
  uint64_t before_change = ticks_done();
  key(1);
  key(1);
  EXPECT_EQ(int8_t(read8("balance")), 2);
  uint64_t after_change = ticks_done();
  EXPECT_TRUE(golden::matches(lcd().snapshot(), golden_path("balance_2")));
  key(3);
  key(3);
  EXPECT_TRUE(on_main_screen());
  EXPECT_TRUE(golden::matches(lcd().snapshot(), golden_path("main_four_loops"))) << "back on the main screen";
  advance(seconds(5));

  out = mixed();
  ASSERT_GE(before_change, 64000u);
  ASSERT_GE(out.size(), after_change + 64000);
  auto energy = [&](uint64_t from, bool right) {
    int64_t e = 0;
    for (uint64_t t = from; t < from + 64000; ++t) {
      int64_t v = right ? out[t].right : out[t].left;
      e += v * v;
    }
    return e;
  };
  int64_t l0 = energy(before_change - 64000, false), r0 = energy(before_change - 64000, true);
  int64_t l1 = energy(after_change, false), r1 = energy(after_change, true);
  EXPECT_GT(l0, 0);
  EXPECT_EQ(l1, l0) << "the left channel is untouched: the same cycle of frames";
  ASSERT_GT(r0, 0);
  double ratio = std::sqrt(double(r1) / double(r0));
  EXPECT_NEAR(ratio, 0.25, 0.02) << "the right channel attenuated by 2 bits";
  // Paced by the interface: with no touch holding the processor, the FIFO
  // never runs dry and never overflows.
  uint64_t dry_after = 0, frames_after = 0;
  for (const auto& f : iis().captured())
    if (f.time > last_touch) ++frames_after, dry_after += f.dry;
  EXPECT_GT(frames_after, 150000u);
  EXPECT_EQ(dry_after, 0u);
  EXPECT_EQ(iis().stats().tx_overruns, 0u);
}

}  // namespace

namespace {

using namespace apptest;


class Touches : public RunningFirmwareTest {
 protected:
  void SetUp() override {
    boot_app();
    find_loop();
    run_startup();
  }
  uint8_t on(int k) { return board->read8(sym("tracks") + TRACK_SIZE * k + TRACK_ON); }
  std::vector<int> loops_on() {
    std::vector<int> v;
    for (int k = 0; k < 16; ++k)
      if (on(k)) v.push_back(k);
    return v;
  }
  void tap(int x, int y, Picos hold) {
    board->peripherals().touch_panel.tap(x, y, board->now() + ms(1), hold);
    advance(ms(150));
    settle();
  }
};

// A tap that lifts before the read has ended gives no position: no pad
// toggles, wherever the floating plates' samples would have pointed.
TEST_F(Touches, TapsShorterThanTheReadToggleNothing) {
  if (HasFatalFailure()) return;
  for (int hold : {2, 5, 10, 15, 20, 25, 30, 35, 40}) {
    SCOPED_TRACE(std::to_string(hold) + " ms on pad 5's centre");
    tap(132, 59, ms(hold));
    EXPECT_EQ(loops_on(), std::vector<int>{});
  }
  tap(132, 59, ms(100));
  EXPECT_EQ(loops_on(), std::vector<int>{5}) << "a whole touch still toggles pad 5";
}

// The calibration touches the corners its arithmetic takes for the screen's
// edges, so a pixel reads as itself: pad 4's first and last inner pixels.
TEST_F(Touches, EdgePixelsOfAPadHitIt) {
  if (HasFatalFailure()) return;
  tap(54, 37, ms(100));
  EXPECT_EQ(loops_on(), std::vector<int>{4}) << "(54,37), pad 4's first pixel inside";
  tap(98, 81, ms(100));
  EXPECT_EQ(loops_on(), std::vector<int>{}) << "(98,81), its last pixel inside";
  tap(53, 37, ms(100));
  tap(54, 36, ms(100));
  EXPECT_EQ(loops_on(), std::vector<int>{}) << "the frame itself is in no pad";
}

}  // namespace

namespace {

using namespace apptest;

// The tick's rate on the chip's timer arithmetic (a period of TCNTB0 + 1
// clocks) and the frames the mixer then gets to the codec: timer 0 asks
// 16 000 times a second, the IIS takes 15 625 frames, none of them dry.
class Pacing : public RunningFirmwareTest {};

TEST_F(Pacing, TickRequestsAndFramesPerSecond) {
  boot_app();
  find_loop();
  run_startup();
  if (HasFatalFailure()) return;
  advance(ms(100));  // past the first FIFO fill
  sim::Iis& iis = board->peripherals().iis;
  uint64_t requests = board->intc().requests(13);
  sim::Iis::Stats before = iis.stats();
  advance(seconds(1));
  sim::Iis::Stats after = iis.stats();
  EXPECT_NEAR(double(board->intc().requests(13) - requests), 16000.0, 1.0);
  EXPECT_NEAR(double(after.frames_sent - before.frames_sent), 15625.0, 1.0);
  EXPECT_EQ(after.dry_frames - before.dry_frames, 0u) << "the tick keeps the FIFO fed";
}

}  // namespace
