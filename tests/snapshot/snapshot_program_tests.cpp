// s3cev40-sim with snapshots: a run saved at the main screen by the scenario
// command and continued from it with --load-state shows the same screen and
// sends the same IIS stream as the run that went on; --save-state at the end;
// unusable snapshots end the run with exit 2 naming the file.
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

}  // namespace
