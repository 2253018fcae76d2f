// What the machine hands every model: the scheduler, the master clock, the
// log, the model's interrupt lines and its clock gate. A model needs nothing
// else of the board; the few other models it talks to it is given by
// reference when it is built (sim/machine/board_table.h lists the wiring).
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock_gate.h"
#include "core/mmio.h"
#include "core/scheduler.h"

namespace sim {

// The master clock (MCLK) as models see it: the exact virtual time of the
// instruction being run, the frequency, and its changes.
class MasterClock {
 public:
  virtual Picos now() const = 0;
  virtual uint32_t hz() const = 0;
  // Called after every change of the frequency, with the new one.
  virtual void on_change(std::function<void(uint32_t hz)> fn) = 0;

 protected:
  ~MasterClock() = default;
};

// The inputs of the interrupt controller, one per source.
class InterruptInputs {
 public:
  // One request: the source's pending bit is set.
  virtual void request(int source) = 0;
  // A level-sensitive line: while active, the pending bit is set again as
  // soon as it is cleared.
  virtual void set_line(int source, bool active) = 0;

 protected:
  ~InterruptInputs() = default;
};

// One interrupt request line of a model.
class IrqLine {
 public:
  IrqLine(InterruptInputs& to, int source) : to_(&to), source_(source) {}
  void request() const { to_->request(source_); }
  void set(bool active) const { to_->set_line(source_, active); }
  int source() const { return source_; }

 private:
  InterruptInputs* to_;
  int source_;
};

// Memory as a bus master other than the CPU reaches it (the DMA channels,
// the LCD controller's frame fetch).
class SystemBus {
 public:
  // Host pointer to [addr, addr + len) of RAM or ROM; nullptr elsewhere.
  virtual uint8_t* host_ptr(uint32_t addr, uint32_t len) = 0;
  // An access of `size` bytes: memory directly, registers through their
  // models; an unmapped address stops the run with a fault.
  virtual uint32_t read(uint32_t addr, unsigned size) = 0;
  virtual void write(uint32_t addr, uint32_t value, unsigned size) = 0;

 protected:
  ~SystemBus() = default;
};

// A model stops the run with a fault of `kind` (a watchdog reset, say).
using FaultSink = std::function<void(const std::string& kind, const std::string& message)>;

struct ModelContext {
  Scheduler& scheduler;
  MasterClock& clock;
  LogSink log;
  // The model's interrupt lines, in the order its header lists them.
  std::vector<IrqLine> irq;
  ClockGate gate;

  // Line `n` of irq; throws std::out_of_range if the board wired fewer.
  IrqLine line(size_t n) const { return irq.at(n); }
  // All `n` lines; throws std::out_of_range unless the board wired as many.
  std::vector<IrqLine> lines(size_t n) const {
    if (irq.size() != n) throw std::out_of_range("model wired with " + std::to_string(irq.size()) + " interrupt lines, " + std::to_string(n) + " expected");
    return irq;
  }
};

}  // namespace sim
