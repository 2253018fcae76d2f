// ARM branches, BX, SWI and the undefined instruction trap.
#pragma once
#include "impl.h"

namespace arm7 {

// The far case and any branch while an observer watches: the counts
// written back, the jump, the chain ended.
[[gnu::noinline]] inline const Decoded* arm_b_far(Cpu& c, uint32_t target, uint64_t now) {
  c.store_counts(now);
  c.write_pc(target, c.code_s32, false);
  ++c.instructions;
  return nullptr;
}

// B and BL. Decoded::sh says the target lies in the entry's own page: the
// chain goes on there, forward always, backward while the chain's budget
// of backward branches lasts (Impl::back_budget: it bounds the chain, and
// so the stack where sibling calls are not made); then the target's entry
// goes back to the run loop.
template <bool Link>
const Decoded* arm_b(Cpu& c, const Decoded* d, uint64_t now) {
  State& s = c.s;
  if (Link) s.r[14] = s.r[15] - 4;
  const uint32_t target = d->imm;
  if (!d->sh || c.observer) [[unlikely]]
    return arm_b_far(c, target, now);
  s.r[15] = target + 8;
  now += c.code_b32;
  const Decoded* t = c.cur_code->arm + ((target >> 2) & (kPageSize / 4 - 1));
  return c.near_branch(d, t, now);
}

inline uint64_t arm_bx(Cpu& c, const Decoded& d) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t target = s.r[instr & 15];
  if (target & 1) {
    s.cpsr |= kFlagT;
    c.state_changed();
  }
  return c.branch(target, c.code_s32);
}

inline uint64_t arm_swi(Cpu& c, const Decoded&) {
  uint32_t pc = c.s.r[15] - 8;
  return c.trap(Exception::Swi, pc, pc + 4, c.code_s32);
}

// Also every coprocessor instruction: there is no coprocessor to answer.
inline uint64_t arm_undefined(Cpu& c, const Decoded&) {
  uint32_t pc = c.s.r[15] - 8;
  return c.trap(Exception::Undefined, pc, pc + 4, c.code_s32 + c.idle());
}

}  // namespace arm7
