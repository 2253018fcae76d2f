#include "fast_forward.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
constexpr uint32_t kCpsrThumb = 0x20;
constexpr uint32_t kMaxLoop = 64;  // instructions from a head to its closing branch

uint32_t branch_target(uint32_t w, uint32_t at) {
  return at + 8 + static_cast<uint32_t>(static_cast<int32_t>(w << 8) >> 6);
}
}  // namespace

void FastForward::segment_ended() {
  if (!enabled_ || (host_.cpsr() & kCpsrThumb)) return;
  uint32_t pc = host_.reg(15);
  auto [seen, inserted] = seen_.try_emplace(pc, 0);
  if (!inserted) return;
  uint32_t head = 0;
  constexpr uint32_t kLookAhead = 32;  // instructions
  for (uint32_t i = 0; i < kLookAhead && !head; ++i) {
    uint32_t at = pc + 4 * i;
    const uint8_t* p = host_.code(at, 4);
    if (!p) break;
    uint32_t w;
    std::memcpy(&w, p, 4);
    if ((w >> 28) == 0xf || (w & 0x0e000000) != 0x0a000000) continue;
    if (w & (1u << 24)) continue;  // BL: a call, the loop goes on after it
    uint32_t target = branch_target(w, at);
    if (target <= pc && at - target < 4 * kMaxLoop) head = target;
    if (target <= at) break;  // the first backward branch closes whatever loop pc is in
    if ((w >> 28) == 0xe) break;  // an unconditional jump forward: not followed
  }
  seen->second = head;
  if (!head || heads_.count(head)) return;
  Head& h = heads_[head];
  analyse(head, h);
  if (h.loop.kind == LoopInfo::None) return;
  hooks_[head].head = &h;
  host_.hook_address(head);
}

void FastForward::code_hook(uint32_t pc) {
  auto hook = hooks_.find(pc);
  if (hook == hooks_.end()) return;
  // Leaving the loop being followed: its next visit starts a new pass.
  const std::vector<uint32_t>& exit_of = hook->second.exit_of;
  if (std::find(exit_of.begin(), exit_of.end(), last_head_) != exit_of.end()) last_head_ = ~0u;
  if (hook->second.head) visit(pc, *hook->second.head);
}

void FastForward::unhook_exits(uint32_t head, Head& h) {
  for (uint32_t x : h.exits) {
    std::erase(hooks_[x].exit_of, head);
    host_.unhook_address(x);
  }
  h.exits.clear();
}

// A head whose passes never repeat (a loop doing work) is unhooked for good.
void FastForward::retire(uint32_t head, Head& h) {
  h.loop = LoopInfo{};
  unhook_exits(head, h);
  hooks_[head].head = nullptr;
  host_.unhook_address(head);
}

// (Re)analyses the loop at `head`, hooking its exits.
void FastForward::analyse(uint32_t head, Head& h) {
  unhook_exits(head, h);
  h.loop = LoopInfo{};
  h.bytes = loop_bytes(head);
  const uint8_t* code = h.bytes ? host_.code(head, h.bytes) : nullptr;
  if (!code) {
    h.words.clear();
    return;
  }
  h.words.resize(h.bytes / 4);
  std::memcpy(h.words.data(), code, h.bytes);
  h.loop = analyse_loop(head, h.words.data(), h.words.size());
  for (uint32_t x : h.loop.exits) {
    hooks_[x].exit_of.push_back(head);
    host_.hook_address(x);
  }
  h.exits = h.loop.exits;
  h.epoch = ~0ull;
}

// The loop at `head` runs to the first B back to it (within kMaxLoop
// instructions); 0 if there is none.
uint32_t FastForward::loop_bytes(uint32_t head) {
  for (uint32_t a = head; a < head + 4 * kMaxLoop; a += 4) {
    const uint8_t* p = host_.code(a, 4);
    if (!p) return 0;
    uint32_t w;
    std::memcpy(&w, p, 4);
    if ((w >> 28) != 0xf && (w & 0x0f000000) == 0x0a000000 && branch_target(w, a) == head) return a + 4 - head;
  }
  return 0;
}

// How many `period`-cycle passes fit before the segment ends, so that the
// last one skipped ends before the segment's event is due.
uint64_t FastForward::room(uint64_t period) const {
  uint64_t c = host_.cycles(), end = host_.segment_end();
  if (end <= c + 1 || period == 0) return 0;
  return (end - c - 1) / period;
}

// The state a pass of `loop` can change: registers, flags and mode, the
// interrupt lines, every word it may store to. False if a store's target
// cannot be read without side effects.
bool FastForward::capture(const LoopInfo& loop, std::vector<uint32_t>& state) {
  state.resize(19);
  host_.registers(state.data());
  state[17] = uint32_t(irq_) | uint32_t(fiq_) << 1;
  state[18] = static_cast<uint32_t>(line_rises_);
  for (const PassStore& s : loop.stores) {
    uint32_t at = (state[s.base] + static_cast<uint32_t>(s.offset)) & ~3u;
    uint32_t v;
    if (const uint8_t* p = host_.ram(at, 4)) {
      std::memcpy(&v, p, 4);
      state.push_back(v);
      continue;
    }
    bool saved = unstable_;  // this read is fast-forward's, not the pass's
    bool plain = host_.plain_register(at, v);
    unstable_ = saved;
    if (!plain) return false;
    state.push_back(v);
  }
  return true;
}

// Execution reached a hooked loop head, before the head's instruction.
void FastForward::visit(uint32_t head, Head& h) {
  if (!enabled_ || stepping_) return;
  bool clean = h.epoch == epoch_ && last_head_ == head && !unstable_;
  unstable_ = false;
  last_head_ = head;
  uint64_t c = host_.cycles(), n = host_.instructions();
  uint64_t period = c - h.cycles, instr = n - h.instructions;
  h.epoch = epoch_;
  h.cycles = c;
  h.instructions = n;
  if (h.backoff) {
    --h.backoff;
    return;
  }
  // The code may have changed since it was analysed.
  const uint8_t* code = host_.code(head, h.bytes);
  if (!code || std::memcmp(code, h.words.data(), h.bytes) != 0) return analyse(head, h);
  if (h.loop.kind == LoopInfo::None || (host_.cpsr() & kCpsrThumb)) return;
  if (host_.watched(head, head + h.bytes - 1)) return;
  if (h.loop.kind == LoopInfo::Countdown) {
    if (clean) skip_countdown(h, period, instr);
    return;
  }
  if (!capture(h.loop, scratch_)) return;
  bool same = clean && scratch_ == h.state;
  std::swap(h.state, scratch_);
  if (!clean) return;
  if (!same) {
    // A pass that keeps changing state (a loop doing work): look again
    // later, and after eight rounds in a row, never.
    if (++h.failures >= 8) {
      h.backoff = 256, h.failures = 0;
      if (++h.rounds >= 8) retire(head, h);
    }
    return;
  }
  h.failures = 0;
  h.rounds = 0;
  skip(h, room(period), period, instr);
}

// A countdown at the head with the counter at v: the next v - 1 passes loop
// back, the v-th leaves. Skips up to v - 1 of them (and not past the next
// event) and leaves the counter, the register and the flags as the last
// skipped pass would.
void FastForward::skip_countdown(Head& h, uint64_t period, uint64_t instr) {
  const Countdown& c = h.loop.countdown;
  uint8_t* mem = nullptr;
  uint32_t v;
  if (c.kind == Countdown::Memory) {
    uint32_t at = host_.reg(c.base) + static_cast<uint32_t>(c.offset);
    mem = (at & 3) ? nullptr : host_.ram(at, 4);
    if (!mem) return;
    std::memcpy(&v, mem, 4);
  } else {
    v = host_.reg(c.counter);
  }
  if (v <= 1) return;
  uint64_t k = std::min<uint64_t>(room(period), v - 1);
  if (k == 0) return;
  uint32_t left = v - static_cast<uint32_t>(k);  // >= 1
  host_.set_reg(c.counter, left);
  uint32_t n = left >> 31, vflag = 0;
  if (mem) {
    std::memcpy(mem, &left, 4);  // flags of cmp left, #0: C set, V clear
  } else {
    vflag = (left + 1) == 0x80000000u;  // of subs from left + 1 (>= 2: no borrow)
  }
  uint32_t flags = n << 31 | 1u << 29 | vflag << 28;
  uint32_t cpsr = host_.cpsr();
  if ((cpsr >> 28) != (flags >> 28)) host_.set_cpsr((cpsr & 0x0fffffffu) | flags);
  skip(h, k, period, instr);
}

// Accounts `passes` passes of `period` cycles and `instr` instructions each.
void FastForward::skip(Head& h, uint64_t passes, uint64_t period, uint64_t instr) {
  if (passes == 0) return;
  host_.add_cycles(passes * period, passes * instr);
  skipped_ += passes * instr;
  h.cycles += passes * period;
  h.instructions += passes * instr;
}

}  // namespace sim
