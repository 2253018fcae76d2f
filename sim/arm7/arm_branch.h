// ARM branches, BX, SWI and the undefined instruction trap.
#pragma once
#include "impl.h"

namespace arm7 {

template <bool Link>
void arm_b(Cpu& c, uint32_t instr) {
  State& s = c.s;
  uint32_t target = s.r[15] + (uint32_t(int32_t(instr << 8) >> 6));
  if (Link) s.r[14] = s.r[15] - 4;
  c.branch(target, c.code_s32);
}

inline void arm_bx(Cpu& c, uint32_t instr) {
  State& s = c.s;
  uint32_t target = s.r[instr & 15];
  if (target & 1) {
    s.cpsr |= kFlagT;
    c.state_changed();
  }
  c.branch(target, c.code_s32);
}

inline void arm_swi(Cpu& c, uint32_t) {
  uint32_t pc = c.s.r[15] - 8;
  c.trap(Exception::Swi, pc, pc + 4, c.code_s32);
}

// Also every coprocessor instruction: there is no coprocessor to answer.
inline void arm_undefined(Cpu& c, uint32_t) {
  uint32_t pc = c.s.r[15] - 8;
  c.trap(Exception::Undefined, pc, pc + 4, c.code_s32 + c.idle());
}

}  // namespace arm7
