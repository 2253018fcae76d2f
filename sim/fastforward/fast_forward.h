// Fast-forward of busy-wait loops.
//
// Much of this firmware's time is spent waiting: the tick polls the IIS FIFO
// for room, software delays count down, the controller loop passes with
// nothing to do. Such a loop either computes the same state on every pass
// as long as what it reads does not change (and what it reads changes only
// when a scheduled event fires), or counts down in a way known exactly.
// Fast-forward then skips the passes up to the next event (or the counter's
// end), advancing instructions and cycles (and so virtual time) exactly as
// the skipped passes would have, and leaving registers and memory as they
// would have been, so everything after is identical to a run without it.
//
// Finding loops: when a run segment ends for an event, the CPU is usually
// inside the loop that waits for it. Fast-forward looks for the first
// backward branch (B, any condition) at or after the PC that lands at or
// before it: the loop is [head, branch], head being the branch's target, and
// it hooks the head. Which loops qualify by their instructions is the loop
// analysis' job (loop_analysis.h); it also names the loop's exits, which are
// hooked too. Each time execution reaches the head, the state the loop can
// change is compared with the previous visit.
//
// The run-time conditions: two visits of the head with no event, interrupt,
// exit, stop or step in between (one epoch, see below), every register
// access in between to a register that declares itself stable between
// events (MmioDevice::stable_between_events) or a plain register
// (MmioDevice::plain_register) for stores, and the registers, flags and
// mode, the interrupt lines and every stored-to word equal at both visits;
// no breakpoint or code hook of a user inside the loop.
//
// The unit knows no board: it sees the machine through FastForwardHost and
// is told by it when an epoch ends.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "loop_analysis.h"

namespace sim {

// What fast-forward needs of the machine it runs on.
class FastForwardHost {
 public:
  virtual ~FastForwardHost() = default;
  // The CPU: r0..r15 (r15 the next instruction) of the current mode, and the
  // CPSR (written: switches the register bank).
  virtual void registers(uint32_t out[17]) const = 0;  // r0..r15, CPSR
  virtual uint32_t reg(int n) const = 0;
  virtual void set_reg(int n, uint32_t v) = 0;
  virtual uint32_t cpsr() const = 0;
  virtual void set_cpsr(uint32_t v) = 0;
  // The CPU's counts, and skipped passes accounted as if executed (virtual
  // time follows the cycles).
  virtual uint64_t cycles() const = 0;
  virtual uint64_t instructions() const = 0;
  virtual void add_cycles(uint64_t cycles, uint64_t instructions) = 0;
  // The cycle count the current run segment ends at: its event falls due
  // then (or the run's deadline comes).
  virtual uint64_t segment_end() const = 0;
  // Code hooks: reaching a hooked address calls FastForward::code_hook before
  // the instruction executes. Counted per address.
  virtual void hook_address(uint32_t addr) = 0;
  virtual void unhook_address(uint32_t addr) = 0;
  // True if a breakpoint or someone else's code hook covers any address in
  // [begin, end]: every pass there must be executed.
  virtual bool watched(uint32_t begin, uint32_t end) const = 0;
  // Guest memory the CPU reaches directly (code: ROM or RAM; data: RAM only,
  // written without side effects); nullptr where [addr, addr + len) is not.
  virtual const uint8_t* code(uint32_t addr, uint32_t len) = 0;
  virtual uint8_t* ram(uint32_t addr, uint32_t len) = 0;
  // The register word at `addr` (word aligned) if it is a plain register,
  // read without side effects; false if it is not one.
  virtual bool plain_register(uint32_t addr, uint32_t& value) = 0;
};

class FastForward {
 public:
  // Disabled, it never hooks anything and the run is executed in full.
  FastForward(FastForwardHost& host, bool enabled) : host_(host), enabled_(enabled) {}
  FastForward(const FastForward&) = delete;
  FastForward& operator=(const FastForward&) = delete;

  // --- what the machine tells it ---------------------------------------
  // An epoch ends whenever something the loop analysis cannot see may have
  // happened; two visits of a loop head in one epoch, with no other head
  // and none of its exits in between, saw one whole undisturbed pass.
  void segment_started() { ++epoch_; }
  void events_fired() { ++epoch_; }
  void interrupt_taken() { ++epoch_; }
  // A single step is never skipped, and ends the epoch.
  void step_started() { stepping_ = true; }
  void step_ended() {
    stepping_ = false;
    ++epoch_;
  }
  // The CPU's interrupt lines, as the machine drives them: part of the state
  // a pass must leave unchanged (so is how often they rose).
  void interrupt_lines(bool irq, bool fiq) {
    if ((irq && !irq_) || (fiq && !fiq_)) ++line_rises_;
    irq_ = irq;
    fiq_ = fiq;
  }
  // The run reached the end of its segment: the CPU is usually in the loop
  // waiting for the segment's event. Finds that loop and hooks its head.
  void segment_ended();
  // Execution reached `pc`, a hooked address (maybe someone else's).
  void code_hook(uint32_t pc);
  // Set by the machine's register windows on any access a pass may not make
  // (MmioWindow::set_unstable_flag).
  bool* unstable_flag() { return &unstable_; }

  // Instructions accounted instead of being executed.
  uint64_t skipped_instructions() const { return skipped_; }

 private:
  struct Head {
    uint64_t epoch = ~0ull, cycles = 0, instructions = 0;
    std::vector<uint32_t> state;  // at the previous visit
    uint32_t failures = 0, backoff = 0, rounds = 0;
    uint32_t bytes = 0;            // the loop's extent from its head
    std::vector<uint32_t> exits;   // hooked for this head
    std::vector<uint32_t> words;   // as analysed
    LoopInfo loop;
  };
  // Its own code hooks: a loop head, and the heads it is an exit of.
  struct Hook {
    Head* head = nullptr;
    std::vector<uint32_t> exit_of;
  };

  void analyse(uint32_t head, Head& h);
  void retire(uint32_t head, Head& h);
  void unhook_exits(uint32_t head, Head& h);
  uint32_t loop_bytes(uint32_t head);
  void visit(uint32_t head, Head& h);
  bool capture(const LoopInfo& loop, std::vector<uint32_t>& state);
  void skip_countdown(Head& h, uint64_t period, uint64_t instr);
  void skip(Head& h, uint64_t passes, uint64_t period, uint64_t instr);
  uint64_t room(uint64_t period) const;

  FastForwardHost& host_;
  const bool enabled_;
  std::unordered_map<uint32_t, uint32_t> seen_;  // stop pc -> loop head (0: none)
  std::unordered_map<uint32_t, Head> heads_;
  std::unordered_map<uint32_t, Hook> hooks_;
  std::vector<uint32_t> scratch_;  // the state at a visit
  uint64_t epoch_ = 0;
  uint32_t last_head_ = ~0u;
  bool unstable_ = false, stepping_ = false;
  bool irq_ = false, fiq_ = false;
  uint64_t line_rises_ = 0;
  uint64_t skipped_ = 0;
};

}  // namespace sim
