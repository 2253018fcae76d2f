// ARM branches, BX, SWI and the undefined instruction trap.
#pragma once
#include "impl.h"

namespace arm7 {

template <bool Link>
uint64_t arm_b(Cpu& c, const Decoded& d) {
  if (Link) c.s.r[14] = c.s.r[15] - 4;
  return c.branch_arm(d.imm, c.code_s32, d.sh);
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
