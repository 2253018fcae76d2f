// ARM data processing, PSR transfer and multiplies.
#pragma once
#include "shifter.h"

namespace arm7 {

// Nothing outside the core looks during data processing: the count stays
// in the chain's register unless the PC is written. RdPc: Rd is the PC
// (the decoder picks the instance, so the usual one has no test for it).
// With an immediate operand, Type is what a logical operation's flags do
// with C: 0 as Decoded::rm says, 1 kept, 2 cleared, 3 set (arm_entry picks
// 1-3 from the rotation, decoded once).
template <bool Imm, uint32_t Op, bool S, uint32_t Type, bool RegShift, bool RdPc = false>
const Decoded* arm_dp(Cpu& c, const Decoded* dp, uint64_t now) {
  const Decoded& d = *dp;
  State& s = c.s;
  Flags& f = c.f;
  const uint32_t rn = d.rn, rd = d.rd;
  const uint32_t cin = f.c;
  uint32_t carry = cin, op1, op2;
  uint64_t cyc = c.code_s32;
  if constexpr (Imm) {
    op2 = d.imm;  // the shifter's C: Decoded::rm, below
    op1 = s.r[rn];
  } else if constexpr (RegShift) {
    // ARM7TDMI: the shift amount takes an extra cycle, by which the PC has
    // advanced again, so PC read as an operand here is the instruction + 12.
    s.r[15] += 4;
    uint32_t rm = s.r[d.rm], amount = s.r[(d.instr >> 8) & 15] & 0xff;
    op1 = s.r[rn];
    s.r[15] -= 4;
    op2 = shift_reg<Type>(rm, amount, carry);
    cyc += c.idle();
  } else {
    op2 = shift_imm<Type>(s.r[d.rm], d.sh, carry);
    op1 = s.r[rn];
  }
  // S with Rd = PC restores the CPSR from the SPSR instead of setting flags.
  constexpr bool flags = S && !RdPc;
  uint32_t r;
  switch (Op) {
    case 0x0: r = op1 & op2; break;
    case 0x1: r = op1 ^ op2; break;
    case 0x2: r = sub_flags(f, op1, op2, 1, flags); break;
    case 0x3: r = sub_flags(f, op2, op1, 1, flags); break;
    case 0x4: r = add_flags(f, op1, op2, 0, flags); break;
    case 0x5: r = add_flags(f, op1, op2, cin, flags); break;
    case 0x6: r = sub_flags(f, op1, op2, cin, flags); break;
    case 0x7: r = sub_flags(f, op2, op1, cin, flags); break;
    case 0x8: r = op1 & op2; break;
    case 0x9: r = op1 ^ op2; break;
    case 0xa: r = sub_flags(f, op1, op2, 1, true); break;
    case 0xb: r = add_flags(f, op1, op2, 0, true); break;
    case 0xc: r = op1 | op2; break;
    case 0xd: r = op2; break;
    case 0xe: r = op1 & ~op2; break;
    default: r = ~op2; break;
  }
  constexpr bool logical = Op <= 1 || Op == 8 || Op == 9 || Op >= 0xc;
  constexpr bool test = Op >= 8 && Op <= 0xb;
  if constexpr (logical && (S || test)) {
    if (flags || test) {
      if constexpr (Imm && Type == 0)
        set_nz_rotated_c(f, r, d.rm);
      else if constexpr (Imm && Type == 1)
        set_nz(f, r);
      else if constexpr (Imm)
        set_nzc(f, r, Type - 2);
      else
        set_nzc(f, r, carry);
    }
  }
  if constexpr (test) {
    return c.chain_arm(dp, now + cyc);  // compares write no register (Rd is ignored)
  } else {
    if constexpr (RdPc) return c.pc_written(r, cyc, S, now);
    s.r[rd] = r;
    return c.chain_arm(dp, now + cyc);
  }
}

// PSR bits the ARM7TDMI implements: flags and the control byte.
constexpr uint32_t kPsrBits = 0xf00000ffu;

template <bool R>
uint64_t arm_mrs(Cpu& c, const Decoded& d) {
  const uint32_t instr = d.instr;
  c.s.r[(instr >> 12) & 15] = R && c.has_spsr() ? c.spsr() : c.psr();
  return c.next_arm(c.code_s32);
}

template <bool Imm, bool R>
uint64_t arm_msr(Cpu& c, const Decoded& d) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  const uint64_t cyc = c.code_s32;
  uint32_t v = Imm ? ror32(instr & 0xff, (instr >> 7) & 30) : s.r[instr & 15];
  uint32_t mask = 0;
  if (instr & (1u << 19)) mask |= 0xff000000u;
  if (instr & (1u << 18)) mask |= 0x00ff0000u;
  if (instr & (1u << 17)) mask |= 0x0000ff00u;
  if (instr & (1u << 16)) mask |= 0x000000ffu;
  mask &= kPsrBits;
  if constexpr (R) {
    if (c.has_spsr()) c.spsr() = (c.spsr() & ~mask) | (v & mask);
  } else {
    // User mode writes only the flags; MSR never changes the T bit (the
    // ARM7TDMI data sheet forbids it; we keep the state instead).
    if (s.mode() == kUsr) mask &= 0xff000000u;
    mask &= ~kFlagT;
    c.write_cpsr((c.psr() & ~mask) | (v & mask));
  }
  return c.next_arm(cyc);
}

// MUL/MLA. ARM7TDMI: C is meaningless after a multiply; this core leaves
// it unchanged (deterministic), V is unaffected.
template <bool A, bool S>
uint64_t arm_mul(Cpu& c, const Decoded& d) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t rs = s.r[(instr >> 8) & 15];
  uint32_t r = s.r[instr & 15] * rs;
  if (A) r += s.r[(instr >> 12) & 15];
  const uint64_t cyc = c.code_s32 + c.idle(mul_cycles(rs, true) + A);
  if (S) set_nz(c.f, r);
  uint32_t rd = (instr >> 16) & 15;
  s.r[rd] = r;
  if (rd == 15) return c.branch(r, cyc);
  return c.next_arm(cyc);
}

template <bool Signed, bool A, bool S>
uint64_t arm_mull(Cpu& c, const Decoded& d) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t rs = s.r[(instr >> 8) & 15], rm = s.r[instr & 15];
  uint32_t lo = (instr >> 12) & 15, hi = (instr >> 16) & 15;
  uint64_t r = Signed ? uint64_t(int64_t(int32_t(rm)) * int32_t(rs)) : uint64_t(rm) * rs;
  if (A) r += (uint64_t(s.r[hi]) << 32) | s.r[lo];
  const uint64_t cyc = c.code_s32 + c.idle(mul_cycles(rs, Signed) + 1 + A);
  if (S) {
    c.f.n = uint8_t(r >> 63);
    c.f.z = r == 0;
  }
  s.r[lo] = uint32_t(r);
  s.r[hi] = uint32_t(r >> 32);
  return c.next_arm(cyc);
}

}  // namespace arm7
