// Records a session's inputs (every key, touch and UART byte the machine is
// given, and the input models' settings) with their virtual times as a
// scenario script: each input after a wait-until its exact time, the script
// ended by a wait-until the time the session ended. Replayed headless with
// the same firmware and media, it gives the same run bit for bit: the
// firmware sees the same inputs at the same instants (scenario.h).
#pragma once
#include <string>
#include <vector>

#include "machine/machine.h"

namespace frontend {

class SessionRecorder {
 public:
  // `header`: comment lines for the top (what the replay needs).
  explicit SessionRecorder(std::vector<std::string> header = {}) : header_(std::move(header)) {}
  ~SessionRecorder() { detach(); }
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Listens to `m`'s inputs; `base` is the run's virtual time at m's time 0
  // (a machine built again by a reset starts at 0).
  void attach(sim::Machine& m, sim::Picos base = 0);
  void detach();
  // A comment line at this point of the script.
  void note(const std::string& text);
  // The script so far, ended by a wait-until `end` (the run's virtual time).
  std::string script(sim::Picos end) const;
  bool save(const std::string& path, sim::Picos end, std::string& error) const;

 private:
  void record(const sim::Input& in);
  void at(sim::Picos t);

  std::vector<std::string> header_, lines_;
  sim::Machine* machine_ = nullptr;
  sim::Machine::SinkId sink_ = 0;
  sim::Picos base_ = 0;
  sim::Picos last_ = 0;  // the time of the last wait-until written
  bool timed_ = false;   // one is written
};

}  // namespace frontend
