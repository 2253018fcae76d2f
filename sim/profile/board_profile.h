// The profiler, the interrupt report and the trace on a Board: builds the
// function map (the firmware's symbols, the boot ROM as one range), attaches
// the profiler to the core and the request clock to the interrupt
// controller, names each exception level's source, and writes the files.
// Detaches itself when destroyed.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine/board.h"
#include "profile/irq_report.h"
#include "profile/profiler.h"
#include "profile/trace_writer.h"

namespace sim {

class BoardProfile : public ProfileListener {
 public:
  explicit BoardProfile(Board& board, uint64_t frame_cycles = IrqReport::kDefaultFrame);
  ~BoardProfile() override;
  BoardProfile(const BoardProfile&) = delete;
  BoardProfile& operator=(const BoardProfile&) = delete;

  // False if the board's CPU engine cannot report control flow.
  bool attached() const { return attached_; }

  // The timeline (trace_writer.h) from now on.
  bool open_trace(const std::string& path, std::string& error);
  void console_out(uint8_t byte) { trace_.console_out(byte, board_.now()); }
  void console_in(const std::string& bytes) { trace_.console_in(bytes, board_.now()); }
  void input(const std::string& what) { trace_.input(what, board_.now()); }
  bool close_trace(std::string& error) { return trace_.close(board_.now(), error); }

  // The profile and the interrupt report count from now on (the trace
  // goes on).
  void reset();
  // Charges the cycles so far (before reading the profile).
  void flush() { profiler_->flush(board_.cycles()); }
  const Profiler& profiler() const { return *profiler_; }
  const FunctionMap& functions() const { return map_; }
  IrqReport& irqs() { return irqs_; }
  uint64_t run_cycles() const { return board_.cycles() - profiler_->start_cycles(); }
  Picos run_time() const { return board_.now() - start_time_; }

  // The table to `path` (functions by self cycles, then the interrupt
  // report) and the folded stacks to `path`.folded; false with `error`.
  bool write_profile(const std::string& path, std::string& error);
  void write_irq_report(std::FILE* f);
  // The board's virtual time at cycle count `cycles` (of the current clock).
  Picos time_of(uint64_t cycles) const;

 private:
  void exception_entered(arm7::Exception e, size_t depth, uint64_t cycles) override;
  void exception_left(const HandlerRun& run) override;
  int source_of(arm7::Exception e) const;

  Board& board_;
  FunctionMap map_;
  std::unique_ptr<Profiler> profiler_;
  IrqReport irqs_;
  TraceWriter trace_;
  Picos start_time_ = 0;
  bool attached_ = false;
  struct Open {
    int source;
    Picos at;
  };
  std::vector<Open> open_;  // per nesting level
};

}  // namespace sim
