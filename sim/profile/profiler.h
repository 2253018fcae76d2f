// The cycle profiler: follows the core's control flow (arm7::Observer) with a
// shadow call stack per exception nesting level and charges every cycle to
// the call path running at the time (CallTree).
//
//  - A call is a branch that left its return address in LR (BL, MOV LR,PC
//    before BX or LDR PC): a new frame for the target's function.
//  - A return is a branch to the return address of a frame on the current
//    level's stack (BX LR, MOV PC,LR, LDM/POP with PC): frames above it go.
//  - Any other branch into a different function is a tail call (or a jump
//    the stack did not see coming): the top frame becomes that function.
//  - An exception entry starts a new level whose root is a pseudo function
//    named after the exception ("[IRQ]"); the vector code runs in it and the
//    first jump out of the vector code enters the handler as its child. So
//    interrupts count under their handler, never under the code they cut
//    into. An exception return (SPSR restored) ends the level.
// Cycles that pass without instructions (halt, fast-forward) count where
// the CPU stands.
#pragma once
#include <cstdint>
#include <vector>

#include "arm7/arm7.h"
#include "profile/call_tree.h"
#include "profile/function_map.h"

namespace sim {

// One exception level from entry to return, for the interrupt report and
// the trace.
struct HandlerRun {
  arm7::Exception exception;
  size_t depth;              // 1: interrupted the thread; 2: nested once...
  uint64_t entered, left;    // cycle counts
  uint64_t nested;           // cycles inside deeper levels
  FunctionMap::Id handler;   // first function entered from the vector code
  // The path running when the run exceeded the overrun budget; kRoot if it
  // did not.
  CallTree::Node overrun_at;
};

class ProfileListener {
 public:
  virtual ~ProfileListener() = default;
  virtual void exception_entered(arm7::Exception e, size_t depth, uint64_t cycles) = 0;
  virtual void exception_left(const HandlerRun& run) = 0;
};

class Profiler : public arm7::Observer {
 public:
  // `vector_code`: the function holding the exception vectors (the boot
  // ROM), in which exception roots stay until the first jump out of it.
  // `pc`, `cycles`: where the CPU is when profiling starts.
  // Adds the exception roots' pseudo functions to `map`.
  Profiler(FunctionMap& map, uint32_t pc, uint64_t cycles, FunctionMap::Id vector_code);

  // Profiling starts inside a handler of `e` (the CPU is in its mode, at
  // the constructor's `pc`): its return will resume `interrupted_pc`.
  void start_inside(arm7::Exception e, uint32_t interrupted_pc);
  void add_listener(ProfileListener* l) { listeners_.push_back(l); }
  // A handler run longer than this many cycles records where it was when
  // the budget ran out (0: never).
  void set_overrun_budget(uint64_t cycles) { budget_ = cycles; }

  // arm7::Observer
  void on_call(uint32_t to, uint32_t ret, uint64_t cycles) override;
  void on_jump(uint32_t to, uint64_t cycles) override;
  void on_exception(arm7::Exception e, uint64_t began) override;
  void on_exception_return(uint32_t to, uint64_t cycles) override;

  // Zeroes every count; the stacks stay, and counting starts at `cycles`.
  void clear(uint64_t cycles);
  // Charges the cycles up to `cycles` to the running path (before a report).
  void flush(uint64_t cycles);
  const CallTree& tree() const { return tree_; }
  const FunctionMap& map() const { return map_; }
  uint64_t start_cycles() const { return start_; }
  size_t depth() const { return levels_.size() - 1; }
  // The running path (for a live view).
  CallTree::Node current() const { return levels_.back().frames.back().node; }

 private:
  struct Frame {
    CallTree::Node node;
    FunctionMap::Id func;
    uint32_t begin, end;  // the function's range: branches inside it change nothing
    uint32_t ret;         // the return address a return to the caller jumps to
    bool root;            // an exception's root: a jump out enters a child
  };
  struct Level {
    std::vector<Frame> frames;
    arm7::Exception exception = arm7::Exception::Reset;
    uint64_t entered = 0, nested = 0, deadline = ~0ull;
    FunctionMap::Id handler = FunctionMap::kUnknown;
    CallTree::Node overrun_at = CallTree::kRoot;
  };
  Frame frame_for(CallTree::Node parent, FunctionMap::Id f, uint32_t ret, bool root = false);
  void charge(uint64_t cycles) {
    // A count that went back (a snapshot loaded under the profiler) charges nothing.
    if (cycles > last_) tree_.add_self(levels_.back().frames.back().node, cycles - last_);
    last_ = cycles;
  }
  void check_overrun(uint64_t cycles) {
    Level& l = levels_.back();
    if (cycles > l.deadline) [[unlikely]] {
      l.overrun_at = l.frames.back().node;
      l.deadline = ~0ull;
    }
  }
  void enter_function(uint32_t to, FunctionMap::Id f, uint32_t ret);

  FunctionMap& map_;
  FunctionMap::Id vector_code_;
  CallTree tree_;
  std::vector<Level> levels_;
  std::vector<FunctionMap::Id> roots_;  // pseudo function per exception
  std::vector<ProfileListener*> listeners_;
  uint64_t last_ = 0, start_ = 0, budget_ = 0;
};

}  // namespace sim
