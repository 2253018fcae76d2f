// s3cev40-sim run as a user runs it: exit codes, scenario commands, output
// files read back by independent tools, the VCD trace decoded to L3 bytes,
// the serial bridges, and clean ends on SIGTERM.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <cstring>
#include <map>

#include "machine/machine.h"
#include "media_manifest.h"
#include "png_io.h"
#include "recorders/vcd_writer.h"
#include "run_program.h"

namespace {

using namespace fetest;

TEST(Program, HelpListsEveryOptionAndExitCode) {
  std::string dir = temp_dir("help");
  Result r = run({SIM_PROGRAM, "--help"}, dir);
  EXPECT_EQ(r.code, 0);
  for (const char* opt : {"--media", "--headless", "--script", "--for", "--auto-calibrate", "--uart ", "--uart-baud", "--uart-log",
                          "--audio-out", "--iis-out", "--screenshot", "--vcd", "--gdb ", "--gdb-wait", "--speed",
                          "--seed", "Exit codes", "1 2 3 4 / q w e r / a s d f / z x c v"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

TEST(Program, UnusableInputsExitTwoNamingThem) {
  std::string dir = temp_dir("usage");
  write_file(dir + "/bad.scn", "wait 10ms\nuart-log early.txt\nkey 99\n");
  write_file(dir + "/nomodel.scn", "wait 1ms\n");
  std::filesystem::create_directories(dir + "/emptymedia");
  struct Case {
    std::vector<std::string> args;
    bool probe;
    const char* message;
  } cases[] = {
      {{"--bogus"}, true, "unknown option '--bogus'"},
      {{"--for", "1 s"}, true, "is not a duration"},
      {{"--for", "10ms"}, false, "/nonexistent.elf"},  // firmware below
      {{"--script", "bad.scn"}, true, "bad.scn:3: key: key '99' is not 0 to 15"},
      {{"--script", "missing.scn"}, true, "missing.scn: cannot read the script"},
      {{"--media", "emptymedia", "--for", "10ms"}, true, "manifest"},
      {{"--uart-log", "bad.scn/x.txt", "--for", "1ms"}, true, "bad.scn"},  // its folder is a file
  };
  for (auto& c : cases) {
    auto args = sim_args(c.args, c.probe);
    if (!c.probe) args.push_back("/nonexistent.elf");
    Result r = run(args, dir);
    EXPECT_EQ(r.code, 2) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "want: " << c.message << "\ngot: " << r.err;
  }
  // The bad script was refused before anything ran: its uart-log (line 2) is not there.
  EXPECT_FALSE(std::filesystem::exists(dir + "/early.txt"));
  // A boot ROM image that cannot be read: the board is not built, the path is named.
  Result r = run(sim_args({"--for", "10ms"}), dir, 60, {"S3CEV40_BOOTROM=/nonexistent/bootrom.bin"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("s3cev40-sim: /nonexistent/bootrom.bin: cannot read the boot ROM image"), std::string::npos)
      << r.err;
}

// A scenario on the probe image; returns the result and leaves files in dir.
Result scenario(const std::string& dir, const std::string& text, std::vector<std::string> extra = {}) {
  write_file(dir + "/s.scn", text);
  std::vector<std::string> args{"--script", "s.scn", "--media", "none", "--uart", "none"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run(sim_args(args), dir);
}

TEST(Program, UartBaudSetsTheHostEndOfTheConsole) {
  // The probe's UART runs at 117647 bit/s (UBRDIV0 33 at 64 MHz): a 115200
  // terminal reads it, a 57600 one reads garbage and the wait times out.
  std::string dir = temp_dir("baud");
  const char* wait = "wait-uart \"probe ready\" 3s\n";
  EXPECT_EQ(scenario(dir, wait, {"--uart-baud", "115200"}).code, 0);
  Result r = scenario(dir, wait, {"--uart-baud", "57600"});
  EXPECT_EQ(r.code, 4) << r.err;
}

TEST(Program, ScenarioCommandsOnTheProbe) {
  std::string dir = temp_dir("commands");
  Result r = scenario(dir,
                      "wait-uart \"probe ready\" 3s\n"
                      "expect-uart \"Quelp Firmware 0.01\"\n"
                      "uart-send \"\\x68i\"\n"  // escapes reach the firmware: "hi"
                      "wait-uart \"HI\" 100ms\n");
  EXPECT_EQ(r.code, 0) << r.err;

  r = scenario(dir,
               "wait-uart \"probe ready\" 3s\n"
               "uart-log con.txt\n"
               "uart-send \"hi\"\n"
               "wait-uart \"HI\" 100ms\n"
               "expect-uart \"HI\"\n"
               "expect-pixel 25 35 15\n"   // inside the probe's black square
               "expect-pixel 19 35 0\n"    // just left of it
               "expect-led 0 off\n"
               "uart-send \"l\"\n"
               "wait-uart \"L\\n\" 100ms\n"
               "expect-led 0 on\n"
               "screenshot shots/probe.png\n"
               "record-start part.wav\n"
               "uart-send \"t\"\n"
               "wait-uart \"T\\n\" 1s\n"
               "record-stop\n"
               "key 3 10ms\n"
               "key-down 4\n"
               "key-up 4\n"
               "touch 10 10 5ms\n"
               "touch-down 100 100\n"
               "touch-up\n"
               "echo \"done\"\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(slurp(dir + "/con.txt").find("Quelp Firmware"), std::string::npos);  // uart-log has the past too
  EXPECT_NE(slurp(dir + "/con.txt").find("HIL\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir + "/shots/probe.png"));
  EXPECT_GT(std::filesystem::file_size(dir + "/part.wav"), 44u + 4 * 1500);

  // The screenshot as a golden picture: equal once the probe has drawn its
  // square, 400 pixels off before.
  r = scenario(dir, "wait-uart \"probe ready\" 3s\nexpect-screen shots/probe.png\n");
  EXPECT_EQ(r.code, 0) << r.err;
  r = scenario(dir, "wait 1ms\nexpect-screen shots/probe.png\n");  // before the square is drawn
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("s.scn:2: expect-screen: 400 pixels differ from"), std::string::npos) << r.err;
}

TEST(Program, EachExitCode) {
  std::string dir = temp_dir("codes");
  struct Case {
    const char* script;
    int code;
    const char* message;
  } cases[] = {
      {"wait-uart \"probe ready\" 3s\nwait 10ms\n", 0, ""},
      {"wait-uart \"probe ready\" 3s\nexpect-pixel 25 35 0\n", 1,
       "s.scn:2: expect-pixel: grey level at (25,35) is 15, expected 0"},
      {"wait-uart \"probe ready\" 3s\nexpect-uart \"never said\"\n", 1, "s.scn:2: expect-uart"},
      {"wait-uart \"probe ready\" 3s\nexpect-led 1 on\n", 1, "s.scn:2: expect-led: LED 1 is off"},
      {"wait-uart \"probe ready\" 3s\nuart-send \"!\"\nwait 1s\n", 3, "ejecutando isr_UNDEF_dummy"},
      {"wait-uart \"probe ready\" 3s\nwait-uart \"never\" 50ms\n", 4, "s.scn:2: wait-uart: \"never\" not seen within 50.000 ms"},
  };
  for (const Case& c : cases) {
    Result r = scenario(dir, c.script);
    EXPECT_EQ(r.code, c.code) << c.script << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "want: " << c.message << "\ngot: " << r.err;
  }
  // The fatal-error report carries the console text.
  Result r = scenario(dir, "wait-uart \"probe ready\" 3s\nuart-send \"!\"\nwait 1s\n");
  EXPECT_NE(r.err.find("*** ERROR FATAL: ejecutando isr_UNDEF_dummy"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("probe ready"), std::string::npos);
  // --for cuts a script short and still ends as asked.
  r = scenario(dir, "wait 10s\nexpect-uart \"never said\"\n", {"--for", "200ms"});
  EXPECT_EQ(r.code, 0) << r.err;
}

// The shipped demo: what `make run` does without a display.
TEST(Program, DemoScenarioLeavesItsFiles) {
  std::string dir = temp_dir("demo");
  Result r = run({SIM_PROGRAM, "--headless", "--uart", "none", "--out", "out"}, dir, 120);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("demo output in out/"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("] switching on loops"), std::string::npos) << r.err;  // progress lines
  EXPECT_NE(slurp(dir + "/out/console.txt").find("Quelp Firmware 0.01"), std::string::npos);
  for (const char* png : {"00-splash", "01-main", "02-main-loops", "03-menu", "04-volume", "05-balance", "06-about",
                          "07-main-end"}) {
    frontend::Image img;
    std::string err;
    EXPECT_TRUE(frontend::read_png(dir + "/out/" + png + ".png", img, err)) << err;
    EXPECT_EQ(img.width, 320);
  }
  // 20 s of 15625 Hz stereo 16-bit frames after the 44-byte header.
  EXPECT_EQ(std::filesystem::file_size(dir + "/out/audio.wav"), 44u + 20u * 15625 * 4);
}

// Minimal VCD reader: the value changes of each named wire, in time order.
struct Vcd {
  std::map<std::string, std::string> ids;                       // name -> id
  std::vector<std::tuple<uint64_t, std::string, int>> changes;  // time, id, value
};
Vcd read_vcd(const std::string& text) {
  Vcd v;
  std::istringstream in(text);
  std::string tok;
  uint64_t t = 0;
  bool defs = true;
  while (in >> tok) {
    if (defs) {
      if (tok == "$var") {
        std::string type, width, id, name;
        in >> type >> width >> id >> name;
        v.ids[name] = id;
      } else if (tok == "$enddefinitions") {
        defs = false;
      }
      continue;
    }
    if (tok[0] == '#') t = std::stoull(tok.substr(1));
    else if ((tok[0] == '0' || tok[0] == '1') && tok.size() > 1) v.changes.emplace_back(t, tok.substr(1), tok[0] - '0');
  }
  return v;
}

TEST(Program, VcdTraceDecodesToTheCodecInitBytes) {
  std::string dir = temp_dir("vcd");
  Result r = scenario(dir, "wait-uart \"probe ready\" 3s\n", {"--vcd", "t.vcd"});
  ASSERT_EQ(r.code, 0) << r.err;
  Vcd v = read_vcd(slurp(dir + "/t.vcd"));
  for (const char* w : {"l3data", "l3mode", "l3clock", "led_left", "led_right", "ts_pe4", "ts_pe7", "pen_down",
                        "any_key", "iis_running", "timer0_irq"})
    EXPECT_TRUE(v.ids.count(w)) << w;
  // L3: a bit on each rising clock edge, LSB first; L3MODE low while the
  // clock runs marks an address byte.
  std::string d = v.ids["l3data"], m = v.ids["l3mode"], c = v.ids["l3clock"];
  int data = 0, mode = 0, clock = 0, bits = 0, value = 0;
  bool synced = false, addr = false;
  std::vector<std::pair<int, bool>> bytes;
  for (auto& [t, id, val] : v.changes) {
    if (id == d) data = val;
    if (id == m) {
      mode = val;
      if (mode) synced = true;
      if (bits) bits = value = 0;  // a mode change ends any partial byte
    }
    if (id == c) {
      if (val && !clock && synced) {
        if (bits == 0) addr = !mode;
        value |= data << bits;
        if (++bits == 8) {
          bytes.emplace_back(value, addr);
          bits = value = 0;
        }
      }
      clock = val;
    }
  }
  const std::vector<std::pair<int, bool>> want = {{0x16, true}, {0x60, false}, {0x20, false}, {0x14, true},
                                                  {0xc2, false}, {0xe1, false}, {0x14, true}, {0x00, false},
                                                  {0x16, true}, {0xa1, false}, {0x16, true}, {0xa3, false}};
  EXPECT_EQ(bytes, want);
  // The IIS transmitter starts after the codec is set up.
  bool iis_on = false;
  for (auto& [t, id, val] : v.changes)
    if (id == v.ids["iis_running"] && val) iis_on = true;
  EXPECT_TRUE(iis_on);
}

// The iis_running wire changes at the IISCON write that starts or stops the
// interface, not when its first frame is out or at the end of a run slice.
// In-process: a watchpoint gives the time of the probe's IISCON writes (the
// run stops right after the storing instruction).
TEST(Program, VcdIisEdgesAreAtTheIisconWrites) {
  constexpr uint32_t kIiscon = 0x01d18000;
  std::string dir = temp_dir("vcd-iis");
  sim::Machine io(sim::BoardConfig{.log = [](const std::string&) {}});
  sim::Board& board = io.board();
  std::string error;
  ASSERT_TRUE(io.load(PROBE_ELF, error)) << error;
  board.write32(0x01d30000, 0);  // WTCON: watchdog off
  sim::VcdWriter vcd;
  ASSERT_TRUE(vcd.open(dir + "/t.vcd", error)) << error;
  vcd.attach(io.board().pins(), [&io] { return io.board().now(); });
  io.on_tick_entry([&vcd] { vcd.timer0_entered(); });
  io.on_iis_running([&vcd](bool on) { vcd.iis_running(on); });
  board.add_watchpoint(kIiscon, 4, sim::WatchKind::Write);
  uint64_t start_ns = 0;  // the write that set start and prescaler
  while (board.run_until(sim::seconds(1)) == sim::StopReason::Watchpoint)
    if ((board.read32(kIiscon) & 3) == 3 && !start_ns) start_ns = board.now() / 1000;
  ASSERT_NE(start_ns, 0u) << "the probe never started the IIS interface";
  board.remove_watchpoint(kIiscon, 4, sim::WatchKind::Write);
  board.run_for(sim::us(1234));  // off any slice or frame boundary
  uint64_t stop_ns = board.now() / 1000;
  board.write32(kIiscon, 0);
  board.run_for(sim::ms(3));
  vcd.close();

  Vcd v = read_vcd(slurp(dir + "/t.vcd"));
  std::vector<std::pair<uint64_t, int>> edges;
  for (auto& [t, id, val] : v.changes)
    if (id == v.ids["iis_running"]) edges.emplace_back(t, val);
  ASSERT_EQ(edges.size(), 3u);  // the initial value, on, off
  EXPECT_EQ(edges[0], std::make_pair(uint64_t{0}, 0));
  // Inside the storing instruction: at most a few cycles (15.6 ns each) before the stop after it.
  EXPECT_EQ(edges[1].second, 1);
  EXPECT_LE(edges[1].first, start_ns);
  EXPECT_GE(edges[1].first + 100, start_ns);
  EXPECT_EQ(edges[2], std::make_pair(stop_ns, 0));
}

TEST(Program, WavAndPngReadableByOtherTools) {
  if (!have_tool("sox") || !have_tool("identify")) GTEST_SKIP() << "sox and ImageMagick are in scripts/install-deps.sh";
  std::string dir = temp_dir("files");
  Result r = scenario(dir, "wait-uart \"probe ready\" 3s\nuart-send \"t\"\nwait-uart \"T\\n\" 1s\n",
                      {"--audio-out", "out/a.wav", "--iis-out", "out/i.wav", "--screenshot", "out/p.png"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* wav : {"out/a.wav", "out/i.wav"}) {
    Result s = run({"sox", "--i", wav}, dir);
    EXPECT_EQ(s.code, 0) << s.err;
    EXPECT_NE(s.out.find("Sample Rate    : 15625"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("Channels       : 2"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("Precision      : 16-bit"), std::string::npos) << s.out;
    Result st = run({"sox", wav, "-n", "stat"}, dir);
    // The 100 ms triangle of +-16000 is in both streams (the codec at full volume).
    EXPECT_NE(st.err.find("Maximum amplitude:     0.4"), std::string::npos) << wav << st.err;
  }
  Result id = run({"identify", "-format", "%w %h", "out/p.png"}, dir);
  EXPECT_EQ(id.code, 0) << id.err;
  EXPECT_EQ(id.out, "320 240");
}

TEST(Program, SigtermEndsTheRunWithFilesClosed) {
  std::string dir = temp_dir("sigterm");
  Child c(sim_args({"--for", "10m", "--media", "none", "--uart", "none", "--uart-log", "u.txt", "--audio-out",
                    "a.wav", "--vcd", "t.vcd", "--screenshot", "p.png"}),
          dir);
  ASSERT_TRUE(Child::wait_for_text(dir + "/u.txt", "probe ready", 20)) << c.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto signalled = std::chrono::steady_clock::now();
  c.signal(SIGTERM);
  Result r = c.wait(20);
  // Promptly: the run stops at the next slice (about 15 ms here; a slow
  // stop took 2 s), far inside this bound on a loaded host.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count(), 1.0);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("stopped by a signal"), std::string::npos) << r.err;
  // The WAV header holds the real sizes: RIFF size = file - 8, data = file - 44.
  std::string wav = slurp(dir + "/a.wav");
  ASSERT_GE(wav.size(), 44u);
  uint32_t riff, data;
  std::memcpy(&riff, wav.data() + 4, 4);
  std::memcpy(&data, wav.data() + 40, 4);
  EXPECT_EQ(riff, wav.size() - 8);
  EXPECT_EQ(data, wav.size() - 44);
  EXPECT_GT(data, 0u);
  EXPECT_TRUE(std::filesystem::exists(dir + "/p.png"));
  std::string vcd = slurp(dir + "/t.vcd");
  EXPECT_EQ(vcd.back(), '\n');
  EXPECT_NE(slurp(dir + "/u.txt").find("Quelp Firmware"), std::string::npos);
}

// The console (stdout) and our progress lines (stderr) in one file, as on a
// terminal: a progress line after a console line left open ("HI", no line
// end yet) starts on a line of its own, and the console's bytes are all there.
TEST(Program, ProgressLinesNeverCutAConsoleLine) {
  std::string dir = temp_dir("lines");
  write_file(dir + "/s.scn",
             "wait-uart \"probe ready\" 3s\n"
             "uart-send \"hi\"\n"
             "wait-uart \"HI\" 100ms\n"
             "echo \"a progress line\"\n"
             "uart-send \"jk\"\n"
             "wait-uart \"JK\" 100ms\n"
             "echo \"another one\"\n");
  Result r = run({"sh", "-c", "exec \"$0\" \"$@\" > both.txt 2>&1", SIM_PROGRAM, "--headless", "--script", "s.scn",
                  "--media", "none", PROBE_ELF},
                 dir);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string both = slurp(dir + "/both.txt");
  for (size_t at = both.find("[sim"); at != std::string::npos; at = both.find("[sim", at + 1))
    EXPECT_TRUE(at == 0 || both[at - 1] == '\n') << "a line of ours inside a console line:\n" << both;
  EXPECT_NE(both.find("probe ready\nHI"), std::string::npos) << both;
  EXPECT_NE(both.find("JK"), std::string::npos) << both;
  EXPECT_NE(both.find("a progress line\n"), std::string::npos) << both;
}

// Reads from `fd` until `text` has arrived or `seconds` pass.
std::string read_until(int fd, const std::string& text, double seconds) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char b[512];
      ssize_t n = ::read(fd, b, sizeof b);
      if (n <= 0) break;
      got.append(b, static_cast<size_t>(n));
    }
  }
  return got;
}

TEST(Program, SerialOverTcpOnLoopback) {
  std::string dir = temp_dir("tcp");
  int port = free_port();
  Child c(sim_args({"--for", "1m", "--media", "none", "--uart", "tcp:" + std::to_string(port)}), dir);
  ASSERT_TRUE(Child::wait_for_text(c.err_path(), "UART0 listens on 127.0.0.1:" + std::to_string(port), 20)) << c.err();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // The banner sent before we connected was kept for us.
  std::string got = read_until(fd, "probe ready\n", 20);
  EXPECT_NE(got.find("Quelp Firmware 0.01"), std::string::npos) << got;
  ASSERT_NE(got.find("probe ready\n"), std::string::npos) << got;
  ASSERT_EQ(::write(fd, "xyz", 3), 3);
  got = read_until(fd, "XYZ", 20);
  EXPECT_NE(got.find("XYZ"), std::string::npos) << got;
  ::close(fd);
  c.signal(SIGINT);
  EXPECT_EQ(c.wait(20).code, 0);
}

TEST(Program, SerialOnAPtyWithSocat) {
  if (!have_tool("socat")) GTEST_SKIP() << "socat is in scripts/install-deps.sh";
  std::string dir = temp_dir("pty");
  Child c(sim_args({"--for", "1m", "--media", "none", "--uart", "pty"}), dir);
  ASSERT_TRUE(Child::wait_for_text(c.err_path(), "UART0 is on /dev/", 20)) << c.err();
  std::string err = c.err();
  size_t at = err.find("UART0 is on ") + 12;
  std::string dev = err.substr(at, err.find(' ', at) - at);
  // socat as the terminal: sends "qr" and shows what the board says.
  Child term({"sh", "-c", "(printf qr; sleep 3) | socat - " + dev + ",raw,echo=0"}, dir, "socat");
  EXPECT_TRUE(Child::wait_for_text(term.out_path(), "QR", 20)) << term.out() << term.err();
  std::string out = term.out();
  EXPECT_NE(out.find("Quelp Firmware 0.01"), std::string::npos) << out;
  EXPECT_NE(out.find("probe ready\n"), std::string::npos) << out;
  term.wait(10);
  c.signal(SIGINT);
  EXPECT_EQ(c.wait(20).code, 0);
}

// The device named on stderr by --uart pty.
std::string pty_device(Child& c) {
  if (!Child::wait_for_text(c.err_path(), "UART0 is on /dev/", 20)) return "";
  std::string err = c.err();
  size_t at = err.find("UART0 is on ") + 12;
  return err.substr(at, err.find(' ', at) - at);
}

// The board waits for the terminal as a real one is reset after the user
// opened the terminal: whatever the terminal does on open (a mode set with
// a flush of pending input as picocom does, a flush alone, nothing at all),
// it sees the banner from its first line, and what it types at once counts.
TEST(Console, PtyHoldsTheBoardUntilATerminalHasOpenedIt) {
  struct Case {
    const char* terminal;
    int open_after_ms;
    bool set_raw_with_flush, flush;
  } cases[] = {
      {"picocom-like: raw mode with TCSAFLUSH", 1000, true, false},
      {"flushes its input only", 300, false, true},
      {"sets nothing (cat)", 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.terminal);
    std::string dir = temp_dir("pty-hold");
    Child c(sim_args({"--for", "1m", "--media", "none", "--uart", "pty"}), dir);
    std::string dev = pty_device(c);
    ASSERT_FALSE(dev.empty()) << c.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(k.open_after_ms));
    EXPECT_EQ(c.err().find("open: the board starts"), std::string::npos) << "started before a terminal opened it";
    int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << dev;
    if (k.set_raw_with_flush) {
      termios t{};
      ::tcgetattr(fd, &t);
      ::cfmakeraw(&t);
      ::cfsetspeed(&t, B115200);
      ::tcsetattr(fd, TCSAFLUSH, &t);
    }
    if (k.flush) ::tcflush(fd, TCIOFLUSH);
    if (k.set_raw_with_flush) ASSERT_EQ(::write(fd, "ok", 2), 2);  // typed before the board started
    std::string got = read_until(fd, "probe ready\n", 20);
    EXPECT_EQ(got.find('*'), 0u) << "the banner's first line is missing: " << got;
    EXPECT_NE(got.find("Quelp Firmware 0.01"), std::string::npos) << got;
    if (k.set_raw_with_flush) {
      got += read_until(fd, "OK", 20);
      EXPECT_NE(got.find("OK"), std::string::npos) << got;
    }
    ::close(fd);
    EXPECT_NE(c.err().find("a terminal has " + dev + " open: the board starts"), std::string::npos) << c.err();
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(20).code, 0);
  }
}

TEST(Console, PtyWithoutATerminalWaitsUnlessToldNotTo) {
  std::string dir = temp_dir("pty-nowait");
  Result r = run(sim_args({"--for", "50ms", "--media", "none", "--uart", "pty", "--no-uart-wait", "--uart-log",
                           "at-once.txt"}),
                 dir, 20);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(slurp(dir + "/at-once.txt").find("Quelp Firmware 0.01"), std::string::npos) << r.err;

  Child held(sim_args({"--for", "50ms", "--media", "none", "--uart", "pty", "--uart-log", "log.txt"}), dir);
  ASSERT_FALSE(pty_device(held).empty()) << held.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // 50 ms of board time would be long over
  EXPECT_EQ(slurp(dir + "/log.txt"), "") << "the firmware ran without a terminal";
  held.signal(SIGTERM);  // interrupted while waiting: a clean end
  Result h = held.wait(20);
  EXPECT_EQ(h.code, 0) << h.err;
  EXPECT_EQ(h.err.find("open: the board starts"), std::string::npos) << h.err;
}

}  // namespace
