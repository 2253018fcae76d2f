// The GDB stub driven by gdb-multiarch in batch mode, and the board-loading
// GDB script run against it.
#include <gtest/gtest.h>
#include <poll.h>

#include "media_manifest.h"
#include "png_io.h"
#include "run_program.h"

namespace {

using namespace fetest;

struct Gdb {
  static std::vector<std::string> argv(int port, const std::vector<std::string>& commands, const std::string& elf) {
    std::vector<std::string> a{"gdb-multiarch", "-batch", "-nx", "-ex", "set confirm off", "-ex",
                               "target remote 127.0.0.1:" + std::to_string(port)};
    for (const std::string& c : commands) {
      a.push_back("-ex");
      a.push_back(c);
    }
    a.push_back(elf);
    return a;
  }
  // A hung stub fails the test at `seconds` instead of hanging it.
  Result session(const std::string& dir, int port, const std::vector<std::string>& commands,
                 const std::string& elf = PROBE_ELF, double seconds = 60) {
    return run(argv(port, commands, elf), dir, seconds);
  }
};

// Ctrl-C `seconds` into the next command that runs the target.
std::string interrupt_after(double seconds) {
  return "python import threading; threading.Timer(" + std::to_string(seconds) +
         ", lambda: gdb.post_event(lambda: gdb.execute('interrupt'))).start()";
}

// A bare TCP peer of the stub: what a port probe or a stalled debugger does.
class RawPeer {
 public:
  explicit RawPeer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~RawPeer() { close(); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // What arrives within `seconds`; stops early at the peer's close.
  std::string receive(double seconds) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[512];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_by_peer_ = true;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  bool closed_by_peer() const { return closed_by_peer_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false, closed_by_peer_ = false;
};

class GdbStub : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tool("gdb-multiarch")) GTEST_SKIP() << "gdb-multiarch is in scripts/install-deps.sh";
    dir = temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    port = free_port();
  }
  std::unique_ptr<Child> start(std::vector<std::string> args, bool probe = true) {
    std::vector<std::string> a{"--gdb", std::to_string(port), "--gdb-wait", "--uart", "none"};
    a.insert(a.end(), args.begin(), args.end());
    // Each start its own log: a later one must not find an earlier one's lines.
    auto c = std::make_unique<Child>(sim_args(a, probe), dir, "sim" + std::to_string(starts++));
    EXPECT_TRUE(Child::wait_for_text(c->err_path(), "waiting for the debugger", 20)) << c->err();
    return c;
  }
  std::string dir;
  int port = 0, starts = 0;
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
  EXPECT_NE(r.err.find("gdb: the debugger killed the run"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runs on"), std::string::npos) << r.err;
}

// A debugger that only stops the board and resets it changes nothing a
// recorded session cannot say: the reset is in the script, and the replay
// gives the same console (two boots) as the session did.
TEST_F(GdbStub, AMonitorResetIsRecordedAndReplays) {
  auto sim = start({"--media", "none", "--for", "10m", "--uart-log", "con.txt", "--record-session", "rec.scn"});
  Result g = Gdb().session(dir, port, {interrupt_after(0.5), "continue", "monitor reset", interrupt_after(0.5),
                                       "continue", "kill"});
  EXPECT_NE((g.out + g.err).find("board reset"), std::string::npos) << g.out << g.err;
  Result r = sim->wait(20);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string script = slurp(dir + "/rec.scn");
  EXPECT_NE(script.find("\nreset\n"), std::string::npos) << script;
  Result again = run(sim_args({"--script", "rec.scn", "--media", "none", "--uart", "none", "--uart-log", "replay.txt"}),
                     dir);
  ASSERT_EQ(again.code, 0) << again.err;
  std::string console = slurp(dir + "/con.txt");
  size_t first = console.find("probe ready\n");
  ASSERT_NE(first, std::string::npos) << console;
  EXPECT_NE(console.find("probe ready\n", first + 1), std::string::npos) << console;
  EXPECT_EQ(slurp(dir + "/replay.txt"), console);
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

// Breakpoints, steps and inferior calls in code the board has already run
// (and so translated): the mixer's wait for room in the IIS FIFO, inside the
// timer interrupt (IRQ mode, IRQs masked), and key_take in the main loop
// (inlined in controller_loop: supervisor mode, IRQs on). gdb returns from a call through a breakpoint
// it puts at the entry point.
TEST_F(GdbStub, StepsBreakpointsAndCallsInCodeThatHasRun) {
  write_file(dir + "/fifo_wait.py",
             "import gdb\n"
             "arch = gdb.selected_frame().architecture()\n"
             "start = int(gdb.parse_and_eval('(unsigned int)&isr_timer0Asm'))\n"
             "insns = arch.disassemble(start, count=800)\n"
             "# ldr r1, [r0, #IISFCON]; and r1, r1, #0xf0: the FIFO wait\n"
             "wait = next(a['addr'] for a, b in zip(insns, insns[1:])\n"
             "            if a['asm'].startswith('ldr\\tr1, [r0, #12]') and b['asm'].startswith('and')\n"
             "            and '#240' in b['asm'])\n"
             "gdb.set_convenience_variable('fifo_wait', wait)\n"
             "# key_take's swap, inlined into the main loop\n"
             "start = int(gdb.parse_and_eval('(unsigned int)&controller_loop'))\n"
             "poll = next(a['addr'] for a in arch.disassemble(start, count=40) if a['asm'].startswith('swpb'))\n"
             "gdb.set_convenience_variable('main_poll', poll)\n");
  auto sim = start({"--auto-calibrate", "--for", "600s"}, false);
  Result g = Gdb().session(dir, port,
                           {"source fifo_wait.py", "break *$fifo_wait", "continue", "print $pc == $fifo_wait",
                            "print/x $cpsr & 0x9f", "print keypad_status(3)", "print $pc == $fifo_wait", "delete",
                            interrupt_after(1.0), "continue", "stepi", "stepi", "print keypad_status(3)",
                            "break *$fifo_wait", "continue", "print $pc == $fifo_wait", "stepi",
                            "print $pc == $fifo_wait + 4", "delete", "break *$main_poll", "continue",
                            "print/x $cpsr & 0x80", "print keypad_status(3)", "monitor time", "call lcd_clear()",
                            "monitor time", "continue", "print $pc == $main_poll",
                            "kill"},
                           S3CEV40_FIRMWARE_ELF, 90);
  EXPECT_EQ(g.code, 0) << g.out << g.err;
  // Booleans print as 1 in the assembly source, true in C++.
  EXPECT_NE(g.out.find("$1 = 1"), std::string::npos) << g.out << g.err;
  EXPECT_NE(g.out.find("$2 = 0x92"), std::string::npos) << g.out;  // IRQ mode, IRQs masked
  EXPECT_NE(g.out.find("$3 = 0 '\\000'"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("$4 = 1"), std::string::npos) << g.out;  // the registers came back
  EXPECT_NE(g.out.find("SIGINT"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("$5 = 0 '\\000'"), std::string::npos) << g.out;  // a call after Ctrl-C and steps
  EXPECT_NE(g.out.find("$6 = 1"), std::string::npos) << g.out;  // a breakpoint in translated code
  EXPECT_NE(g.out.find("$7 = 1"), std::string::npos) << g.out;  // one step is one instruction
  EXPECT_NE(g.out.find("Breakpoint 3, "), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("$8 = 0x0"), std::string::npos) << g.out;  // IRQs on
  EXPECT_NE(g.out.find("$9 = 0 '\\000'"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("$10 = true"), std::string::npos) << g.out;  // the main loop runs on after it
  // lcd_clear runs for about a millisecond: timer interrupts come and are
  // served inside the call.
  std::vector<unsigned long long> taken;
  std::string text = g.out + g.err;
  for (size_t at = 0; (at = text.find(" interrupts taken", at)) != std::string::npos; ++at) {
    size_t from = text.rfind(", ", at);
    taken.push_back(std::stoull(text.substr(from + 2, at - from - 2)));
  }
  ASSERT_EQ(taken.size(), 2u) << text;
  EXPECT_GT(taken[1], taken[0]) << text;
  Result r = sim->wait(20);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("gdb: the debugger killed the run"), std::string::npos) << r.err;
}

// Write, read and access watchpoints on one byte of the frame buffer: the
// probe clears it (lcd_clear, word stores), then draws its square's first
// pixel into it (lcd_putpixel: a byte read, then a byte write). Each stop is
// right after the accessing instruction.
TEST_F(GdbStub, HardwareWatchpointsStopAfterTheAccess) {
  auto sim = start({"--media", "none", "--for", "1s"});
  Result g = Gdb().session(dir, port,
                           {"awatch lcd_buffer[4810]", "continue", "x/i $pc - 4", "delete",
                            "watch lcd_buffer[4810]", "continue", "x/i $pc - 4", "delete",
                            "rwatch lcd_buffer[4810]", "continue", "x/i $pc - 4", "delete", "detach"});
  EXPECT_EQ(g.code, 0) << g.out << g.err;
  auto after = [&](const std::string& a, const std::string& b) {
    size_t at = g.out.find(a);
    return at != std::string::npos && g.out.find(b, at) != std::string::npos;
  };
  EXPECT_TRUE(after("Hardware access (read/write) watchpoint 1: lcd_buffer[4810]", "Value = 0 '\\000'")) << g.out;
  EXPECT_TRUE(after("Value = 0 '\\000'", "in lcd_clear ()")) << g.out;
  EXPECT_TRUE(after("in lcd_clear ()", "str\t")) << g.out;
  EXPECT_TRUE(after("Hardware watchpoint 2: lcd_buffer[4810]", "Old value = 0 '\\000'\nNew value = 240 '\\360'"))
      << g.out;
  EXPECT_TRUE(after("New value = 240", "in lcd_putpixel")) << g.out;
  EXPECT_TRUE(after("New value = 240", "strb\t")) << g.out;
  EXPECT_TRUE(after("Hardware read watchpoint 3: lcd_buffer[4810]", "Value = 240 '\\360'")) << g.out;
  EXPECT_TRUE(after("Value = 240 '\\360'\n", "ldrb\t")) << g.out;
  Result r = sim->wait(30);
  EXPECT_EQ(r.code, 0) << r.err;
}

// gdb killed while it watches (a hardware watchpoint: the stub runs the
// board; a software one: gdb steps it): the board runs on without it and the
// simulator still ends on SIGTERM.
TEST_F(GdbStub, KillingTheDebuggerMidWatchLeavesTheBoardRunning) {
  for (bool hardware : {true, false}) {
    SCOPED_TRACE(hardware ? "hardware watchpoint" : "software watchpoint");
    port = free_port();
    auto sim = start({"--media", "none", "--for", "600s"});
    std::vector<std::string> cmds{"watch lcd_buffer[0]", "continue"};
    if (!hardware) cmds.insert(cmds.begin(), "set can-use-hw-watchpoints 0");
    Child gdb(Gdb::argv(port, cmds, PROBE_ELF), dir, hardware ? "gdb-hw" : "gdb-sw");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(gdb.running()) << gdb.out() << gdb.err();
    gdb.signal(SIGKILL);
    gdb.wait(5);
    EXPECT_TRUE(Child::wait_for_text(sim->err_path(), "the board runs on", 10)) << sim->err();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(sim->running());
    sim->signal(SIGTERM);
    Result r = sim->wait(5);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("gdb: the debugger left"), std::string::npos) << r.err;
  }
}

// --gdb-wait holds the board until a debugger resumes it: not a port probe,
// not a debugger that disconnects without resuming; the next one finds the
// board untouched.
TEST_F(GdbStub, GdbWaitHoldsUntilADebuggerResumes) {
  auto sim = start({"--media", "none", "--for", "1s"});
  auto held_count = [&] {
    std::string err = sim->err();
    size_t n = 0;
    for (size_t at = 0; (at = err.find("not resumed; the board waits for a debugger", at)) != std::string::npos; ++at)
      ++n;
    return n;
  };
  {
    RawPeer probe(port);
    ASSERT_TRUE(probe.connected());
  }
  for (int i = 0; i < 500 && held_count() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(held_count(), 1u) << sim->err();
  Result first = Gdb().session(dir, port, {"print $pc == main", "disconnect"});
  EXPECT_NE(first.out.find("$1 = true"), std::string::npos) << first.out << first.err;
  for (int i = 0; i < 500 && held_count() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(held_count(), 2u) << sim->err();
  EXPECT_TRUE(sim->running());
  Result second = Gdb().session(dir, port, {"monitor time", "print $pc == main", "detach"});
  EXPECT_NE((second.out + second.err).find("virtual time 0.000000 s, 0 instructions"), std::string::npos)
      << second.out << second.err;
  EXPECT_NE(second.out.find("$1 = true"), std::string::npos) << second.out;
  Result r = sim->wait(30);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("gdb: the debugger detached"), std::string::npos) << r.err;
}

// A peer that stops acknowledging is dropped with a log line; the board then
// does what the options say (held with --gdb-wait, running without), and a
// silent peer does not keep SIGTERM from ending the run.
TEST_F(GdbStub, APeerThatStopsAnsweringIsDropped) {
  struct Case {
    bool wait;
    const char* then;
  };
  for (const Case& c : {Case{true, "not resumed; the board waits for a debugger"}, Case{false, "the board runs on"}}) {
    SCOPED_TRACE(c.then);
    port = free_port();
    // Without fast-forward the probe's idle loop keeps the board busy for minutes.
    std::vector<std::string> a{"--gdb", std::to_string(port), "--uart", "none", "--media", "none", "--for", "600s",
                               "--no-fast-forward"};
    if (c.wait) a.push_back("--gdb-wait");
    Child sim(sim_args(a), dir, c.wait ? "sim-wait" : "sim-run");
    ASSERT_TRUE(Child::wait_for_text(sim.err_path(), "GDB stub on", 20)) << sim.err();
    RawPeer stalled(port);
    ASSERT_TRUE(stalled.connected());
    ASSERT_TRUE(Child::wait_for_text(sim.err_path(), "debugger connected", 10)) << sim.err();
    stalled.send("$?#3f");  // (a board halted by the connection reports the stop unasked too)
    EXPECT_NE(stalled.receive(1).find("$S05#b8"), std::string::npos);
    // No '+' for the reply.
    EXPECT_TRUE(Child::wait_for_text(sim.err_path(), "no acknowledgement from the debugger for 5 s; dropped it", 10))
        << sim.err();
    stalled.receive(1);
    EXPECT_TRUE(stalled.closed_by_peer());
    EXPECT_TRUE(Child::wait_for_text(sim.err_path(), c.then, 5)) << sim.err();
    RawPeer silent(port);
    ASSERT_TRUE(Child::wait_for_text(sim.err_path() , "debugger connected", 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(sim.running());
    sim.signal(SIGTERM);
    Result r = sim.wait(5);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("stopped by a signal"), std::string::npos) << r.err;
  }
}

// The window keeps drawing while the debugger holds the board: gdb paints
// the frame buffer black at a breakpoint and the window shows it.
TEST_F(GdbStub, TheWindowIsRedrawnWhileTheDebuggerHoldsTheBoard) {
  if (!have_tool("xvfb-run") || !have_tool("import")) GTEST_SKIP() << "xvfb-run and import (imagemagick) needed";
  std::string p = std::to_string(port);
  write_file(dir + "/held.sh",
             std::string(SIM_PROGRAM) + " --quiet --media none --uart none --gdb " + p + " --gdb-wait --for 1s " +
                 PROBE_ELF + " 2>sim.err &\n"
                 "for i in $(seq 200); do grep -q 'waiting for the debugger' sim.err && break; sleep 0.05; done\n"
                 "timeout 60 gdb-multiarch -batch -nx -ex 'target remote 127.0.0.1:" + p + "' "
                 "-ex 'break uart0_getchar' -ex continue "
                 "-ex \"python gdb.selected_inferior().write_memory("
                 "int(gdb.parse_and_eval('(unsigned int)&lcd_buffer')), b'\\\\xff' * 38400)\" "
                 "-ex 'python import time; time.sleep(1.0)' -ex 'shell import -window root held.png' -ex kill " +
                 PROBE_ELF + "\nwait\ncat sim.err >&2\n");
  Result r = run({"xvfb-run", "-a", "-f", xauthority(dir), "-s", "-screen 0 1280x800x24", "bash", "held.sh"}, dir, 90,
                 {"SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  frontend::Image shot;
  std::string err;
  ASSERT_TRUE(frontend::read_png(dir + "/held.png", shot, err)) << err << r.out << r.err;
  size_t black = 0;
  for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3) black += shot.rgb[i] == 0 && shot.rgb[i + 1] == 0 && shot.rgb[i + 2] == 0;
  // The panel at 2x is 640 x 480; before the write only the 40 x 40 square was black.
  EXPECT_GE(black, 640u * 480u) << r.out << r.err;
}

// --headless --gdb with neither --script nor --for runs until the debugger
// kills the run (as --help says), not the demo: no demo folder, still
// running a while later, ended by gdb's kill with a line that says so.
TEST_F(GdbStub, HeadlessWithGdbRunsUntilTheDebuggerKills) {
  Result help = run({SIM_PROGRAM, "--help"}, dir);
  EXPECT_NE(help.out.find("with --gdb instead, until the debugger\n"), std::string::npos) << help.out;
  Child sim(sim_args({"--gdb", std::to_string(port), "--uart", "none", "--media", "none"}), dir);
  ASSERT_TRUE(Child::wait_for_text(sim.err_path(), "GDB stub on", 20)) << sim.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(sim.running()) << sim.err();
  Result g = Gdb().session(dir, port, {"print $pc != main", "kill"});
  EXPECT_NE(g.out.find("$1 = true"), std::string::npos) << g.out << g.err;  // it ran, halted by the connection
  Result r = sim.wait(20);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("gdb: the debugger killed the run"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("demo"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/s3cev40-demo"));
}

}  // namespace
