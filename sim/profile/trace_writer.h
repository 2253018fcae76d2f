// A timeline in the Chrome trace-event JSON format (what Perfetto and
// chrome://tracing open): {"traceEvents": [...]}, timestamps in
// microseconds of virtual time. Tracks (threads of one process): the
// exceptions (B/E pairs, nested as they nest), the console out and in
// (one complete event per line), the user's inputs (instant events).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/scheduler.h"

namespace sim {

class TraceWriter {
 public:
  enum Track : int { kExceptions = 1, kConsoleOut = 2, kConsoleIn = 3, kInput = 4 };

  ~TraceWriter();
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return f_ != nullptr; }

  // An exception level opens and closes (on kExceptions).
  void begin(const std::string& name, Picos t, int depth);
  void end(Picos t, const std::string& handler);
  // One byte the firmware sent: lines become complete events.
  void console_out(uint8_t byte, Picos t);
  // Bytes sent to the firmware, a key, a touch.
  void console_in(const std::string& bytes, Picos t);
  void input(const std::string& what, Picos t);

  // Closes the levels still open at `t`, the pending console line, and the
  // file; false with `error` if writing failed.
  bool close(Picos t, std::string& error);

 private:
  void event(const char* ph, int track, const std::string& name, Picos t, const std::string& args = "",
             Picos dur = 0);
  static std::string quote(const std::string& s);
  std::FILE* f_ = nullptr;
  std::string path_;
  bool first_ = true;
  int open_levels_ = 0;
  std::string line_;
  Picos line_start_ = 0;
  Picos last_ = 0;  // the latest time seen: close() ends nothing before it
};

}  // namespace sim
