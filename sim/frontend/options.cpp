#include "options.h"

#include <cstdlib>

#include "util.h"

namespace frontend {

namespace {

const char kDescription[] =
    "Runs the sampler firmware on a simulated S3CEV40 board (S3C44B0X, LCD,\n"
    "codec, keypad, touch screen, UART0) in a window or headless.";

const char kFooter[] =
    "Window keys: keypad rows 1 2 3 4 / q w e r / a s d f / z x c v (keys 0-15),\n"
    "mouse on the LCD is the pen, click the keypad pads; F12 screenshot,\n"
    "F9 profiling on/off, P pause, Esc or closing the window ends the run.\n"
    "\n"
    "Exit codes: 0 the run ended as asked; 1 a scenario expectation failed;\n"
    "2 bad usage or unreadable input; 3 the firmware stopped in a fatal error,\n"
    "an unhandled exception or a watchdog reset; 4 a wait timed out.";

// A validator from a predicate; the message quotes the value the way every
// error of this program does: "--opt: 'value' is not ...".
CLI::Validator check(const char* what, bool (*ok)(const std::string&)) {
  return CLI::Validator(
      [what, ok](std::string& v) { return ok(v) ? std::string() : "'" + message_text(v) + "' is not " + what; }, "");
}

bool parse_long(const std::string& v, long lo, long hi, long& out) {
  char* end;
  out = std::strtol(v.c_str(), &end, 10);
  return !v.empty() && *end == 0 && out >= lo && out <= hi;
}

bool is_duration(const std::string& v) { return parse_duration(v).has_value(); }

bool is_uart_mode(const std::string& v) {
  long port;
  if (v.rfind("tcp:", 0) == 0) return parse_long(v.substr(4), 1, 65535, port);
  if (v.rfind("file:", 0) == 0) return v.size() > 5;
  return v == "stdio" || v == "pty" || v == "none";
}

bool is_port(const std::string& v) {
  long port;
  return parse_long(v, 1, 65535, port);
}

bool is_speed(const std::string& v) {
  char* end;
  double s = std::strtod(v.c_str(), &end);
  return !v.empty() && *end == 0 && s > 0 && s <= 1000;
}

bool is_scale(const std::string& v) {
  long s;
  return parse_long(v, 1, 8, s);
}

bool is_baud(const std::string& v) {
  long b;
  return parse_long(v, 50, 4000000, b);
}

bool is_seed(const std::string& v) {
  char* end;
  std::strtoull(v.c_str(), &end, 0);
  return !v.empty() && *end == 0 && v[0] != '-';
}

}  // namespace

void add_options(CLI::App& app, Options& opt) {
  app.description(kDescription);
  app.footer(kFooter);
  app.add_option("FIRMWARE.elf", opt.firmware, "the ELF to run (default: the built firmware)")->type_name("");
  app.add_option("--media", opt.media,
                 "media directory with its manifest.txt (default: the\n"
                 "built default media); 'none' loads no media")
      ->type_name("DIR");
  app.add_flag("--headless", opt.headless,
               "no window; runs until the script ends, --for elapses or\n"
               "the firmware stops. Without --script and --for it runs\n"
               "the demo scenario; with --gdb instead, until the debugger\n"
               "kills the run or a signal ends it");
  app.add_option("--script", opt.script, "run a scenario script (in either mode)")->type_name("FILE");
  app.add_flag("--demo", opt.demo, "run the demo scenario (files go to --out)");
  app.add_option("--out", opt.out_dir,
                 "output folder of scripts and the demo: relative paths\n"
                 "of --script commands and of the output options go there\n"
                 "(the demo's default: s3cev40-demo)")
      ->type_name("DIR");
  app.add_option_function<std::string>(
         "--for", [&opt](const std::string& v) { opt.run_for = parse_duration(v); },
         "stop after this much virtual time (500ms, 10s, 2m)")
      ->type_name("DURATION")
      ->check(check("a duration (e.g. 500ms, 10s)", is_duration));
  app.add_flag("--auto-calibrate", opt.auto_calibrate, "answer the touch calibration dialogue automatically");
  app.add_option("--uart", opt.uart,
                 "where UART0 goes: stdio (default), pty (prints the\n"
                 "device to open; the board starts when a terminal has\n"
                 "opened it), tcp:PORT (listens on 127.0.0.1),\n"
                 "file:PATH (output only), none")
      ->type_name("MODE")
      ->check(check("stdio, pty, tcp:PORT, file:PATH or none", is_uart_mode));
  app.add_flag_callback("--no-uart-wait", [&opt] { opt.uart_wait = false; },
                        "with --uart pty: start the board at once instead of when\n"
                        "a terminal has opened the device and set it up");
  app.add_option_function<std::string>(
         "--uart-baud", [&opt](const std::string& v) { opt.uart_baud = uint32_t(std::atol(v.c_str())); },
         "bit rate of the host end of UART0 (default 115200, 8N1);\n"
         "a UBRDIV0 that does not match garbles the bytes")
      ->type_name("N")
      ->check(check("a bit rate from 50 to 4000000", is_baud));
  app.add_option("--uart-log", opt.uart_log, "also keep every byte the firmware sent")->type_name("FILE");
  app.add_option("--audio-out", opt.audio_out, "codec output, 15625 Hz 16-bit stereo")->type_name("FILE.wav");
  app.add_option("--iis-out", opt.iis_out, "the exact stream written to the IIS FIFO")->type_name("FILE.wav");
  app.add_option("--screenshot", opt.screenshot, "the panel when the run ends")->type_name("FILE.png");
  app.add_option("--record-session", opt.record_session,
                 "every key, touch and UART input of the run with its\n"
                 "virtual time, as a script that replays the run headless")
      ->type_name("FILE.scn");
  app.add_option("--save-state", opt.save_state, "a snapshot of the whole board when the run ends")
      ->type_name("FILE");
  app.add_option("--load-state", opt.load_state,
                 "start where a snapshot was taken (with the same firmware;\n"
                 "the media come from the snapshot)")
      ->type_name("FILE");
  app.add_option("--vcd", opt.vcd,
                 "pin trace: L3 bus, LEDs, touch switches, pen-down,\n"
                 "any-key, IIS running, timer-0 interrupt")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--gdb", [&opt](const std::string& v) { opt.gdb_port = std::atoi(v.c_str()); },
         "GDB remote stub on 127.0.0.1:PORT")
      ->type_name("PORT")
      ->check(check("a TCP port", is_port));
  app.add_flag("--gdb-wait", opt.gdb_wait,
               "hold the CPU until a debugger resumes it (continue, step\n"
               "or detach; one that leaves without does not)");
  app.add_option_function<std::string>(
         "--gdb-history", [&opt](const std::string& v) { opt.gdb_history = parse_duration(v).value_or(0); },
         "virtual time the GDB stub can go back (reverse-stepi,\n"
         "reverse-continue...; default 10s, 0 none)")
      ->type_name("DUR")
      ->check(check("a duration", is_duration));
  app.add_option_function<std::string>(
         "--speed", [&opt](const std::string& v) { opt.speed = std::strtod(v.c_str(), nullptr); },
         "window: X times real time (default 1)")
      ->type_name("X")
      ->check(check("a factor between 0 and 1000", is_speed));
  app.add_option_function<std::string>(
         "--scale", [&opt](const std::string& v) { opt.scale = std::atoi(v.c_str()); },
         "window: LCD zoom (default 2)")
      ->type_name("N")
      ->check(check("1 to 8", is_scale));
  app.add_option_function<std::string>(
         "--seed", [&opt](const std::string& v) { opt.seed = std::strtoull(v.c_str(), nullptr, 0); },
         "seed of every random source (default 1)")
      ->type_name("N")
      ->check(check("a number", is_seed));
  app.add_flag("--input-noise", opt.input_noise,
               "touch-panel noise (+-2 codes) and key contact bounce\n"
               "(2 ms), drawn from --seed");
  app.add_flag("--checked", opt.checked,
               "checked mode: misaligned accesses and stack overruns of\n"
               "any processor mode stop the run (slower)");
  app.add_flag_callback("--no-fast-forward", [&opt] { opt.fast_forward = false; },
                        "execute polling loops instead of skipping them to the\n"
                        "next event (same results, slower; for comparison)");
  app.add_flag("--quiet", opt.quiet, "no progress lines");
  app.add_option_function<std::string>(
         "--time-limit", [&opt](const std::string& v) { opt.time_limit = parse_duration(v); },
         "a scenario still running after this much virtual time\n"
         "has timed out (exit 4)")
      ->type_name("DURATION")
      ->check(check("a duration (e.g. 500ms, 10s)", is_duration));
  app.add_option("--json", opt.json_out,
                 "the run's result as JSON (status, first failure with\n"
                 "its script line, virtual time, console tail)")
      ->type_name("FILE");
  app.add_option("--junit", opt.junit_out, "the run's result as a JUnit XML test case")->type_name("FILE");
  app.add_option("--profile", opt.profile,
                 "cycles per function (self, total, calls, share) to FILE\n"
                 "and folded stacks to FILE.folded (speedscope,\n"
                 "flamegraph.pl); prints the interrupt report too")
      ->type_name("FILE");
  app.add_flag("--irq-report", opt.irq_report,
               "at the end, per interrupt source: entries, cycles per\n"
               "entry, CPU share, worst latency, share of the 4096-cycle\n"
               "frame, the runs that outlasted it");
  app.add_option("--trace", opt.trace,
                 "interrupt and exception timeline, console and inputs as\n"
                 "Chrome trace-event JSON (Perfetto, chrome://tracing)")
      ->type_name("FILE.json");
}

cli::Parsed parse_options(int argc, const char* const* argv, Options& opt, std::string& text) {
  CLI::App app;
  app.name("s3cev40-sim");
  cli::conventions(app);
  add_options(app, opt);
  cli::Parsed p = cli::parse(app, argc, argv, text);
  if (p != cli::Parsed::Run) return p;
  if (opt.gdb_wait && opt.gdb_port < 0) {
    text = "--gdb-wait needs --gdb PORT";
    return cli::Parsed::Error;
  }
  if (opt.demo && !opt.script.empty()) {
    text = "--demo and --script are exclusive";
    return cli::Parsed::Error;
  }
  return p;
}

}  // namespace frontend
