// --profile, --irq-report and --trace for one session (docs/profiling.md),
// and the window's profiling toggle: a sim::BoardProfile on the session's
// board, fed the console and the inputs, its files written at the end.
#pragma once
#include <memory>
#include <string>

#include "machine/machine.h"
#include "options.h"
#include "profile/board_profile.h"

namespace frontend {

class Inspection {
 public:
  Inspection();
  ~Inspection();
  static bool wanted(const Options& opt) { return !opt.profile.empty() || opt.irq_report || !opt.trace.empty(); }

  // Starts on a freshly built board with the options' outputs (paths as
  // given: the caller resolves them); false with `error`.
  bool attach(sim::Machine& m, const Options& opt, const std::string& profile_path, const std::string& trace_path,
              std::string& error);
  // Drops the profile without writing it (the machine is going away).
  void detach();
  // Writes the profile and the trace, prints the interrupt report; once.
  bool finish(std::string& error);

  // The window's key: starts profiling (to `profile_path` when it stops),
  // or stops and writes it. Returns a line saying what happened.
  std::string toggle(sim::Machine& m, const std::string& profile_path);
  bool active() const { return profile_ != nullptr; }
  // The counts start again now (the scenario's profile-reset); false if
  // nothing is being profiled.
  bool reset();
  // "tick 52% of frame (max 99%), IRQ 35% CPU" over the last quarter
  // second of virtual time; empty when inactive.
  std::string live_status();

 private:
  std::unique_ptr<sim::BoardProfile> profile_;
  sim::Machine* machine_ = nullptr;
  std::vector<sim::Machine::SinkId> sinks_;  // the console and the inputs, into the trace
  std::string profile_path_, trace_path_;
  bool irq_report_ = false;
  sim::Picos live_from_ = 0;
  uint64_t live_cycles_ = 0;
  std::string live_;
};

}  // namespace frontend
