// Command line of s3cev40-sim (CLI11, with the conventions of common/cli).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "cli_conventions.h"
#include "core/scheduler.h"

namespace frontend {

// Exit codes of the program.
enum ExitCode : int {
  kExitOk = 0,           // the run ended as asked
  kExitExpectFailed = 1, // a scenario expectation failed
  kExitUsage = 2,        // bad usage or an input that cannot be read
  kExitFirmware = 3,     // fatal error, unhandled exception or watchdog reset
  kExitTimeout = 4,      // a wait timed out
};

struct Options {
  std::string firmware;           // the ELF to run
  std::string media;              // media directory with manifest.txt; "none": no media
  bool headless = false;
  std::string script;             // scenario file
  std::optional<sim::Picos> run_for;
  bool auto_calibrate = false;
  std::string uart = "stdio";     // stdio | pty | tcp:PORT | file:PATH | none
  bool uart_wait = true;          // pty: hold the board until a terminal has it open
  std::string uart_log;
  uint32_t uart_baud = 115200;    // the host end of UART0 (terminal, PTY or TCP peer)
  std::string audio_out, iis_out, screenshot, vcd;
  std::string record_session;     // the run's inputs as a replayable script
  std::string save_state;         // a snapshot of the board when the run ends
  std::string load_state;         // start from this snapshot instead of the firmware's start
  int gdb_port = -1;
  bool gdb_wait = false;
  sim::Picos gdb_history = sim::seconds(10);  // what reverse execution can reach; 0: none
  double speed = 1.0;
  uint64_t seed = 1;
  bool input_noise = false;       // touch noise and key bounce from `seed`
  bool fast_forward = true;       // skip polling loops to the next event (--no-fast-forward)
  bool checked = false;           // misaligned accesses and stack overruns are faults (slower)
  bool demo = false;              // run the demo scenario
  std::string out_dir;            // output folder of scripts and the demo
  int scale = 2;                  // window: LCD pixels per panel pixel
  bool quiet = false;             // no progress lines
  // Past this much virtual time a scenario has timed out (exit 4).
  std::optional<sim::Picos> time_limit;
  std::string json_out, junit_out;  // the run's result, for CI servers
  // Profiling (docs/profiling.md): cycles by function to FILE and
  // FILE.folded, the interrupt report on stderr, the Chrome trace.
  std::string profile, trace;
  bool irq_report = false;
};

// Declares every option of the program on `app`, bound to `opt`.
void add_options(CLI::App& app, Options& opt);

// Parses argv into `opt`. Help and Version leave the text to print in
// `text`; Error leaves a message naming the option at fault.
cli::Parsed parse_options(int argc, const char* const* argv, Options& opt, std::string& text);

}  // namespace frontend
