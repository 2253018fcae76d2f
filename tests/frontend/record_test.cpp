// Record and replay: the inputs of a session (given in-process to the
// machine, by a script, or by the user in the window) recorded as a script
// with --record-session replay headless to the same run, bit for bit: the
// same IIS stream, codec output, console and last screen, and the same pin
// trace (its pen-down and any-key lines show each input at its nanosecond:
// the outputs alone would not tell an input a few microseconds late).
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "recorders/panel_png.h"
#include "recorders/vcd_writer.h"
#include "run_program.h"
#include "scenario.h"
#include "session_recorder.h"

namespace {

using namespace fetest;
using sim::ms;
using sim::us;

// The samples of a WAV file: its data chunk.
std::string wav_data(const std::string& wav) {
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size = uint8_t(wav[at + 4]) | uint8_t(wav[at + 5]) << 8 | uint8_t(wav[at + 6]) << 16 |
                    uint32_t(uint8_t(wav[at + 7])) << 24;
    if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return {};
}

bool audible(const std::string& samples) {
  return samples.find_first_not_of('\0') != std::string::npos;
}

// What a replay left: exit code, IIS samples, console, pin trace, last screen.
struct Replay {
  Result result;
  std::string iis, audio, console, vcd;
  sim::PanelImage screen{};
  bool have_screen = false;
};

Replay replay(const std::string& dir, const std::string& script, const std::vector<std::string>& options = {}) {
  Replay r;
  std::vector<std::string> argv{SIM_PROGRAM, "--headless", "--quiet", "--script", script, "--media", MEDIA_DIR,
                                "--uart", "none", "--iis-out", "replay.wav", "--audio-out", "replay-codec.wav", "--uart-log", "replay.txt",
                                "--screenshot", "replay.png", "--vcd", "replay.vcd"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(S3CEV40_FIRMWARE_ELF);
  r.result = run(argv, dir, 120);
  r.iis = wav_data(slurp(dir + "/replay.wav"));
  r.audio = wav_data(slurp(dir + "/replay-codec.wav"));
  r.vcd = slurp(dir + "/replay.vcd");
  r.console = slurp(dir + "/replay.txt");
  std::string err;
  r.have_screen = sim::read_panel_png(dir + "/replay.png", r.screen, err);
  return r;
}

// Inputs given to the machine in-process, at odd times, with both input
// settings; the recorder's script replayed by the program.
TEST(Record, InputsGivenToTheMachineReplayHeadless) {
  std::string dir = temp_dir("record-machine");
  sim::Machine m(sim::BoardConfig{.log = [](const std::string&) {}});
  std::string error;
  ASSERT_TRUE(m.load(S3CEV40_FIRMWARE_ELF, error)) << error;
  ASSERT_TRUE(m.load_media(MEDIA_DIR, error)) << error;
  frontend::SessionRecorder rec({"in-process"});
  rec.attach(m);
  sim::VcdWriter vcd;
  ASSERT_TRUE(vcd.open(dir + "/orig.vcd", error)) << error;
  vcd.attach(m.board().pins(), [&m] { return m.board().now(); });
  m.on_tick_entry([&vcd] { vcd.timer0_entered(); });
  m.on_iis_running([&vcd](bool on) { vcd.iis_running(on); });
  std::string iis;
  m.on_iis_frame([&iis](const sim::AudioFrame& f, sim::Picos, bool) {
    for (int16_t v : {f.left, f.right}) {
      iis += static_cast<char>(v & 0xff);
      iis += static_cast<char>((v >> 8) & 0xff);
    }
  });
  m.enable_auto_calibration(5);
  m.enable_input_noise(3);
  while (!m.calibration_done() && m.now() < sim::seconds(20)) m.run_for(ms(10));
  ASSERT_TRUE(m.calibration_done());
  m.run_for(ms(1500));
  auto key = [&m](int k, sim::Picos hold, sim::Picos after) {
    m.key_down(k);
    m.run_for(hold);
    m.key_up(k);
    m.run_for(after);
  };
  key(12, us(80'123), us(200'007));  // loop 12 on
  m.pen_down(132, 59);               // pad 5, dragged a little
  m.run_for(us(30'011));
  m.pen_down(134, 61);
  m.run_for(us(70'001));
  m.pen_up();
  m.run_for(us(250'013));
  m.uart_send("hola\n");
  key(3, us(80'000), us(300'000));  // the menu
  key(1, us(79'999), us(400'017));  // row 1
  ASSERT_FALSE(m.stopped());
  ASSERT_TRUE(rec.save(dir + "/rec.scn", m.now(), error)) << error;
  vcd.close();
  std::string script = slurp(dir + "/rec.scn");
  for (const char* line : {"auto-calibrate 5\n", "input-noise 3\n", "key-down 12\n", "touch-down 134 61\n",
                           "touch-up\n", "uart-send \"hola\\n\"\n"})
    EXPECT_NE(script.find(line), std::string::npos) << line << " not in\n" << script;

  Replay r = replay(dir, "rec.scn");
  ASSERT_EQ(r.result.code, 0) << r.result.err;
  EXPECT_TRUE(audible(iis));
  EXPECT_TRUE(r.iis == iis) << "IIS streams differ: " << r.iis.size() << " and " << iis.size() << " bytes";
  EXPECT_NE(m.console().find("Quelp Firmware"), std::string::npos);
  EXPECT_EQ(r.console, m.console());
  EXPECT_NE(r.vcd.find("pen_down"), std::string::npos);
  EXPECT_TRUE(r.vcd == slurp(dir + "/orig.vcd")) << "the pin traces differ";
  ASSERT_TRUE(r.have_screen);
  EXPECT_TRUE(r.screen == m.panel()) << "the last screens differ";
}

// A session run by the program, recorded and replayed without its options:
// the settings it ran with are in the script. One starts from a snapshot
// (made by `snapshot`, a script run first), and its replay from the same.
struct Session {
  const char* name;
  bool window;
  const char* script;
  std::vector<std::string> options;
  const char* snapshot = nullptr;
};

const Session kSessions[] = {
    {"script", false,
     "calibrate 30s\nwait 1500ms\nkey 12 80ms\nwait 200ms\ntouch 132 59 100ms\nwait 300ms\n"
     "uart-send \"hola\\n\"\nkey 3 80ms\nwait 300ms\nkey 2\nwait 500ms\n"
     "reset\ncalibrate 30s\nwait 1500ms\nkey 0\nwait 500ms\n",  // the IIS stream starts again with the board
     {"--seed", "9", "--input-noise"}},
    // At scale 2 panel pixel (x, y) is window pixel (8 + 2x, 8 + 2y): pad 4,
    // then pad 3 dragged, and keys z (12) and 4 (3).
    {"window", true,
     "wait 7s\nwindow-click 160 126\nwait 300ms\nwindow-key z 80ms\nwait 300ms\n"
     "window-mouse 560 460 down\nwait 30ms\nwindow-mouse 600 470 up\nwait 300ms\nwindow-key 4\nwait 500ms\n",
     {"--auto-calibrate", "--speed", "8", "--for", "9s"}},
    {"snapshot", false, "key 12 80ms\nwait 200ms\ntouch 132 59 100ms\nwait 700ms\n", {}, "calibrate 30s\nwait 1500ms\n"},
};

TEST(Record, SessionsOfTheProgramReplayHeadless) {
  for (const Session& s : kSessions) {
    SCOPED_TRACE(s.name);
    if (s.window && !have_tool("xvfb-run")) {
      ADD_FAILURE() << "xvfb-run is in the xvfb package (scripts/install-deps.sh)";
      continue;
    }
    std::string dir = temp_dir(std::string("record-") + s.name);
    write_file(dir + "/s.scn", s.script);
    std::vector<std::string> from;  // --load-state, for both runs
    if (s.snapshot) {
      write_file(dir + "/snap.scn", s.snapshot);
      Result made = run(sim_args({"--script", "snap.scn", "--media", MEDIA_DIR, "--uart", "none", "--save-state",
                                  "start.state"}, false),
                        dir, 120);
      ASSERT_EQ(made.code, 0) << made.err;
      from = {"--load-state", "start.state"};
    }
    std::vector<std::string> argv;
    if (s.window) argv = {"xvfb-run", "-a", "-f", xauthority(dir), "-s", "-screen 0 1280x800x24"};
    for (const char* a : {SIM_PROGRAM, "--quiet", "--script", "s.scn", "--record-session", "rec.scn", "--media",
                          MEDIA_DIR, "--uart", "none", "--iis-out", "orig.wav", "--audio-out", "orig-codec.wav", "--uart-log", "orig.txt",
                          "--screenshot", "orig.png", "--vcd", "orig.vcd"})
      argv.push_back(a);
    if (!s.window) argv.push_back("--headless");
    argv.insert(argv.end(), s.options.begin(), s.options.end());
    argv.insert(argv.end(), from.begin(), from.end());
    argv.push_back(S3CEV40_FIRMWARE_ELF);
    Result orig = run(argv, dir, 120, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(orig.code, 0) << orig.err;
    EXPECT_EQ(orig.err.find("running headless"), std::string::npos) << orig.err;
    std::string script = slurp(dir + "/rec.scn");
    EXPECT_NE(script.find("touch-down"), std::string::npos) << script;
    EXPECT_NE(script.find("key-down 12"), std::string::npos) << script;
    if (std::string(s.script).find("reset") != std::string::npos)
      EXPECT_NE(script.find("\nreset\n"), std::string::npos) << script;

    Replay r = replay(dir, "rec.scn", from);
    ASSERT_EQ(r.result.code, 0) << r.result.err;
    std::string iis = wav_data(slurp(dir + "/orig.wav"));
    EXPECT_TRUE(audible(iis));
    EXPECT_TRUE(r.iis == iis) << "IIS streams differ: " << r.iis.size() << " and " << iis.size() << " bytes";
    std::string audio = wav_data(slurp(dir + "/orig-codec.wav"));
    EXPECT_TRUE(audible(audio));
    EXPECT_TRUE(r.audio == audio) << "codec outputs differ";
    EXPECT_EQ(r.console, slurp(dir + "/orig.txt"));
    EXPECT_TRUE(r.vcd == slurp(dir + "/orig.vcd")) << "the pin traces differ";
    sim::PanelImage screen{};
    std::string err;
    ASSERT_TRUE(sim::read_panel_png(dir + "/orig.png", screen, err)) << err;
    ASSERT_TRUE(r.have_screen);
    EXPECT_TRUE(r.screen == screen) << "the last screens differ";
  }
}

// The script is written as the session goes: a simulator that is killed
// leaves the inputs up to then, a script that parses.
TEST(Record, AKilledRunLeavesItsInputsSoFar) {
  std::string dir = temp_dir("record-killed");
  write_file(dir + "/s.scn", "wait-uart \"probe ready\" 3s\nuart-send \"ab\"\nkey 4\nwait 60m\n");
  Child c(sim_args({"--script", "s.scn", "--media", "none", "--uart", "none", "--record-session", "rec.scn"}), dir);
  ASSERT_TRUE(Child::wait_for_text(dir + "/rec.scn", "key-up 4\n", 30)) << slurp(dir + "/rec.scn") << c.err();
  c.signal(SIGKILL);
  c.wait();
  std::string script = slurp(dir + "/rec.scn");
  EXPECT_NE(script.find("uart-send \"ab\"\n"), std::string::npos) << script;
  frontend::Script parsed;
  std::string error;
  ASSERT_TRUE(frontend::parse_script(script, "rec.scn", parsed, error)) << error;
  EXPECT_EQ(parsed.commands.back().kind, frontend::Command::KeyUp);
}

// A wait-until the run has passed is a failed expectation, not a silent no-op:
// a replay that has drifted says so.
TEST(Record, WaitUntilInThePastFails) {
  std::string dir = temp_dir("record-past");
  write_file(dir + "/s.scn", "wait 10ms\nwait-until 0.005s\n");
  Result r = run(sim_args({"--script", "s.scn", "--media", "none", "--uart", "none"}), dir);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("s.scn:2: wait-until: the run is at 0.010"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("past 0.005000000000s"), std::string::npos) << r.err;
}

}  // namespace
