// Fatal-error monitor: notices when the firmware enters `fatalerror`, records
// the message it was given, and (unless told to watch only) stops the run
// with a fault of kind "fatal error" once the UART0 console has sent the
// message, so headless runs end with the report instead of blinking forever.
// The fault message holds the firmware's message and the console text up to
// that point. If the console never sends the message (UART0 not set up), the
// fault is raised 100 ms of virtual time after the entry.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/scheduler.h"

namespace sim {

class Board;

struct FatalErrorReport {
  bool reached = false;
  std::string message;  // the argument of fatalerror
  std::string console;  // UART0 transcript when the fault was raised
  Picos at = 0;         // virtual time of the entry
  uint32_t cpsr = 0;    // processor status on entry (the exception's mode)
};

class FatalErrorWatch {
 public:
  static constexpr const char* kFaultKind = "fatal error";
  virtual ~FatalErrorWatch() = default;
  virtual const FatalErrorReport& report() const = 0;
};

// Installs the monitor on a board whose firmware is loaded. `stop` false:
// record only and let the firmware run on (tests that watch the blinking).
// Returns nullptr if the firmware has no `fatalerror` symbol.
std::shared_ptr<FatalErrorWatch> watch_fatal_error(Board& board, bool stop = true);

}  // namespace sim
