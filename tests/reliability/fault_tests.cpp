// Faults reach the user: small images that overrun the IRQ stack, write
// past SDRAM, jump to an unmapped address or leave the watchdog running are
// stopped with a message naming the fault, the PC and the processor mode,
// on the harness's board and through s3cev40-sim, headless and in the
// window (exit code 3).
#include "run_program.h"
#include "sim_test.h"

namespace {

using namespace simtest;
using namespace fetest;

struct FaultCase {
  const char* image;
  bool checked;       // needs checked mode (stack tracking; --checked)
  const char* kind;   // Fault::kind
  const char* text;   // in the message
  const char* mode;   // "... in <mode> mode"
  Picos within;
  int64_t pc;         // the faulting instruction: main + pc, or the address itself if negative
};

const FaultCase kFaults[] = {
    {"fault_stack_overrun.elf", true, "stack overrun", "IRQ stack overrun: write at 0x0c7ff2fc", "IRQ", seconds(1), 8},
    {"fault_bad_write.elf", false, "bad access", "write to unmapped address 0x0c800000", "supervisor", seconds(1), 8},
    {"fault_unmapped_exec.elf", false, "bad access", "unmapped address 0x20000000", "supervisor", seconds(1), -0x20000000},
    {"fault_watchdog.elf", false, "watchdog reset", "watchdog", "supervisor", seconds(10), 0},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.image; }

class Faults : public BoardTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, HarnessBoardStopsNamingFaultPcAndMode) {
  const FaultCase& c = GetParam();
  sim::BoardConfig config;
  config.check_alignment = c.checked;
  boot(test_image(c.image), config);
  if (HasFatalFailure()) return;
  EXPECT_EQ(advance(c.within), sim::StopReason::Fault);
  ASSERT_TRUE(board->fault().has_value()) << "no fault within the time";
  const sim::Fault& f = *board->fault();
  EXPECT_EQ(f.kind, c.kind);
  EXPECT_NE(f.message.find(c.text), std::string::npos) << f.message;
  EXPECT_NE(f.message.find(" at pc 0x"), std::string::npos) << f.message;
  EXPECT_NE(f.message.find(std::string(" in ") + c.mode + " mode"), std::string::npos) << f.message;
  // The PC named is the instruction that faulted, not the start of its block.
  uint32_t want = c.pc < 0 ? uint32_t(-c.pc) : sym("main") + uint32_t(c.pc);
  EXPECT_EQ(f.pc, want) << "named " << board->describe_pc(f.pc);
}

TEST_P(Faults, HeadlessProgramExitsThreeWithTheMessage) {
  const FaultCase& c = GetParam();
  std::string dir = temp_dir(std::string("rel-fault-") + c.image);
  std::vector<std::string> args{SIM_PROGRAM, "--headless", "--quiet", "--for", "12s", "--media", "none", "--uart", "none"};
  if (c.checked) args.push_back("--checked");
  args.push_back(test_image(c.image));
  Result r = run(args, dir, 60);
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find(c.kind), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" at pc 0x"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::string(" in ") + c.mode + " mode"), std::string::npos) << r.err;
}

// The window front end runs the same session code: the same report, exit 3.
TEST_P(Faults, WindowProgramExitsThreeWithTheMessage) {
  const FaultCase& c = GetParam();
  if (!have_tool("xvfb-run")) GTEST_SKIP() << "xvfb-run is in the xvfb package (scripts/install-deps.sh)";
  std::string dir = temp_dir(std::string("rel-fault-win-") + c.image);
  std::vector<std::string> args{"xvfb-run", "-a", "-f", xauthority(dir), "-s", "-screen 0 1280x800x24", SIM_PROGRAM, "--quiet",
                                "--speed", "100", "--for", "12s", "--media", "none", "--uart", "none"};
  if (c.checked) args.push_back("--checked");
  args.push_back(test_image(c.image));
  Result r = run(args, dir, 60);
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" at pc 0x"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::string(" in ") + c.mode + " mode"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Images, Faults, ::testing::ValuesIn(kFaults), [](const auto& info) {
  std::string n = info.param.image;
  n = n.substr(6, n.size() - 10);  // fault_<name>.elf
  return n;
});

}  // namespace
