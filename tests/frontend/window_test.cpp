// The SDL window under Xvfb: the LCD area shows the panel at 2x, a mouse
// press on a keypad pad (an SDL event, as the user's) holds that key and the
// pad is drawn pressed; the window-shot is a PNG of the whole window.
#include <gtest/gtest.h>

#include "png_io.h"
#include "run_program.h"

namespace {

using namespace fetest;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << c.r << "," << c.g << "," << c.b; }

Rgb at(const frontend::Image& img, int x, int y) {
  const uint8_t* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
  return {p[0], p[1], p[2]};
}

TEST(Window, LcdAreaAndKeypadClicksUnderXvfb) {
  if (!have_tool("xvfb-run")) GTEST_SKIP() << "xvfb-run is in the xvfb package (scripts/install-deps.sh)";
  std::string dir = temp_dir("window");
  // Layout at scale 2: the LCD from (8,8), keypad pad k from (656 + 64 (k%4), 8 + 56 (k/4)), 56 x 48.
  write_file(dir + "/w.scn",
             "wait-uart \"probe ready\" 3s\n"
             "window-shot shot0.png\n"
             "window-mouse 748 88 down\n"  // pad 5
             "wait 50ms\n"
             "window-shot shot1.png\n"
             "window-mouse 748 88 up\n"
             "wait 300ms\n"  // the probe never reads the keypad: held the longest, 250 ms
             "window-shot shot2.png\n"
             "window-key w 50ms\n");
  Result r = run({"xvfb-run", "-a", "-f", xauthority(dir), "-s", "-screen 0 1280x800x24", SIM_PROGRAM, "--quiet", "--script", "w.scn",
                  "--media", "none", "--uart", "none", "--for", "1s", PROBE_ELF},
                 dir, 90, {"SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("running headless"), std::string::npos) << r.err;
  frontend::Image s0, s1, s2;
  std::string err;
  ASSERT_TRUE(frontend::read_png(dir + "/shot0.png", s0, err)) << err;
  ASSERT_TRUE(frontend::read_png(dir + "/shot1.png", s1, err)) << err;
  ASSERT_TRUE(frontend::read_png(dir + "/shot2.png", s2, err)) << err;
  EXPECT_EQ(s0.width, 912);
  EXPECT_EQ(s0.height, 520);
  // The probe's black square (20..39, 30..49) at 2x, on a white panel.
  EXPECT_EQ(at(s0, 8 + 2 * 25, 8 + 2 * 35), (Rgb{0, 0, 0}));
  EXPECT_EQ(at(s0, 8 + 2 * 39 + 1, 8 + 2 * 49 + 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(at(s0, 8 + 2 * 40, 8 + 2 * 35), (Rgb{255, 255, 255}));
  EXPECT_EQ(at(s0, 8 + 2 * 319 + 1, 8 + 2 * 239 + 1), (Rgb{255, 255, 255}));
  // Pad 5 up, pressed by the mouse, up again.
  Rgb up = at(s0, 770, 108), down = at(s1, 770, 108);
  EXPECT_EQ(up, (Rgb{90, 96, 110}));
  EXPECT_EQ(down, (Rgb{230, 180, 60}));
  EXPECT_EQ(at(s1, 770 - 64, 108), up);  // pad 4 stays up
  EXPECT_EQ(at(s2, 770, 108), up);
}

// No display: with X11 asked for, and with SDL left to choose (it then picks
// its invisible offscreen driver, which is no window either); with and
// without a runtime directory, whose absence is no error to the user (the
// Wayland client library would say "XDG_RUNTIME_DIR is invalid or not set").
TEST(Window, NoDisplayFallsBackToHeadless) {
  for (const char* driver : {"SDL_VIDEODRIVER=x11", "SDL_VIDEODRIVER="}) {
    for (const char* runtime : {"XDG_RUNTIME_DIR=", "XDG_RUNTIME_DIR=/tmp"}) {
      std::string dir = temp_dir("nodisplay");
      Result r = run({SIM_PROGRAM, "--quiet", "--for", "50ms", "--media", "none", "--uart", "none", PROBE_ELF}, dir, 60,
                     {"DISPLAY=", "WAYLAND_DISPLAY=", driver, runtime});
      SCOPED_TRACE(std::string(driver) + " " + runtime);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_NE(r.err.find("running headless"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("XDG_RUNTIME_DIR"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
    }
  }
}

}  // namespace

namespace {

using namespace fetest;

// The sampler itself in the window: calibrated, a mouse click on grid pad 5
// of the LCD (the pen, through SDL) switches loop 5 on and its pad fills.
TEST(Window, MainScreenAndAPadClickedWithTheMouse) {
  if (!have_tool("xvfb-run")) GTEST_SKIP() << "xvfb-run is in the xvfb package (scripts/install-deps.sh)";
  std::string dir = temp_dir("window-app");
  // Pad 5 is (109,36)-(155,82) on the panel: its centre (132,59) is window
  // pixel (8 + 2 x 132, 8 + 2 x 59).
  write_file(dir + "/w.scn",
             "calibrate 30s\n"
             "wait 1500ms\n"
             "window-shot main.png\n"
             "window-click 272 126 100ms\n"
             "wait 500ms\n"
             "window-shot pad5.png\n");
  Result r = run({"xvfb-run", "-a", "-f", xauthority(dir), "-s", "-screen 0 1280x800x24", SIM_PROGRAM, "--quiet", "--script", "w.scn",
                  "--uart", "none", "--speed", "4", "--for", "8s"},
                 dir, 120, {"SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(r.code, 0) << r.err;
  frontend::Image main, pad;
  std::string err;
  ASSERT_TRUE(frontend::read_png(dir + "/main.png", main, err)) << err;
  ASSERT_TRUE(frontend::read_png(dir + "/pad5.png", pad, err)) << err;
  // Pad interiors of the main screen start white; pad 5's is black after the click.
  for (auto [x, y] : {std::pair{132, 59}, {76, 59}, {188, 115}}) {
    EXPECT_EQ(at(main, 8 + 2 * x, 8 + 2 * y), (Rgb{255, 255, 255})) << x << "," << y;
  }
  EXPECT_EQ(at(pad, 8 + 2 * 132, 8 + 2 * 59), (Rgb{0, 0, 0}));
  EXPECT_EQ(at(pad, 8 + 2 * 76, 8 + 2 * 59), (Rgb{255, 255, 255}));  // pad 4 untouched
  // The frame of a pad is drawn on the panel (not white).
  EXPECT_NE(at(main, 8 + 2 * 109, 8 + 2 * 59), (Rgb{255, 255, 255}));
}

}  // namespace

namespace {

using namespace fetest;

// Grid pad interiors of the main screen (panel pixels) and their colour in a
// window-shot at scale 2.
Rgb pad_colour(const frontend::Image& img, int x, int y) { return at(img, 8 + 2 * x, 8 + 2 * y); }
constexpr std::pair<int, int> kPad4{76, 59}, kPad5{132, 59}, kPad6{188, 59}, kPad9{132, 115};
const Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0};

// Presses that last no time (press and release in one burst of events) are
// held until the firmware has seen them: each click counts once. Pad 5 by
// the pen, key 9 by the keyboard ('s'), pad 6 clicked twice (on, off).
TEST(Window, ClicksOfNoLengthCountOnce) {
  if (!have_tool("xvfb-run")) GTEST_SKIP() << "xvfb-run is in the xvfb package (scripts/install-deps.sh)";
  std::string dir = temp_dir("window-clicks");
  write_file(dir + "/w.scn",
             "calibrate 30s\n"
             "wait 1500ms\n"
             "window-click 272 126 0ms\n"  // pad 5 (panel 132,59)
             "wait 300ms\n"
             "window-key s 0ms\n"
             "wait 300ms\n"
             "window-click 384 126 0ms\n"  // pad 6, twice
             "wait 300ms\n"
             "window-click 384 126 0ms\n"
             "wait 800ms\n"
             "window-shot after.png\n");
  Result r = run({"xvfb-run", "-a", "-f", xauthority(dir), "-s", "-screen 0 1280x800x24", SIM_PROGRAM, "--quiet", "--script", "w.scn",
                  "--uart", "none", "--speed", "4", "--for", "9s"},
                 dir, 120, {"SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(r.code, 0) << r.err;
  frontend::Image img;
  std::string err;
  ASSERT_TRUE(frontend::read_png(dir + "/after.png", img, err)) << err;
  EXPECT_EQ(pad_colour(img, kPad5.first, kPad5.second), kBlack) << "the pen's click was lost";
  EXPECT_EQ(pad_colour(img, kPad9.first, kPad9.second), kBlack) << "the key's press was lost";
  EXPECT_EQ(pad_colour(img, kPad6.first, kPad6.second), kWhite) << "two clicks did not count twice";
  EXPECT_EQ(pad_colour(img, kPad4.first, kPad4.second), kWhite);
}

// A user's X server: xdotool clicks the pen on pad 5, taps 's' (key 9) and
// pauses the window for 2 s with 'p'. The clicks count; the pause is neither
// a slow-down of the measured speed nor an audio underrun.
TEST(Window, XdotoolClicksKeysAndAPause) {
  if (!have_tool("xvfb-run") || !have_tool("xdotool")) GTEST_SKIP() << "xvfb-run and xdotool: scripts/install-deps.sh";
  std::string dir = temp_dir("window-xdotool");
  write_file(dir + "/w.scn",
             "calibrate 30s\n"
             "wait 1500ms\n"
             "echo \"ready for xdotool\"\n"
             "wait 4s\n"
             "window-shot after.png\n");
  write_file(dir + "/drive.sh",
             "\"$@\" 2> sim.err & pid=$!\n"
             "for i in $(seq 1 600); do grep -q 'ready for xdotool' sim.err && break; sleep 0.05; done\n"
             "w=$(xdotool search --sync --name 'S3CEV40 sampler' | head -1)\n"
             "xdotool mousemove --window \"$w\" 272 126 click 1\n"
             "sleep 0.5; xdotool key s; sleep 0.3\n"
             "xdotool key p; sleep 2; xdotool key p\n"
             "wait $pid\n");
  Result r = run({"xvfb-run", "-a", "-f", xauthority(dir), "-s", "-screen 0 1280x800x24", "sh", "drive.sh", SIM_PROGRAM, "--script", "w.scn",
                  "--uart", "none", "--for", "11s"},
                 dir, 120, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"});
  std::string log = slurp(dir + "/sim.err");
  ASSERT_EQ(r.code, 0) << log << r.err;
  frontend::Image img;
  std::string err;
  ASSERT_TRUE(frontend::read_png(dir + "/after.png", img, err)) << err;
  EXPECT_EQ(pad_colour(img, kPad5.first, kPad5.second), kBlack) << "xdotool click lost";
  EXPECT_EQ(pad_colour(img, kPad9.first, kPad9.second), kBlack) << "xdotool key lost";
  double virt = 0, running = 0, ratio = 0, paused = 0;
  unsigned long long underruns = 99;
  size_t at_summary = log.find("[sim] window: ");
  ASSERT_NE(at_summary, std::string::npos) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + at_summary,
                        "[sim] window: %lf s virtual in %lf s real running (x%lf, %lf s paused), audio underruns %llu",
                        &virt, &running, &ratio, &paused, &underruns),
            5)
      << log;
  EXPECT_NEAR(paused, 2.0, 0.5) << log;
  EXPECT_GT(ratio, 0.9) << "the pause counted as a slow-down: " << log;
  // No underrun from the pause itself (a loaded host may cause some elsewhere).
  unsigned long long at_pause = 99, at_resume = 98;
  size_t p = log.find("[sim] paused at "), q = log.find("[sim] resumed after ");
  ASSERT_TRUE(p != std::string::npos && q != std::string::npos) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + p, "[sim] paused at %*f s virtual time (audio underruns so far %llu)", &at_pause), 1);
  ASSERT_EQ(std::sscanf(log.c_str() + q, "[sim] resumed after %*f s (audio underruns so far %llu)", &at_resume), 1);
  EXPECT_EQ(at_resume, at_pause) << log;
  EXPECT_LE(at_resume, underruns);
}

}  // namespace
