// Records a session's inputs (every key, touch and UART byte the machine is
// given, and the input models' settings) with their virtual times as a
// scenario script: each input after a wait-until its exact time, the script
// ended by a wait-until the time the session ended. Replayed headless with
// the same firmware and media, it gives the same run bit for bit: the
// firmware sees the same inputs at the same instants (scenario.h).
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace frontend {

class SessionRecorder {
 public:
  // `header`: comment lines for the top (what the replay needs).
  explicit SessionRecorder(std::vector<std::string> header = {}) : header_(std::move(header)) {}
  ~SessionRecorder();
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Listens to `m`'s inputs. `clock` gives the run's virtual time, which
  // the script's wait-until takes (default: the machine's own time; a
  // session's goes on over resets and starts at a snapshot's time).
  void attach(sim::Machine& m, std::function<sim::Picos()> clock = {});
  void detach();
  // A comment line at this point of the script.
  void note(const std::string& text);
  // The board was built again at run time `t` (attach() the new machine).
  void reset(sim::Picos t);
  // The script so far, ended by a wait-until `end` (the run's virtual time).
  std::string script(sim::Picos end) const;
  bool save(const std::string& path, sim::Picos end, std::string& error) const;
  // Writes the script to `path` as it grows, each line flushed, so that a
  // run that dies (the simulator killed or crashed) leaves the inputs up to
  // then; close() ends it with the wait-until `end`. False with `error`.
  bool stream_to(const std::string& path, std::string& error);
  bool close(sim::Picos end, std::string& error);

 private:
  void record(const sim::Input& in);
  void at(sim::Picos t);
  void add(std::string line);
  std::string body() const;  // the header and the lines so far
  std::string ending(sim::Picos end) const;

  std::vector<std::string> header_, lines_;
  sim::Machine* machine_ = nullptr;
  sim::Machine::SinkId sink_ = 0;
  std::function<sim::Picos()> clock_;
  sim::Picos last_ = 0;  // the time of the last wait-until written
  bool timed_ = false;   // one is written
  std::FILE* out_ = nullptr;
  std::string out_path_;
  bool out_failed_ = false;
};

}  // namespace frontend
