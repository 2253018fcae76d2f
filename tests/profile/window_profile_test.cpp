// F9 in the window (a user's X server under xvfb-run, keys from xdotool):
// profiling starts, and stops writing the profile and the report.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace {

using namespace fetest;

TEST(WindowProfile, F9StartsAndStopsProfiling) {
  if (!have_tool("xvfb-run") || !have_tool("xdotool")) GTEST_SKIP() << "xvfb-run and xdotool: scripts/install-deps.sh";
  std::string dir = temp_dir("profile-window");
  write_file(dir + "/w.scn",
             "calibrate 30s\n"
             "wait 1500ms\n"
             "echo \"ready for xdotool\"\n"
             "wait 12s\n");
  write_file(dir + "/drive.sh",
             "\"$@\" 2> sim.err & pid=$!\n"
             "for i in $(seq 1 600); do grep -q 'ready for xdotool' sim.err && break; sleep 0.05; done\n"
             "w=$(xdotool search --sync --name 'S3CEV40 sampler' | head -1)\n"
             "xdotool windowfocus --sync \"$w\"; xdotool key F9; sleep 1; xdotool key F9\n"
             "wait $pid\n");
  Result r = run({"xvfb-run", "-a", "-f", xauthority(dir), "-s", "-screen 0 1280x800x24", "sh", "drive.sh", SIM_PROGRAM, "--script", "w.scn",
                  "--uart", "none", "--speed", "8", "--for", "30s", FIRMWARE_ELF},
                 dir, 120, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"});
  std::string log = slurp(dir + "/sim.err");
  ASSERT_EQ(r.code, 0) << log << r.err;
  EXPECT_NE(log.find("[sim] profiling from "), std::string::npos) << log;
  EXPECT_NE(log.find("[sim] profiling stopped: s3cev40-profile.txt and "), std::string::npos) << log;
  EXPECT_NE(log.find("mixer tick (TIMER0, isr_timer0Asm): "), std::string::npos) << log;
  std::string folded = "\n" + slurp(dir + "/s3cev40-profile.txt.folded");
  EXPECT_NE(folded.find("[IRQ];isr_timer0Asm "), std::string::npos) << folded;
  // Started at a key press: the stacks begin where the CPU was (not unwound),
  // a tick cut into counted in its own level.
  EXPECT_NE(folded.find("\ncontroller_loop "), std::string::npos) << folded;
  EXPECT_EQ(folded.find("\nisr_timer0Asm "), std::string::npos) << folded;
}

}  // namespace
