// The window and headless mode share one run loop: a run that ends on --for,
// on the virtual-time limit or on a fault ends the same way, at the same
// virtual time, with the same console, IIS stream, pin trace and last screen, whether
// the window (under Xvfb) or nothing is served between the slices.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "run_program.h"

namespace {

using namespace fetest;

struct Ending {
  const char* name;
  const char* script;
  std::vector<std::string> options;
  int code;
};

// The probe: 't' plays a 1 kHz tone for 100 ms, 'l' toggles the left LED,
// '!' executes an undefined instruction.
const Ending kEndings[] = {
    {"for", "wait-uart \"probe ready\" 3s\nuart-send \"t\"\nwait 5s\n", {"--for", "700ms"}, 0},
    {"time_limit", "wait-uart \"probe ready\" 3s\nuart-send \"t\"\nwait 5s\n", {"--time-limit", "650ms"}, 4},
    {"fault", "wait-uart \"probe ready\" 3s\nuart-send \"tl\"\nwait 150ms\nuart-send \"!\"\nwait 5s\n", {}, 3},
};

struct Outputs {
  Result result;
  std::string console, iis, screen, vcd, end_line;
};

Outputs run_mode(const Ending& e, bool window) {
  std::string dir = temp_dir(std::string("loop-") + e.name + (window ? "-w" : "-h"));
  write_file(dir + "/s.scn", e.script);
  std::vector<std::string> argv;
  if (window) argv = {"xvfb-run", "-a", "-f", xauthority(dir), "-s", "-screen 0 1280x800x24"};
  for (const char* a : {SIM_PROGRAM, "--script", "s.scn", "--media", "none", "--uart", "none", "--uart-log",
                        "con.txt", "--iis-out", "iis.wav", "--screenshot", "end.png", "--vcd", "pins.vcd"})
    argv.push_back(a);
  if (!window) argv.push_back("--headless");
  argv.insert(argv.end(), e.options.begin(), e.options.end());
  argv.push_back(PROBE_ELF);
  Outputs r;
  r.result = run(argv, dir, 90, {"SDL_AUDIODRIVER=dummy"});
  r.console = slurp(dir + "/con.txt");
  r.iis = slurp(dir + "/iis.wav");
  r.screen = slurp(dir + "/end.png");
  r.vcd = slurp(dir + "/pins.vcd");
  size_t at = r.result.err.find("[sim] run ended at ");
  if (at != std::string::npos) r.end_line = r.result.err.substr(at, r.result.err.find('\n', at) - at);
  return r;
}

TEST(RunLoop, WindowAndHeadlessEndAlike) {
  if (!have_tool("xvfb-run")) GTEST_SKIP() << "xvfb-run is in the xvfb package (scripts/install-deps.sh)";
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(e.name);
    Outputs h = run_mode(e, false), w = run_mode(e, true);
    EXPECT_EQ(h.result.code, e.code) << h.result.err;
    EXPECT_EQ(w.result.code, e.code) << w.result.err;
    EXPECT_EQ(w.result.err.find("running headless"), std::string::npos) << w.result.err;
    ASSERT_FALSE(h.end_line.empty()) << h.result.err;
    EXPECT_EQ(w.end_line, h.end_line);
    EXPECT_NE(h.console.find("probe ready"), std::string::npos) << h.console;
    EXPECT_EQ(w.console, h.console);
    EXPECT_GT(h.iis.size(), 44u + 4 * 1000);  // the tone's frames at least
    EXPECT_TRUE(w.iis == h.iis) << "IIS streams differ: " << w.iis.size() << " and " << h.iis.size() << " bytes";
    EXPECT_NE(h.vcd.find("led_left"), std::string::npos);
    EXPECT_TRUE(w.vcd == h.vcd) << "the pin traces differ";
    EXPECT_FALSE(h.screen.empty());
    EXPECT_TRUE(w.screen == h.screen) << "the last screens differ";
  }
}


// The simulator among the children of `parent` (xvfb-run runs it as one).
pid_t simulator_child(pid_t parent) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string stat = slurp(e.path().string() + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(s3cev40-sim)") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) return static_cast<pid_t>(std::stol(e.path().filename().string()));
  }
  return -1;
}

// A stop request (SIGTERM) comes at a wall-clock moment, so the two modes
// stop at different virtual times; what must agree is how the run ends:
// exit 0, the stop named, every output closed properly, so that the
// recorded session replays to the same console and IIS stream.
TEST(RunLoop, AStopRequestEndsBothModesCleanly) {
  if (!have_tool("xvfb-run")) GTEST_SKIP() << "xvfb-run is in the xvfb package (scripts/install-deps.sh)";
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "window" : "headless");
    std::string dir = temp_dir(std::string("loop-stop-") + (window ? "w" : "h"));
    write_file(dir + "/s.scn", "wait-uart \"probe ready\" 3s\nuart-send \"t\"\nwait 60m\n");
    std::vector<std::string> argv;
    if (window) argv = {"xvfb-run", "-a", "-f", xauthority(dir), "-s", "-screen 0 1280x800x24"};
    for (const char* a : {SIM_PROGRAM, "--script", "s.scn", "--media", "none", "--uart", "none", "--uart-log",
                          "con.txt", "--iis-out", "iis.wav", "--record-session", "rec.scn"})
      argv.push_back(a);
    if (!window) argv.push_back("--headless");
    argv.push_back(PROBE_ELF);
    Child c(argv, dir, "sim", {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(Child::wait_for_text(dir + "/rec.scn", "uart-send \"t\"", 30)) << c.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the tone
    pid_t sim = window ? simulator_child(c.pid()) : c.pid();
    ASSERT_GT(sim, 0);
    ::kill(sim, SIGTERM);
    Result r = c.wait(30);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("[sim] stopped by a signal at"), std::string::npos) << r.err;

    Result again = run(sim_args({"--script", "rec.scn", "--media", "none", "--uart", "none", "--uart-log",
                                 "replay.txt", "--iis-out", "replay.wav"}),
                       dir);
    ASSERT_EQ(again.code, 0) << again.err;
    std::string console = slurp(dir + "/con.txt"), iis = slurp(dir + "/iis.wav");
    EXPECT_NE(console.find("T\n"), std::string::npos) << console;
    EXPECT_EQ(slurp(dir + "/replay.txt"), console);
    EXPECT_GT(iis.size(), 44u + 4 * 1000);
    EXPECT_TRUE(slurp(dir + "/replay.wav") == iis) << "IIS streams differ";
  }
}

}  // namespace
