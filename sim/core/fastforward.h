// Fast-forward of polling loops.
//
// Much of this firmware's time is spent in blocks that branch to themselves
// and only read something until it changes (the tick waiting for room in the
// IIS FIFO, a UART status wait). Such a block computes the same registers on
// every iteration as long as what it reads does not change, and what it reads
// changes only when a scheduled event fires. The board then skips the
// iterations up to the next event, advancing virtual time, instructions and
// cycles exactly as the skipped iterations would have, so everything after is
// identical to a run without fast-forward.
//
// A block qualifies when, by its ARM instructions alone:
//  - it ends with a branch (B, any condition) to its own first instruction
//    and contains no other control flow;
//  - it has no stores (STR*, STM, SWP), no PSR or coprocessor instructions,
//    no SWI, no writeback of a base register, no multiply;
//  - no register (nor the condition flags) is both read before being written
//    and written in the block: an iteration's result does not depend on the
//    previous iteration (a conditional write counts as a read of the old
//    value; each condition flag counts as a register of its own).
// The board adds the run-time conditions (see Board::on_block): the block ran
// at least twice in a row with no event, interrupt or stop in between, every
// register access it made was to a register that declares itself stable
// between events (MmioDevice::stable_between_events), its registers were
// identical at the start of two consecutive iterations, and no watch or
// breakpoint lies inside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace sim {

// True if the `n` ARM instructions `words` at `addr` form a pure polling loop
// as described above.
bool is_poll_loop_block(uint32_t addr, const uint32_t* words, size_t n);

// Software delays are countdown loops: not pure, but what k iterations do is
// known exactly. Two forms are recognised (rc any register, rb a base not
// written in the loop):
//   Register:  subs rc, rc, #1; bne self
//   Memory:    ldr rc, [rb, #o]; sub(s) rc, rc, #1; str rc, [rb, #o];
//              ldr rc, [rb, #o]; cmp rc, #0; bne self     (a volatile counter)
// An iteration that starts with the counter at v leaves it at v - 1 and
// loops while that is not 0.
struct Countdown {
  enum Kind { None, Register, Memory } kind = None;
  int counter = 0;  // rc
  int base = 0;     // rb (Memory)
  int32_t offset = 0;
};
Countdown countdown_block(uint32_t addr, const uint32_t* words, size_t n);

// Both analyses, cached per block address. The instruction words are kept
// and compared on each lookup, so code that changed is analysed again.
class PollLoopCache {
 public:
  struct Info {
    bool pure = false;
    Countdown countdown;
  };
  const Info& analyse(uint32_t addr, const uint8_t* code, uint32_t bytes);

 private:
  struct Entry {
    std::vector<uint32_t> words;
    Info info;
  };
  std::unordered_map<uint32_t, Entry> cache_;
  Info none_;
};

}  // namespace sim
