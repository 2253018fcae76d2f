// Fast-forward of busy-wait loops.
//
// Much of this firmware's time is spent waiting: the tick polls the IIS FIFO
// for room, software delays count down, the controller loop passes with
// nothing to do. Such a loop either computes the same state on every
// iteration as long as what it reads does not change (and what it reads
// changes only when a scheduled event fires), or counts down in a way known
// exactly. The board then skips the iterations up to the next event (or the
// counter's end), advancing virtual time, instructions and cycles exactly as
// the skipped iterations would have, and leaving registers and memory as they
// would have been, so everything after is identical to a run without
// fast-forward. Three kinds are recognised: pure polling blocks (below),
// countdowns (Countdown) and idle passes of a few blocks (analyse_pass).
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
#include <functional>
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

// An idle pass: a cycle of a few blocks the CPU went through from a head
// block back to it (the controller loop with nothing to do). By their
// instructions alone the blocks qualify if they use only the instructions a
// polling loop may use plus stores (STR, STRB, STRH with an immediate offset
// and no writeback, SWP, SWPB) whose base register no instruction of the pass
// writes, so each store's address is known from the registers at the head;
// the branches ending the blocks go the way the CPU went (no call taken).
// The board then skips passes only once two consecutive visits of the head
// found the registers, the interrupt lines and every stored-to word equal:
// the pass changed nothing, so every further pass until the next event
// repeats it exactly.
struct PathBlock {
  uint32_t addr, bytes;
  bool operator==(const PathBlock&) const = default;
};
struct PassStore {
  int base;        // register holding the base address
  int32_t offset;  // the word at base + offset (rounded down to a word)
};
// `code[i]` holds path[i].bytes of instructions. False if the pass does not
// qualify; otherwise `stores` lists its stores.
bool analyse_pass(const std::vector<PathBlock>& path, const std::vector<const uint32_t*>& code,
                  std::vector<PassStore>& stores);

// Both analyses, cached per block address. The instruction words are kept
// and compared on each lookup, so code that changed is analysed again.
class PollLoopCache {
 public:
  struct Info {
    bool pure = false;
    Countdown countdown;
  };
  const Info& analyse(uint32_t addr, const uint8_t* code, uint32_t bytes);

  // The idle-pass analysis of `path`, cached per head. `code_of` gives each
  // block's instructions (nullptr outside memory). A head whose passes keep
  // changing state is left alone for a while (backoff()).
  struct Pass {
    std::vector<PathBlock> path;
    std::vector<uint32_t> words;
    std::vector<PassStore> stores;
    bool ok = false;
    uint32_t failures = 0, backoff = 0;
  };
  Pass* analyse_pass(const std::vector<PathBlock>& path, const std::function<const uint8_t*(uint32_t, uint32_t)>& code_of);

 private:
  std::unordered_map<uint32_t, Pass> passes_;
  struct Entry {
    std::vector<uint32_t> words;
    Info info;
  };
  std::unordered_map<uint32_t, Entry> cache_;
  Info none_;
};

}  // namespace sim
