// The GDB stub driven by gdb-multiarch in batch mode, and the board-loading
// GDB script run against it.
#include <gtest/gtest.h>

#include "media_manifest.h"
#include "run_program.h"

namespace {

using namespace fetest;

struct Gdb {
  Result session(const std::string& dir, int port, const std::vector<std::string>& commands,
                 const std::string& elf = PROBE_ELF) {
    std::vector<std::string> a{"gdb-multiarch", "-batch", "-nx", "-ex", "set confirm off", "-ex",
                               "target remote 127.0.0.1:" + std::to_string(port)};
    for (const std::string& c : commands) {
      a.push_back("-ex");
      a.push_back(c);
    }
    a.push_back(elf);
    return run(a, dir, 60);
  }
};

class GdbStub : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tool("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is in scripts/install-deps.sh";
    dir = temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    port = free_port();
  }
  std::unique_ptr<Child> start(std::vector<std::string> args) {
    std::vector<std::string> a{"--gdb", std::to_string(port), "--gdb-wait", "--uart", "none"};
    a.insert(a.end(), args.begin(), args.end());
    auto c = std::make_unique<Child>(sim_args(a), dir);
    EXPECT_TRUE(Child::wait_for_text(c->err_path(), "waiting for the debugger", 20)) << c->err();
    return c;
  }
  std::string dir;
  int port = 0;
};

TEST_F(GdbStub, BreakContinueStepRegistersDetach) {
  auto sim = start({"--media", "none", "--for", "2s"});
  Result g = Gdb().session(dir, port,
                           {"info registers", "break uart0_putint", "continue", "print i", "print mclk", "stepi",
                            "print $pc == uart0_putint", "info registers cpsr", "continue", "print i",
                            "print/x $cpsr & 0x1f", "monitor time", "detach"});
  EXPECT_EQ(g.code, 0) << g.err;
  // At main before anything ran: supervisor mode, IRQ and FIQ off, the loader's stack.
  EXPECT_NE(g.out.find("sp             0xc7ff100"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("cpsr           0xd3"), std::string::npos) << g.out;
  for (int r = 0; r <= 12; ++r) EXPECT_NE(g.out.find("r" + std::to_string(r) + " "), std::string::npos) << r;
  EXPECT_NE(g.out.find("Breakpoint 1, uart0_putint (i=2)"), std::string::npos) << g.out;  // ROM size in MB
  EXPECT_NE(g.out.find("$1 = 2"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("$2 = 64000000"), std::string::npos) << g.out;  // sys_init has set the clock
  EXPECT_NE(g.out.find("$3 = false"), std::string::npos) << g.out;     // one instruction later
  EXPECT_NE(g.out.find("Breakpoint 1, uart0_putint (i=8)"), std::string::npos) << g.out;  // RAM size
  EXPECT_NE(g.out.find("$4 = 8"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("$5 = 0x13"), std::string::npos) << g.out;  // supervisor mode
  EXPECT_NE((g.out + g.err).find("virtual time 0.0"), std::string::npos) << g.out << g.err;
  // Detached: the board ran on to --for.
  Result r = sim->wait(60);
  EXPECT_EQ(r.code, 0) << r.err;
}

// The sampler itself: the first screen_set is the splash, the second (after
// the calibration, answered by the panel model) the main screen.
TEST_F(GdbStub, SamplerBreakAtScreenSet) {
  Child sim({SIM_PROGRAM, "--headless", "--quiet", "--gdb", std::to_string(port), "--gdb-wait", "--uart", "none",
             "--auto-calibrate", "--for", "20s"},
            dir);
  ASSERT_TRUE(Child::wait_for_text(sim.err_path(), "waiting for the debugger", 20)) << sim.err();
  Result g = Gdb().session(dir, port,
                           {"break screen_set", "continue", "print current_screen", "print screen == &splash_screen",
                            "step", "info registers pc", "continue", "print current_screen == &splash_screen",
                            "print screen == &zorvel_screen", "info registers", "delete", "detach"},
                           S3CEV40_FIRMWARE_ELF);
  EXPECT_EQ(g.code, 0) << g.err;
  EXPECT_NE(g.out.find("Breakpoint 1, screen_set"), std::string::npos) << g.out << g.err;
  EXPECT_NE(g.out.find("$1 = (screen_t *) 0x0"), std::string::npos) << g.out;  // nothing shown yet
  EXPECT_NE(g.out.find("$2 = true"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("$3 = true"), std::string::npos) << g.out;  // the splash is up
  EXPECT_NE(g.out.find("$4 = true"), std::string::npos) << g.out;  // calibrated: the main screen next
  EXPECT_NE(g.out.find("cpsr "), std::string::npos) << g.out;
  EXPECT_EQ(sim.wait(60).code, 0);
}

TEST_F(GdbStub, MemoryWriteInterruptResetKill) {
  auto sim = start({"--media", "none", "--for", "10m"});
  Result g = Gdb().session(dir, port,
                           {"set {unsigned int}0x0c700000 = 0xcafe1234", "print/x *(unsigned int *)0x0c700000",
                            "print/x *(unsigned char *)0x0c700001", "print *(int *)0x20000000",
                            // Ctrl-C one second into a continue
                            "python import threading; threading.Timer(1.0, lambda: "
                            "gdb.post_event(lambda: gdb.execute('interrupt'))).start()",
                            "continue", "print mclk", "monitor reset", "maintenance flush register-cache",
                            "print mclk", "print $pc == main", "print/x *(unsigned int *)0x0c700000",
                            "kill"});
  EXPECT_NE(g.out.find("$1 = 0xcafe1234"), std::string::npos) << g.out << g.err;
  EXPECT_NE(g.out.find("$2 = 0x12"), std::string::npos) << g.out;
  EXPECT_NE(g.err.find("Cannot access memory at address 0x20000000"), std::string::npos) << g.err;
  EXPECT_NE(g.out.find("SIGINT"), std::string::npos) << g.out;  // the interrupt stopped it
  EXPECT_NE(g.out.find("$3 = 64000000"), std::string::npos) << g.out;
  EXPECT_NE((g.out + g.err).find("board reset"), std::string::npos) << g.out << g.err;
  EXPECT_NE(g.out.find("$4 = 8000000"), std::string::npos) << g.out;  // a fresh load: CLKIN
  EXPECT_NE(g.out.find("$5 = true"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("$6 = 0x0"), std::string::npos) << g.out;  // RAM reloaded
  Result r = sim->wait(20);
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(GdbStub, LoadBoardScriptWritesTheElfAndEveryMediaFile) {
  auto entries = zorvel_media::read_manifest(MEDIA_DIR);
  ASSERT_TRUE(entries.ok()) << entries.error;
  auto sim = start({"--media", "none", "--for", "1s"});
  std::vector<std::string> cmds{"source " GDB_LOAD_SCRIPT, "load-board " MEDIA_DIR, "verify-board " MEDIA_DIR};
  for (size_t i = 0; i < entries.entries.size(); ++i) {
    const auto& e = entries.entries[i];
    char range[64];
    std::snprintf(range, sizeof range, "0x%x 0x%llx", e.address,
                  static_cast<unsigned long long>(e.address + e.size));
    cmds.push_back("dump binary memory " + dir + "/dump" + std::to_string(i) + ".bin " + range);
  }
  cmds.push_back("print $pc == main");
  cmds.push_back("kill");
  Result g = Gdb().session(dir, port, cmds, PROBE_ELF);
  EXPECT_NE(g.out.find("board loaded: " + std::to_string(entries.entries.size()) + " media files"), std::string::npos)
      << g.out << g.err;
  EXPECT_NE(g.out.find("media verified"), std::string::npos) << g.out << g.err;
  EXPECT_NE(g.out.find("= true"), std::string::npos) << g.out;
  for (size_t i = 0; i < entries.entries.size(); ++i)
    EXPECT_EQ(slurp(dir + "/dump" + std::to_string(i) + ".bin"), slurp(entries.entries[i].path.string()))
        << entries.entries[i].file;
  sim->wait(20);
}

TEST_F(GdbStub, LoadBoardRefusesABadManifestBeforeWriting) {
  std::string media = dir + "/media";
  std::filesystem::create_directories(media);
  write_file(media + "/a.raw", "abcd");
  write_file(media + "/manifest.txt", "0x0c400000 a.raw\n0x0d000000 a.raw\n");
  auto sim = start({"--media", "none", "--for", "1s"});
  Result g = Gdb().session(dir, port, {"source " GDB_LOAD_SCRIPT, "load-board " + media,
                                       "print/x *(unsigned int *)0x0c400000", "kill"});
  EXPECT_NE(g.err.find("manifest.txt:2: 'a.raw' (4 bytes at 0x0d000000) does not fit in SDRAM"), std::string::npos)
      << g.err;
  EXPECT_NE(g.out.find("$1 = 0x0"), std::string::npos) << g.out;  // nothing was written
  sim->wait(20);
}

}  // namespace
