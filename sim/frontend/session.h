// One run of the simulated machine: builds it (firmware, media, models), wires
// the outputs (serial bridge, console log, pin trace, GDB stub), and holds
// the run loop every front end shares: virtual time advances in short slices
// between which the session serves those outputs and the front end attached
// to it (the window: events, drawing, pacing; headless: none). It keeps what
// scenario scripts need (scenario_run.h runs them).
#pragma once
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "machine/board.h"
#include "machine/history.h"
#include "gdb_stub.h"
#include "inspection.h"
#include "machine/machine.h"
#include "options.h"
#include "recorders/vcd_writer.h"
#include "scenario.h"
#include "serial.h"
#include "session_recorder.h"

namespace frontend {

// Set by SIGINT/SIGTERM: the run ends cleanly at the next slice.
extern std::atomic<bool> g_stop_requested;
void install_signal_handlers();

// What a front end adds to the shared run loop, and what scripts can ask of
// it (the window's events go through SDL's queue).
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Between slices (events, drawing, pacing); false ends the run.
  virtual bool between_slices() = 0;
  // About every 30 ms while the board is held (the debugger has it, the
  // terminal is awaited); false ends the run.
  virtual bool while_held() = 0;
  virtual void push_mouse(int x, int y, bool down) = 0;
  virtual bool knows_key(char c) const = 0;
  virtual void push_key(char c, bool down) = 0;
  virtual bool save_shot(const std::string& path, std::string& error) = 0;
};

class Session {
 public:
  enum class Outcome {
    Reached,      // the time asked for was reached
    Condition,    // the condition became true
    Deadline,     // --for elapsed
    Stopped,      // a signal or the window asked to stop, or the debugger killed
    Fault,        // the firmware stopped (see failure())
  };

  explicit Session(Options opt);
  ~Session();

  // Builds the board and opens every output; false with `error` (exit 2).
  bool start(std::string& error);
  sim::Machine& machine() { return *machine_; }
  const sim::Machine& machine() const { return *machine_; }
  sim::Board& board() { return machine_->board(); }
  const Options& options() const { return opt_; }
  Inspection& inspection() { return inspection_; }

  // Runs until virtual time `t` (capped by --for) or `until()` becomes true.
  Outcome run_until(sim::Picos t, const std::function<bool()>& until = {});
  Outcome run_for(sim::Picos d, const std::function<bool()>& until = {});

  // The front end served between slices and while the board is held (null:
  // none, headless).
  void attach(FrontEnd* f) { front_end_ = f; }
  FrontEnd* front_end() const { return front_end_; }

  // The message for exit code 3, with the console text.
  std::string failure() const;
  // The first thing that went wrong in a script ("file:line: what"), or
  // empty if nothing did.
  const std::string& first_failure() const { return first_failure_; }
  // Keeps `what` as the first failure unless one is kept already.
  void note_failure(const std::string& what) {
    if (first_failure_.empty()) first_failure_ = what;
  }
  // Writes a snapshot of the board to `path` (as given); false with `error`.
  bool save_state(const std::string& path, std::string& error);
  // Ends the run: the screenshot and the snapshot, then every file closed properly.
  bool finish(std::string& error);
  // Holds the board for the debugger before the first instruction, until
  // one resumes it (a client that leaves without resuming does not count).
  // False if the run ended meanwhile (a kill, a signal). run_until does it
  // itself first with --gdb-wait.
  bool gdb_hold();
  // --uart pty: holds the board until a terminal has the device open and
  // set up (unless --no-uart-wait), serving the front end meanwhile; false
  // when the run should end instead.
  bool uart_hold();
  std::string output_path(const std::string& path) const;
  // Builds the board again (firmware and media loaded anew, or the snapshot
  // it started from), as at the start; virtual time goes on. False with `error`.
  bool reset(std::string& error);
  // Virtual time since the run began (a reset does not restart it).
  // From a snapshot, since the snapshot's time.
  sim::Picos run_time() const { return time_base_ + machine_->now() - start_time_; }

  // --- for the scenario interpreter (scenario_run.h) ------------------------
  FrontEnd* window() const { return front_end_; }
  // Console text since the last wait-uart match.
  std::string& unmatched_console() { return wait_buffer_; }
  // Copies the console to `path` from now on, what it has shown so far first
  // (a previous copy ends); false if the file cannot be created.
  bool log_console_to(const std::string& path);
  void progress(const std::string& line) const;

 private:
  bool build_board(std::string& error);
  bool load_snapshot(const std::string& path, std::string& error);
  void make_history();
  void watch_inputs();
  Outcome on_fault();
  bool held();  // the front end's turn while the board is held
  std::vector<std::string> recording_header() const;
  // Serves the debugger at a stop; the outcome of its session is kept in
  // killed_ / held_stop_.
  void serve_debugger(int signal, const std::optional<WatchHit>& hit = std::nullopt);

  Options opt_;
  std::unique_ptr<sim::Machine> machine_;
  SerialBridge serial_;
  sim::VcdWriter vcd_;
  std::unique_ptr<GdbStub> gdb_;
  std::unique_ptr<sim::History> history_;  // --gdb-history: for reverse execution
  std::unique_ptr<SessionRecorder> recorder_;  // --record-session
  Inspection inspection_;  // --profile, --irq-report, --trace
  std::FILE* uart_log_ = nullptr;
  std::FILE* script_log_ = nullptr;
  std::string wait_buffer_;  // console text since the last wait-uart match
  FrontEnd* front_end_ = nullptr;
  sim::Picos slice_ = sim::ms(2);
  sim::Picos deadline_ = sim::kNever;
  sim::Picos time_base_ = 0;  // virtual time before the last reset
  sim::Picos start_time_ = 0;  // the board's time at the start (a snapshot's)
  bool killed_ = false;
  bool hold_pending_ = false;  // --gdb-wait: not yet resumed by a debugger
  bool held_stop_ = false;     // the run ended while the debugger held the board
  std::string first_failure_;
};

}  // namespace frontend
