// The loop analysis of fast-forward (fast_forward.h): which ARM loops a
// pass may be skipped of, from their instructions alone.
//
// A loop [head, branch] qualifies (any path through it) when it uses only
// the instructions a polling loop may use (below) plus stores (STR, STRB,
// STRH with an immediate offset and no writeback, SWP, SWPB) whose base
// register no instruction of the loop writes, so each store's address is
// known from the registers at the head; forward branches, and calls that
// are not always taken (BL with a condition). Every place a branch or call
// leaves the loop for (exits) is hooked too: reaching one means the pass was
// not a pure one. Not allowed: PSR or coprocessor instructions, SWI,
// writeback of a base register, multiplies, loads into the PC.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// True if the `n` ARM instructions `words` at `addr` are a single block that
// branches back to its first instruction, uses only the instructions a
// polling loop may use, and reads no register or flag it also writes before
// writing it: no pass depends on the one before (the tick's FIFO wait; the
// bench finds that loop with it).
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

struct PassStore {
  int base;        // register holding the base address
  int32_t offset;  // the word at base + offset (rounded down to a word)
  bool operator==(const PassStore&) const = default;
};
// A word a pass loads: at base + offset (rounded down to a word), base a
// register the loop does not write; base 15: `offset` is the address itself
// (a PC-relative load).
using PassLoad = PassStore;

// Bits of LoopInfo::inputs: r0..r14 as bits 0..14, the flags N Z C V as
// bits 31..28 (where the CPSR has them).
constexpr uint32_t kInputFlags = 0xf0000000u;
constexpr uint32_t kAllInputs = 0x7fffu | kInputFlags;

// A loop from its head to the branch closing it, as analysed above.
struct LoopInfo {
  enum Kind { None, Countdown, Pass } kind = None;
  uint32_t head = 0;
  sim::Countdown countdown;        // kind == Countdown
  std::vector<PassStore> stores;   // kind == Pass: the words it may store to (each once)
  std::vector<uint32_t> exits;     // where its branches and calls leave it
  // kind == Pass: the registers and flags whose values at the head a pass
  // may read before writing them, on any path through it (kAllInputs when
  // the loop has an inner loop). A pass depends on nothing else of the
  // registers: two heads equal in these (and in memory) run the same pass.
  uint32_t inputs = kAllInputs;
  // kind == Pass: the registers and flags every pass writes and does not
  // read first (same bits): after any pass they hold what it made of the
  // inputs, whatever they held before.
  uint32_t outputs = 0;
  // kind == Pass: every word a pass loads is known from the registers at
  // the head (`loads`, each once; the stores' words are loaded too by SWP).
  bool closed = false;
  std::vector<PassLoad> loads;
};
// `words` are the `n` instructions from `head`; the last must be a B back to
// `head`.
LoopInfo analyse_loop(uint32_t head, const uint32_t* words, size_t n);

}  // namespace sim
