// A bench for one model without a board: a scheduler, a master clock the
// test sets, interrupt inputs that record every request, the block clock
// enables and the log. What a model gets from the machine, and nothing else.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/clock_gate.h"
#include "core/model_context.h"
#include "core/scheduler.h"

namespace machinetest {

using sim::Picos;

class BenchClock : public sim::MasterClock {
 public:
  explicit BenchClock(const sim::Scheduler& s) : sched_(s) {}
  Picos now() const override { return sched_.now(); }
  uint32_t hz() const override { return hz_; }
  void on_change(std::function<void(uint32_t)> fn) override { listeners_.push_back(std::move(fn)); }
  void set_hz(uint32_t hz) {
    hz_ = hz;
    for (auto& fn : listeners_) fn(hz);
  }

 private:
  const sim::Scheduler& sched_;
  uint32_t hz_ = 8000000;
  std::vector<std::function<void(uint32_t)>> listeners_;
};

// Interrupt inputs that remember each request with its time.
class RecordedInterrupts : public sim::InterruptInputs {
 public:
  struct Request {
    int source;
    Picos at;
  };
  explicit RecordedInterrupts(const sim::Scheduler& s) : sched_(s) {}
  void request(int source) override { requests.push_back({source, sched_.now()}); }
  void set_line(int source, bool active) override { levels.push_back({source, active}); }
  size_t count(int source) const {
    size_t n = 0;
    for (const Request& r : requests) n += r.source == source;
    return n;
  }
  std::vector<Request> requests;
  std::vector<std::pair<int, bool>> levels;

 private:
  const sim::Scheduler& sched_;
};

struct ModelBench {
  static constexpr uint32_t kClkconReset = 0x7ff8;  // every block clock on

  sim::Scheduler sched;
  BenchClock clock{sched};
  RecordedInterrupts irq{sched};
  sim::ClockEnables clocks{kClkconReset};
  std::vector<std::string> log;

  // The context of a model with interrupt `sources` and the clock gate
  // (bit, bus_bit).
  sim::ModelContext context(std::vector<int> sources, int bit, int bus_bit) {
    sim::ModelContext ctx{sched, clock, [this](const std::string& l) { log.push_back(l); }, {},
                          sim::ClockGate(clocks, bit, bus_bit)};
    for (int s : sources) ctx.irq.emplace_back(irq, s);
    return ctx;
  }

  // Virtual time runs to `t`, each event at its own time.
  void run_until(Picos t) {
    while (sched.next_due() <= t) {
      sched.advance_to(sched.next_due());
      sched.run_due();
    }
    sched.advance_to(t);
  }

  bool logged(const std::string& part) const {
    for (const std::string& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace machinetest
