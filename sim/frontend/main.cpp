// s3cev40-sim: runs the sampler firmware on the simulated S3CEV40 board, in a
// window (LCD, keypad, LEDs, live audio) or headless with scenario scripts;
// with a GDB stub, a serial bridge and pin traces on request.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "batch/report.h"
#include "options.h"
#include "scenario.h"
#include "scenario_run.h"
#include "session.h"
#include "terminal_lines.h"
#include "window.h"

using namespace frontend;

namespace {

// --json / --junit: the run as one result, as the batch runner reports it.
bool write_reports(const Options& opt, Session& s, int code, std::string& error) {
  if (opt.json_out.empty() && opt.junit_out.empty()) return true;
  batch::RunResult r;
  r.firmware_path = opt.firmware.empty() ? S3CEV40_FIRMWARE : opt.firmware;
  r.scenario_path = opt.demo ? S3CEV40_DEMO : opt.script;
  r.firmware = std::filesystem::path(r.firmware_path).stem().string();
  r.scenario = r.scenario_path.empty() ? "run" : std::filesystem::path(r.scenario_path).stem().string();
  r.exit_code = code;
  r.status = g_stop_requested.load() ? batch::Status::Error : batch::status_of_exit(code);
  r.message = g_stop_requested.load() ? "stopped by a signal" : s.first_failure();
  if (r.message.empty() && code == kExitFirmware) {
    std::string what = s.failure();
    r.message = what.substr(0, what.find('\n'));
  }
  r.virtual_seconds = static_cast<double>(s.board().now()) / 1e12;
  r.console_tail = batch::tail(s.machine().console(), 4096);
  if (!opt.json_out.empty() && !batch::write_json(opt.json_out, {r}, false, error)) return false;
  if (!opt.junit_out.empty() && !batch::write_junit(opt.junit_out, {r}, error)) return false;
  return true;
}

}  // namespace

int run(int argc, char** argv);

int main(int argc, char** argv) {
  keep_lines_whole();  // our lines never cut the console's in two
  // A run under a memory ceiling (s3cev40-batch --memory-limit) says why it ended.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("s3cev40-sim: out of memory\n", stderr);
    return kExitUsage;
  }
}

int run(int argc, char** argv) {
  install_signal_handlers();
  Options opt;
  std::string error;
  int parsed = cli::finish_parse("s3cev40-sim", parse_options(argc, argv, opt, error), error);
  if (parsed >= 0) return parsed;

  // Every script is checked before anything runs.
  Script script;
  bool have_script = !opt.script.empty();
  if (have_script && !load_script(opt.script, script, error)) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", error.c_str());
    return kExitUsage;
  }

  Window window;
  bool windowed = !opt.headless;
  if (windowed && !window.open(opt.scale, opt.speed, error)) {
    std::fprintf(stderr, "[sim] no window (%s): running headless\n", error.c_str());
    windowed = false;
  }
  if (!windowed && !have_script && !opt.run_for && opt.gdb_port < 0) opt.demo = true;
  if (opt.demo) {
    if (!load_script(S3CEV40_DEMO, script, error)) {
      std::fprintf(stderr, "s3cev40-sim: %s\n", error.c_str());
      return kExitUsage;
    }
    have_script = true;
    if (opt.out_dir.empty()) opt.out_dir = "s3cev40-demo";
  }

  Session session(opt);
  if (!session.start(error)) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", error.c_str());
    return kExitUsage;
  }
  if (windowed) window.attach(session);  // the run loop serves the window from now on
  if (have_script && !check_scenario(session, script, error)) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", error.c_str());
    return kExitUsage;
  }
  if (opt.demo)
    std::fprintf(stderr, "[sim] demo scenario %s: files go to %s/\n", S3CEV40_DEMO, opt.out_dir.c_str());
  if (!session.uart_hold()) {
    session.finish(error);
    return kExitOk;  // interrupted or the window closed while waiting for the terminal
  }

  int code = run_session(session, have_script ? &script : nullptr);
  if (windowed) window.detach();

  sim::Board& b = session.board();
  if (g_stop_requested.load())
    std::fprintf(stderr, "[sim] stopped by a signal at %.3f s virtual time\n", b.now() / 1e12);
  else if (!opt.quiet)
    std::fprintf(stderr, "[sim] run ended at %.3f s virtual time, %llu instructions%s\n", b.now() / 1e12,
                 static_cast<unsigned long long>(b.instructions()), "");
  if (!session.finish(error)) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", error.c_str());
    if (code == kExitOk) code = kExitUsage;
  }
  if (opt.demo && code == kExitOk) std::fprintf(stderr, "[sim] demo output in %s/\n", opt.out_dir.c_str());
  if (!write_reports(opt, session, code, error)) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", error.c_str());
    if (code == kExitOk) code = kExitUsage;
  }
  return code;
}
