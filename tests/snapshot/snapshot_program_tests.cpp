// s3cev40-sim with snapshots: a run saved at the main screen by the scenario
// command and continued from it with --load-state shows the same screen and
// sends the same IIS stream as the run that went on; --save-state at the end;
// unusable snapshots end the run with exit 2 naming the file. And gdb-multiarch
// going back with reverse-stepi, reverse-continue, reverse-step and
// reverse-finish to the very places the run passed through.
#include <gtest/gtest.h>

#include "run_program.h"

namespace {

using namespace fetest;

std::vector<std::string> firmware_args(std::vector<std::string> args) {
  std::vector<std::string> a{SIM_PROGRAM, "--headless", "--quiet", "--uart", "none"};
  a.insert(a.end(), args.begin(), args.end());
  return a;
}

// The samples of a WAV file written by --iis-out (after its 44-byte header).
std::string wav_data(const std::string& path) {
  std::string w = slurp(path);
  return w.size() > 44 ? w.substr(44) : std::string();
}

TEST(SnapshotProgram, ARunGoesOnFromItsSnapshotAsIfNeverInterrupted) {
  std::string dir = temp_dir("snapshot");
  // The touch on a pad starts a loop: sound and a changed screen after the split.
  const std::string after = "touch 76 171\nwait 700ms\nscreenshot ";
  write_file(dir + "/a.scn", "calibrate\nwait 300ms\nsave-state main.snap\n" + after + "a.png\n");
  write_file(dir + "/b.scn", after + "b.png\n");
  Result a = run(firmware_args({"--script", "a.scn", "--iis-out", "a.wav", "--out", "."}), dir);
  ASSERT_EQ(a.code, 0) << a.err;
  Result b = run(firmware_args({"--load-state", "main.snap", "--script", "b.scn", "--iis-out", "b.wav", "--out", ".",
                                "--save-state", "end.snap"}),
                 dir);
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(slurp(dir + "/a.png"), slurp(dir + "/b.png"));
  std::string whole = wav_data(dir + "/a.wav"), tail = wav_data(dir + "/b.wav");
  ASSERT_GT(tail.size(), 40000u);  // 0.7 s of 15625 Hz stereo frames
  ASSERT_LT(tail.size(), whole.size());
  EXPECT_TRUE(whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0)
      << "the stream after the snapshot differs from the uninterrupted run's";
  // The snapshot written at the end of a run starts another.
  Result c = run(firmware_args({"--load-state", "end.snap", "--for", "20ms"}), dir);
  EXPECT_EQ(c.code, 0) << c.err;
}

TEST(SnapshotProgram, UnusableSnapshotsExitTwoNamingTheFile) {
  std::string dir = temp_dir("snapshot-bad");
  write_file(dir + "/junk.snap", "not a snapshot at all");
  Result made = run(firmware_args({"--for", "100ms", "--save-state", "fw.snap"}), dir);
  ASSERT_EQ(made.code, 0) << made.err;
  std::string fw = slurp(dir + "/fw.snap");
  write_file(dir + "/cut.snap", fw.substr(0, fw.size() / 3));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--load-state", "junk.snap"}, "junk.snap: not a board snapshot"},
      {{"--load-state", "cut.snap"}, "cut.snap: truncated"},
      {{"--load-state", "missing.snap"}, "missing.snap: cannot open the snapshot"},
      {{"--load-state", "fw.snap", PROBE_ELF}, "fw.snap: made with another firmware"},
  };
  for (auto& c : cases) {
    auto args = firmware_args(c.args);
    args.insert(args.end(), {"--for", "10ms"});
    Result r = run(args, dir);
    EXPECT_EQ(r.code, 2) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "want: " << c.message << "\ngot: " << r.err;
  }
}

// --- reverse execution -------------------------------------------------------

// The registers and the instruction count identify a place in the run.
const char* const kPlaces =
    "import gdb\n"
    "def place():\n"
    "    regs = [int(gdb.parse_and_eval('$r%d' % i)) & 0xffffffff for i in range(16)]\n"
    "    regs.append(int(gdb.parse_and_eval('$cpsr')) & 0xffffffff)\n"
    "    return regs, gdb.execute('monitor time', to_string=True).split(',')[1].strip()\n"
    "def where():\n"
    "    f = gdb.selected_frame()\n"
    "    return f.name()\n";

class ReverseDebugging : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tool("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is in scripts/install-deps.sh";
    dir = temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    port = free_port();
    write_file(dir + "/places.py", kPlaces);
  }
  // The sampler (or `elf`) under the stub, held for the debugger; gdb runs `commands`.
  Result session(std::vector<std::string> sim_extra, const std::vector<std::string>& commands,
                 const std::string& elf = S3CEV40_FIRMWARE_ELF) {
    std::vector<std::string> a = firmware_args({"--auto-calibrate", "--gdb", std::to_string(port), "--gdb-wait"});
    a.insert(a.end(), sim_extra.begin(), sim_extra.end());
    if (elf != S3CEV40_FIRMWARE_ELF) a.insert(a.end(), {"--media", "none", elf});
    Child sim(a, dir);
    EXPECT_TRUE(Child::wait_for_text(sim.err_path(), "waiting for the debugger", 20)) << sim.err();
    std::vector<std::string> g{"gdb-multiarch", "-batch", "-nx", "-ex", "set confirm off", "-ex",
                               "target remote 127.0.0.1:" + std::to_string(port), "-ex", "source places.py"};
    for (const std::string& c : commands) g.insert(g.end(), {"-ex", c});
    g.push_back(elf);
    return run(g, dir, 90);
  }
  std::string dir;
  int port = 0;
};

TEST_F(ReverseDebugging, ReverseStepiAndReverseContinueComeBackToTheSamePlaces) {
  write_file(dir + "/check.py",
             "seen = []\n"
             "for i in range(8):\n"
             "    seen.append(place()); gdb.execute('stepi')\n"
             "bad = 0\n"
             "for i in reversed(range(8)):\n"
             "    gdb.execute('reverse-stepi')\n"
             "    if place() != seen[i]: bad += 1\n"
             "print('reverse-stepi mismatches: %d' % bad)\n"
             "for kind in ('break', 'watch'):\n"
             "    gdb.execute('delete')\n"
             "    gdb.execute('break isr_timer0Asm' if kind == 'break' else 'watch ticks')\n"
             "    hits = []\n"
             "    for i in range(4):\n"
             "        gdb.execute('continue'); hits.append(place())\n"
             "    bad = 0\n"
             "    for i in reversed(range(3)):\n"
             "        gdb.execute('reverse-continue')\n"
             "        # gdb steps back over the access: one stepi redoes it\n"
             "        if kind == 'watch': gdb.execute('stepi')\n"
             "        if place() != hits[i]: bad += 1\n"
             "    print('reverse-continue to a %s: %d mismatches' % (kind, bad))\n");
  // Booted first (6 s), so the history has snapshots to go back through.
  Result g = session({"--for", "600s"}, {"break isr_timer0Asm", "continue", "source check.py", "monitor history",
                                         "delete", "reverse-continue", "kill"});
  EXPECT_EQ(g.code, 0) << g.out << g.err;
  EXPECT_NE(g.out.find("reverse-stepi mismatches: 0"), std::string::npos) << g.out << g.err;
  EXPECT_NE(g.out.find("reverse-continue to a break: 0 mismatches"), std::string::npos) << g.out << g.err;
  EXPECT_NE(g.out.find("reverse-continue to a watch: 0 mismatches"), std::string::npos) << g.out << g.err;
  EXPECT_NE((g.out + g.err).find("history from "), std::string::npos) << g.out << g.err;
  // Nothing to stop at: back to where the history begins, as gdb says.
  EXPECT_NE((g.out + g.err).find("No more reverse-execution history"), std::string::npos) << g.out << g.err;
}

// A key pressed by the scenario (an input the replays give again): out of
// the keypad driver the way it came in.
TEST_F(ReverseDebugging, ReverseStepAndReverseFinishLeaveAFunctionTheWayItCame) {
  write_file(dir + "/key.scn", "wait 6500ms\nkey 3\nwait 60s\n");
  write_file(dir + "/check.py",
             "entry = place()\n"
             "gdb.execute('next'); gdb.execute('next')\n"
             "inside = place()\n"
             "gdb.execute('next')\n"
             "gdb.execute('reverse-step')\n"
             "print('reverse-step back: %s' % (place() == inside))\n"
             "gdb.execute('delete')\n"
             "gdb.execute('reverse-finish')\n"
             "print('reverse-finish in: %s' % where())\n"
             "gdb.execute('stepi')\n"
             "print('then at the entry again: %s' % (place() == entry))\n");
  Result g = session({"--script", "key.scn"}, {"break keypad_scan", "continue", "source check.py", "kill"});
  EXPECT_EQ(g.code, 0) << g.out << g.err;
  EXPECT_NE(g.out.find("reverse-step back: True"), std::string::npos) << g.out << g.err;
  EXPECT_NE(g.out.find("reverse-finish in: isr_keypad"), std::string::npos) << g.out << g.err;
  EXPECT_NE(g.out.find("then at the entry again: True"), std::string::npos) << g.out << g.err;
}

// What happened just before it went wrong: back from the fault's stop.
TEST_F(ReverseDebugging, BackFromAFaultToTheInstructionsBeforeIt) {
  Result g = session({"--for", "5s"},
                     {"continue", "print/x $pc", "reverse-stepi", "print/x $pc", "reverse-stepi", "print/x $pc",
                      "print/x $r1", "stepi", "stepi", "print/x $pc", "kill"},
                     FAULT_ELF);
  EXPECT_EQ(g.code, 0) << g.out << g.err;
  // main: ldr r0 (0x...00), mov r1, #0x55 (04), str r1, [r0] (08) faults.
  EXPECT_NE(g.out.find("$1 = 0xc100008"), std::string::npos) << g.out << g.err;
  EXPECT_NE(g.out.find("$2 = 0xc100008"), std::string::npos) << g.out;  // before the str, no fault
  EXPECT_NE(g.out.find("$3 = 0xc100004"), std::string::npos) << g.out;  // before the mov
  EXPECT_NE(g.out.find("$4 = 0x0"), std::string::npos) << g.out;        // r1 not set yet
  EXPECT_NE(g.out.find("$5 = 0xc100008"), std::string::npos) << g.out;  // and the str faults again
  EXPECT_EQ(g.out.find("cannot go back"), std::string::npos) << g.out << g.err;
}

}  // namespace
