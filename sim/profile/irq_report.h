// The interrupt budget: per source (the interrupt controller's lines, and
// the other exceptions), how often its handler ran, how long each run took
// (min/mean/max cycles, entry to exception return), its share of the CPU,
// the worst latency from request to exception entry, and every run longer
// than the frame (the virtual time and the call path it was in when the
// frame ran out). The frame is the audio frame, 4096 cycles at 64 MHz and
// 15625 frames per second: the mixer tick (timer 0) has to fit in it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "arm7/arm7.h"
#include "core/scheduler.h"

namespace sim {

class IrqReport {
 public:
  // Source ids: 0..25 the controller's IRQ lines by bit, kFiqBase + bit the
  // same as FIQ, kOtherBase + exception the other exceptions.
  static constexpr int kLines = 26, kSpurious = 26, kFiqBase = 32, kOtherBase = 64, kIds = 72;
  static constexpr int kMixerTick = 13;  // INT_TIMER0: the firmware's sequencer-mixer
  static constexpr uint64_t kDefaultFrame = 4096;
  static std::string name_of(int source);  // "TIMER0", "FIQ EINT0", "SWI"

  explicit IrqReport(uint64_t frame_cycles = kDefaultFrame) : frame_(frame_cycles) {}
  uint64_t frame_cycles() const { return frame_; }
  // Forgets every run and overrun (pending requests stay timed).
  void clear();

  // The controller set source `line`'s pending bit at `t`.
  void requested(int line, Picos t);
  // The CPU entered the exception for `source` at `t` (master clock `mclk`).
  void entered(int source, Picos t, uint32_t mclk);
  // The handler run for `source` ended: `cycles` from entry to return,
  // `self` of them outside nested exceptions. `overrun_path` is empty
  // unless the run outlasted the frame.
  void left(int source, Picos entered_at, uint64_t cycles, uint64_t self, const std::string& handler,
            const std::string& overrun_path);

  // A run that outlasted the frame.
  struct Overrun {
    Picos at = 0;  // virtual time of the entry
    uint64_t cycles = 0;
    std::string path;  // where it was when the frame ran out
  };
  struct Source {
    int id = 0;
    std::string handler;  // the first function the exception entered
    uint64_t entries = 0, cycles = 0, self = 0, min = ~0ull, max = 0;
    uint64_t worst_latency = 0;  // cycles; 0 when no request was timed
    uint64_t overruns = 0;
    Overrun first_overrun, worst_overrun;
    double mean() const { return entries ? double(cycles) / entries : 0; }
  };
  // Sources with at least one entry, by id.
  std::vector<Source> sources() const;
  const Source& source(int id) const { return sources_[id]; }
  uint64_t overrun_count() const { return overrun_count_; }

  // The report, over a run of `run_cycles` cycles.
  void write(std::FILE* f, uint64_t run_cycles, Picos run_time) const;

  // Since the previous take (the window's live line).
  struct Live {
    uint64_t tick_entries = 0, tick_cycles = 0, tick_max = 0, handler_self = 0, overruns = 0;
  };
  Live take_live() {
    Live l = live_;
    live_ = {};
    return l;
  }

 private:
  uint64_t frame_;
  Source sources_[kIds];
  Picos requested_at_[kLines] = {};
  bool request_open_[kLines] = {};
  uint64_t overrun_count_ = 0;
  Live live_;
};

}  // namespace sim
