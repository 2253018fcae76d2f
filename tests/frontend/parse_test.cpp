// Options, durations and scenario scripts, parsed in-process.
#include <gtest/gtest.h>

#include "options.h"
#include "scenario.h"
#include "util.h"

namespace {

using frontend::Command;

TEST(Duration, UnitsAndRejects) {
  struct Case {
    const char* text;
    std::optional<sim::Picos> want;
  } cases[] = {
      {"500ms", sim::ms(500)}, {"10s", sim::seconds(10)}, {"2.5s", sim::ms(2500)}, {"250us", sim::us(250)},
      {"1m", sim::seconds(60)}, {"3", sim::seconds(3)}, {"0ms", 0},
      {"", std::nullopt}, {"ms", std::nullopt}, {"-1s", std::nullopt}, {"5 s", std::nullopt},
      {"5sec", std::nullopt}, {"nan", std::nullopt}, {"1e30s", std::nullopt}, {"+2s", std::nullopt},
      // Plain decimals to the picosecond, beyond what a double holds exactly.
      {"40ps", 40}, {"7.123456789012s", 7'123'456'789'012}, {"12345.000000000001s", 12'345'000'000'000'001},
      {"0.000001us", 1}, {"1.5ns", 1500}, {"18446744.073709551615s", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(frontend::parse_duration(c.text), c.want) << c.text;
}

// A recorded session writes its times with format_exact: they come back
// to the picosecond.
TEST(Duration, ExactTimesComeBack) {
  for (sim::Picos t : {sim::Picos{0}, sim::Picos{1}, sim::seconds(1) - 1, (sim::Picos{1} << 53) + 1,
                       sim::seconds(3600) + 987'654'321'123})
    EXPECT_EQ(frontend::parse_duration(frontend::format_exact(t)), t) << frontend::format_exact(t);
  EXPECT_EQ(frontend::format_exact(sim::ms(7230) + 2'140'625), "7.230002140625s");
}

// Outside bytes inside a message: one rule for every program.
TEST(MessageText, OneRuleAndStableWhenEscapedAgain) {
  const struct {
    std::string bytes, shown;
  } cases[] = {
      {"plain 'text' \"q\" ~", "plain 'text' \"q\" ~"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {std::string("\0\x01\x1b[2J\x7f", 7), "\\x00\\x01\\x1b[2J\\x7f"},
      {"Espa\xc3\xb1" "a \xd1", "Espa\\xc3\\xb1a \\xd1"},  // UTF-8 or Latin-1: bytes, not characters
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_text(c.bytes), c.shown);
    EXPECT_EQ(message_text(c.shown), c.shown) << "a relayed message must not change";
  }
}

TEST(ScriptString, UnescapeReadsItBack) {
  std::string err;
  for (std::string bytes : {std::string("say \"hi\"\\n"), std::string("\0\x01\xff\n\t\r", 6), std::string("C:\\x41")}) {
    auto back = frontend::unescape(frontend::script_string(bytes), err);
    ASSERT_TRUE(back) << err;
    EXPECT_EQ(*back, bytes) << frontend::script_string(bytes);
  }
}

TEST(Unescape, EscapesAndErrors) {
  std::string err;
  EXPECT_EQ(frontend::unescape(R"(a\nb\r\t\\\"\x41\0)", err), std::string("a\nb\r\t\\\"A\0", 9));
  for (const char* bad : {R"(\q)", R"(\x4)", R"(\xg1)", "end\\"}) {
    EXPECT_FALSE(frontend::unescape(bad, err)) << bad;
    EXPECT_FALSE(err.empty());
  }
}

// Runs the program's option parser on `args` (argv[0] added).
struct Parse {
  frontend::Options opt;
  std::string text;
  cli::Parsed result;
  explicit Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "s3cev40-sim");
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    result = frontend::parse_options(static_cast<int>(argv.size()), argv.data(), opt, text);
  }
};

TEST(Options, EveryOptionParses) {
  Parse p({"--media", "m", "--headless", "--script", "s.scn", "--for", "500ms", "--auto-calibrate",
           "--uart", "tcp:4000", "--uart-baud", "9600", "--uart-log", "u.txt", "--audio-out", "a.wav", "--iis-out", "i.wav",
           "--screenshot", "p.png", "--record-session", "r.scn", "--vcd", "t.vcd", "--gdb", "3333", "--gdb-wait", "--speed", "2",
           "--seed", "0x10", "--input-noise", "--scale=3", "--out", "o", "--checked", "--no-fast-forward",
           "--quiet", "fw.elf"});
  ASSERT_EQ(p.result, cli::Parsed::Run) << p.text;
  const frontend::Options& o = p.opt;
  EXPECT_EQ(o.media, "m");
  EXPECT_TRUE(o.headless && o.auto_calibrate && o.gdb_wait && o.input_noise && o.checked && o.quiet);
  EXPECT_FALSE(o.fast_forward);
  EXPECT_EQ(o.script, "s.scn");
  EXPECT_EQ(o.run_for, sim::ms(500));
  EXPECT_EQ(o.uart, "tcp:4000");
  EXPECT_EQ(o.uart_baud, 9600u);
  EXPECT_EQ(o.uart_log, "u.txt");
  EXPECT_EQ(o.audio_out, "a.wav");
  EXPECT_EQ(o.iis_out, "i.wav");
  EXPECT_EQ(o.screenshot, "p.png");
  EXPECT_EQ(o.record_session, "r.scn");
  EXPECT_EQ(o.vcd, "t.vcd");
  EXPECT_EQ(o.gdb_port, 3333);
  EXPECT_EQ(o.speed, 2.0);
  EXPECT_EQ(o.seed, 16u);
  EXPECT_EQ(o.scale, 3);
  EXPECT_EQ(o.out_dir, "o");
  EXPECT_EQ(o.firmware, "fw.elf");
}

TEST(Options, DefaultsWithoutArguments) {
  Parse p({});
  ASSERT_EQ(p.result, cli::Parsed::Run) << p.text;
  EXPECT_EQ(p.opt.uart, "stdio");
  EXPECT_EQ(p.opt.uart_baud, 115200u);
  EXPECT_EQ(p.opt.gdb_port, -1);
  EXPECT_FALSE(p.opt.run_for);
  EXPECT_TRUE(p.opt.fast_forward);
  EXPECT_TRUE(p.opt.firmware.empty());
}

TEST(Options, HelpAndVersion) {
  for (const char* flag : {"--help", "-h"}) {
    Parse p({"--for", "1s", flag});
    EXPECT_EQ(p.result, cli::Parsed::Help) << flag;
    EXPECT_NE(p.text.find("--no-fast-forward"), std::string::npos);
  }
  Parse v({"--version"});
  EXPECT_EQ(v.result, cli::Parsed::Version);
  EXPECT_EQ(v.text, std::string("s3cev40-sim ") + S3CEV40_VERSION + "\n");
}

TEST(Options, BadUsageNamesTheProblem) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=3"}, "unknown option '--bogus'"},
      {{"--for"}, "--for needs a value"},
      {{"--media"}, "--media needs a value"},
      {{"--for", "soon"}, "--for: 'soon' is not a duration"},
      {{"--for=soon"}, "--for: 'soon' is not a duration"},
      {{"--uart", "serial"}, "--uart: 'serial'"},
      {{"--uart", "tcp:0"}, "--uart: 'tcp:0'"},
      {{"--uart", "tcp:70000"}, "--uart: 'tcp:70000'"},
      {{"--uart", "file:"}, "--uart: 'file:'"},
      {{"--uart-baud", "fast"}, "--uart-baud: 'fast'"},
      {{"--uart-baud", "0"}, "--uart-baud: '0'"},
      {{"--gdb", "x"}, "--gdb: 'x' is not a TCP port"},
      {{"--gdb-wait"}, "--gdb-wait needs --gdb PORT"},
      {{"--speed", "0"}, "--speed: '0'"},
      {{"--speed", "2x"}, "--speed: '2x'"},
      {{"--scale", "9"}, "--scale: '9'"},
      {{"--seed", "-3"}, "--seed"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--quiet=0"}, "--quiet takes no value"},
      {{"a.elf", "b.elf"}, "unexpected argument 'b.elf'"},
      {{"--demo", "--script", "x"}, "--demo and --script are exclusive"},
      {{"--for", "1\x1b[2J"}, "--for: '1\\x1b[2J' is not a duration"},  // no raw bytes echoed
      {{"--b\xffgus"}, "unknown option '--b\\xffgus'"},
      {{"a.elf", "\x01.elf"}, "unexpected argument '\\x01.elf'"},
      {{"a.elf", "b\n\t.elf"}, "unexpected argument 'b\\n\\t.elf'"},
      {{"--for", "a\\b"}, "--for: 'a\\b' is not a duration"},  // escaped once, not again by the parser
  };
  for (const Case& c : cases) {
    Parse p(c.args);
    EXPECT_EQ(p.result, cli::Parsed::Error) << c.message;
    EXPECT_NE(p.text.find(c.message), std::string::npos) << "got: " << p.text;
  }
}

TEST(Script, EveryCommandWithItsArguments) {
  const char* text =
      "# a comment line\n"
      "\n"
      "wait 500ms\n"
      "wait-uart \"Reloj\" 2s        # trailing comment\n"
      "expect-uart \"a # b\"\n"
      "uart-send \"12\\n\"\n"
      "uart-log log.txt\n"
      "calibrate\n"
      "touch 76 59 100ms\n"
      "touch 10 20\n"
      "touch-down 160 120\n"
      "touch-up\n"
      "key 3 80ms\n"
      "key 15\n"
      "key-down 5\n"
      "key-up 5\n"
      "screenshot out/main.png\n"
      "expect-pixel 54 37 15\n"
      "expect-led 1 off\n"
      "record-start out/part.wav\n"
      "record-stop\n"
      "echo \"\"\n"
      "window-click 100 200\n"
      "window-mouse 5 6 down\n"
      "window-key q 1s\n"
      "window-shot w.png\n"
      "wait-until 7.230002140625s\n"
      "auto-calibrate\n"
      "auto-calibrate 18446744073709551615\n"
      "input-noise 0x10\n"  // as --seed takes it
      "reset\n";
  frontend::Script s;
  std::string err;
  ASSERT_TRUE(frontend::parse_script(text, "t.scn", s, err)) << err;
  ASSERT_EQ(s.commands.size(), 29u);
  const auto& c = s.commands;
  EXPECT_EQ(c[0].kind, Command::Wait);
  EXPECT_EQ(c[0].duration, sim::ms(500));
  EXPECT_EQ(c[0].line, 3);
  EXPECT_EQ(c[1].text, "Reloj");
  EXPECT_EQ(c[1].duration, sim::seconds(2));
  EXPECT_EQ(c[2].text, "a # b");  // '#' inside quotes is text
  EXPECT_EQ(c[3].text, "12\n");
  EXPECT_EQ(c[5].kind, Command::Calibrate);
  EXPECT_EQ(c[5].duration, sim::seconds(30));
  EXPECT_EQ(c[6].a, 76);
  EXPECT_EQ(c[6].b, 59);
  EXPECT_EQ(c[7].duration, sim::ms(100));  // default hold of a touch
  EXPECT_EQ(c[11].duration, sim::ms(80));  // default hold of a key
  EXPECT_EQ(c[11].a, 15);
  EXPECT_EQ(c[15].c, 15);
  EXPECT_EQ(c[16].kind, Command::ExpectLed);
  EXPECT_EQ(c[16].a, 1);
  EXPECT_EQ(c[16].b, 0);
  EXPECT_EQ(c[21].kind, Command::WindowMouse);
  EXPECT_EQ(c[21].c, 1);
  EXPECT_EQ(c[22].text, "q");
  EXPECT_EQ(c[22].duration, sim::seconds(1));
  EXPECT_EQ(c[23].where(), "t.scn:26");
  EXPECT_EQ(c[24].kind, Command::WaitUntil);
  EXPECT_EQ(c[24].duration, sim::Picos{7'230'002'140'625});
  EXPECT_EQ(c[25].kind, Command::AutoCalibrate);
  EXPECT_FALSE(c[25].seed);  // --seed then
  EXPECT_EQ(c[26].seed, UINT64_MAX);
  EXPECT_EQ(c[27].kind, Command::InputNoise);
  EXPECT_EQ(c[27].seed, 16u);
  EXPECT_EQ(c[28].kind, Command::Reset);
}

TEST(Script, ErrorsNameFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"wait 1s\nfrob 3\n", "t.scn:2: unknown command 'frob'"},
      {"wait\n", "t.scn:1: wait: wrong number of arguments (usage: wait DURATION)"},
      {"wait 1s 2s\n", "t.scn:1: wait: wrong number of arguments"},
      {"wait soon\n", "t.scn:1: wait: 'soon' is not a duration"},
      {"wait-uart Reloj 2s\n", "t.scn:1: wait-uart: the text must be in double quotes"},
      {"wait-uart \"Reloj 2s\n", "t.scn:1: the string has no closing quote"},
      {"uart-send \"\\q\"\n", "t.scn:1: unknown escape \\q"},
      {"uart-send \"\"\n", "t.scn:1: uart-send: the text is empty"},
      {"touch 320 10\n", "t.scn:1: touch: X '320' is not 0 to 319"},
      {"touch 10 240\n", "t.scn:1: touch: Y '240' is not 0 to 239"},
      {"touch -1 5\n", "t.scn:1: touch: X '-1'"},
      {"key 16\n", "t.scn:1: key: key '16' is not 0 to 15"},
      {"key x\n", "t.scn:1: key: key 'x'"},
      {"expect-pixel 1 1 16\n", "t.scn:1: expect-pixel: grey level '16' is not 0 to 15"},
      {"expect-led 2 on\n", "t.scn:1: expect-led: LED '2' is not 0 or 1"},
      {"expect-led 0 lit\n", "t.scn:1: expect-led: 'lit' is not on or off"},
      {"expect-screen /nonexistent/golden.png\n", "t.scn:1: expect-screen: cannot read '/nonexistent/golden.png'"},
      {"record-stop\n", "t.scn:1: record-stop: no recording is running"},
      {"record-start a.wav\nrecord-start b.wav\n", "t.scn:2: record-start: a recording is already running"},
      {"\"wait\" 1s\n", "t.scn:1: a line starts with a command, not a string"},
      {"key \"3\"\n", "t.scn:1: key: argument 1 must not be a string"},
      {"window-key qq\n", "t.scn:1: window-key: 'qq' is not one character"},
      {"window-mouse 1 2 left\n", "t.scn:1: window-mouse: 'left' is not down or up"},
      {"wait-until\n", "t.scn:1: wait-until: wrong number of arguments (usage: wait-until TIME)"},
      {"auto-calibrate -1\n", "t.scn:1: auto-calibrate: seed '-1' is not a number"},
      {"input-noise 18446744073709551616\n", "t.scn:1: input-noise: seed '18446744073709551616' is not a number"},
      {"input-noise 7x\n", "t.scn:1: input-noise: seed '7x'"},
  };
  for (const Case& c : cases) {
    frontend::Script s;
    std::string err;
    EXPECT_FALSE(frontend::parse_script(c.text, "t.scn", s, err)) << c.text;
    EXPECT_NE(err.find(c.message), std::string::npos) << "script: " << c.text << "\ngot: " << err;
  }
}

// A binary file or a stray control byte is named with file, line and column,
// and no message carries a raw byte that is not text.
TEST(Script, ControlBytesAreRefusedAndMessagesEscapeBinary) {
  using namespace std::string_literals;
  struct Case {
    std::string text, message;
  } cases[] = {
      {"wait 1s\0\n"s, "t.scn:1: control byte \\x00 at column 8 (scripts are text)"},
      {"wait 1s\nkey 3\a\n"s, "t.scn:2: control byte \\x07 at column 6"},
      {"\x1b[31mwait 1s\n"s, "t.scn:1: control byte \\x1b at column 1"},
      {"wait\r1s\n"s, "t.scn:1: control byte \\x0d at column 5"},
      {"echo \"a\x7f\"\n"s, "t.scn:1: control byte \\x7f at column 8"},
      {"\x7f\x45LF\x01\x01\n"s, "t.scn:1: control byte \\x7f at column 1"},
      {"frob\xff\xfe\n"s, "t.scn:1: unknown command 'frob\\xff\\xfe'"},
      {"key \xc3\xa9\n"s, "t.scn:1: key: key '\\xc3\\xa9' is not 0 to 15"},
      {"wait \x80s\n"s, "t.scn:1: wait: '\\x80s' is not a duration"},
  };
  for (const Case& c : cases) {
    frontend::Script s;
    std::string err;
    EXPECT_FALSE(frontend::parse_script(c.text, "t.scn", s, err)) << message_text(c.text);
    EXPECT_NE(err.find(c.message), std::string::npos) << "got: " << message_text(err);
    for (unsigned char ch : err) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "raw byte in: " << message_text(err);
  }
  // Escapes in strings still give any byte, NUL included.
  frontend::Script s;
  std::string err;
  ASSERT_TRUE(frontend::parse_script("uart-send \"\\0\\x01\"\n", "t.scn", s, err)) << err;
  EXPECT_EQ(s.commands[0].text, std::string("\0\x01", 2));
}

TEST(Script, CrLfAndTabsAreAccepted) {
  frontend::Script s;
  std::string err;
  ASSERT_TRUE(frontend::parse_script("wait\t10ms\r\nkey 1\t20ms\r\n", "t.scn", s, err)) << err;
  ASSERT_EQ(s.commands.size(), 2u);
  EXPECT_EQ(s.commands[1].duration, sim::ms(20));
}

}  // namespace
