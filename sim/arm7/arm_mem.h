// ARM single, halfword and block transfers and SWP, with the ARM7TDMI's
// misaligned behaviour and its data abort model.
//
// Data aborts follow the ARM7TDMI's "base updated" model: a transfer that
// aborts still writes its base back (the handler undoes it). An aborted LDM
// stops loading at the aborted word: registers loaded before it keep their
// new values, PC is never loaded, and the base ends with its written-back
// value even when it was loaded. The Client's refusal leaves every
// register untouched.
#pragma once
#include "shifter.h"

namespace arm7 {

// User-bank registers for LDM/STM with the S bit.
inline uint32_t user_reg(const State& s, uint32_t i) {
  int b = bank_of(s.cpsr);
  if (i >= 8 && i <= 12 && b == kBankFiq) return s.r8_12[0][i - 8];
  if ((i == 13 || i == 14) && b != kBankUsr) return s.r13_14[kBankUsr][i - 13];
  return s.r[i];
}
inline void set_user_reg(State& s, uint32_t i, uint32_t v) {
  int b = bank_of(s.cpsr);
  if (i >= 8 && i <= 12 && b == kBankFiq)
    s.r8_12[0][i - 8] = v;
  else if ((i == 13 || i == 14) && b != kBankUsr)
    s.r13_14[kBankUsr][i - 13] = v;
  else
    s.r[i] = v;
}

// LDR/STR/LDRB/STRB (and the T forms: post-indexed with W; there is no MMU,
// so the user-mode access is an ordinary one).
template <bool RegOff, bool P, bool U, bool B, bool W, bool L, uint32_t Type>
void arm_sdt(Cpu& c, uint32_t instr) {
  State& s = c.s;
  const uint32_t rn = (instr >> 16) & 15, rd = (instr >> 12) & 15;
  uint32_t off;
  if constexpr (RegOff) {
    uint32_t carry = (s.cpsr >> 29) & 1;
    off = shift_imm<Type>(s.r[instr & 15], (instr >> 7) & 31, carry);
  } else {
    off = instr & 0xfff;
  }
  const uint32_t base = s.r[rn];
  const uint32_t moved = U ? base + off : base - off;
  const uint32_t addr = P ? moved : base;
  constexpr bool writeback = !P || W;
  if constexpr (L) {
    uint32_t cyc = c.code_s32;
    uint32_t v;
    bool ok = B ? c.read8(addr, v, cyc) : c.read32(addr, v, cyc);
    if (!ok) {
      if (!c.data_abort_allowed(addr, cyc)) return;
      if (writeback && rn != 15) s.r[rn] = moved;
      return c.data_abort();
    }
    if (!B) v = ror32(v, (addr & 3) * 8);  // ARM7TDMI: a misaligned LDR rotates the word
    cyc += c.idle();
    if (writeback && rn != 15) s.r[rn] = moved;  // then the load: a loaded base wins
    if (rd == 15) return c.branch(v, cyc);
    s.r[rd] = v;
    s.r[15] += 4;
    c.cycles += cyc;
  } else {
    uint32_t cyc = c.code_n32;
    uint32_t v = rd == 15 ? s.r[15] + 4 : s.r[rd];  // ARM7TDMI: a stored PC is the instruction + 12
    bool ok = B ? c.write8(addr, v & 0xff, cyc) : c.write32(addr, v, cyc);
    if (!ok) {
      if (!c.data_abort_allowed(addr, cyc)) return;
      if (writeback && rn != 15) s.r[rn] = moved;
      return c.data_abort();
    }
    if (writeback && rn != 15) s.r[rn] = moved;
    s.r[15] += 4;
    c.cycles += cyc;
  }
}

// LDRH/STRH/LDRSB/LDRSH. SH: 1 unsigned halfword, 2 signed byte, 3 signed halfword.
template <bool P, bool U, bool I, bool W, bool L, uint32_t SH>
void arm_hdt(Cpu& c, uint32_t instr) {
  State& s = c.s;
  const uint32_t rn = (instr >> 16) & 15, rd = (instr >> 12) & 15;
  const uint32_t off = I ? ((instr >> 4) & 0xf0) | (instr & 0xf) : s.r[instr & 15];
  const uint32_t base = s.r[rn];
  const uint32_t moved = U ? base + off : base - off;
  const uint32_t addr = P ? moved : base;
  constexpr bool writeback = !P || W;
  if constexpr (L) {
    uint32_t cyc = c.code_s32;
    uint32_t v;
    bool ok;
    if constexpr (SH == 1) {
      ok = c.read16(addr, v, cyc);
      v = ror32(v, (addr & 1) * 8);  // ARM7TDMI: LDRH at an odd address rotates the halfword
    } else if constexpr (SH == 2) {
      ok = c.read8(addr, v, cyc);
      v = uint32_t(int32_t(int8_t(v)));
    } else if (addr & 1) {
      ok = c.read8(addr, v, cyc);  // ARM7TDMI: LDRSH at an odd address loads the byte, sign-extended
      v = uint32_t(int32_t(int8_t(v)));
    } else {
      ok = c.read16(addr, v, cyc);
      v = uint32_t(int32_t(int16_t(v)));
    }
    if (!ok) {
      if (!c.data_abort_allowed(addr, cyc)) return;
      if (writeback && rn != 15) s.r[rn] = moved;
      return c.data_abort();
    }
    cyc += c.idle();
    if (writeback && rn != 15) s.r[rn] = moved;
    if (rd == 15) return c.branch(v, cyc);
    s.r[rd] = v;
    s.r[15] += 4;
    c.cycles += cyc;
  } else {
    uint32_t cyc = c.code_n32;
    uint32_t v = rd == 15 ? s.r[15] + 4 : s.r[rd];
    if (!c.write16(addr, v & 0xffff, cyc)) {
      if (!c.data_abort_allowed(addr, cyc)) return;
      if (writeback && rn != 15) s.r[rn] = moved;
      return c.data_abort();
    }
    if (writeback && rn != 15) s.r[rn] = moved;
    s.r[15] += 4;
    c.cycles += cyc;
  }
}

template <bool B>
void arm_swp(Cpu& c, uint32_t instr) {
  State& s = c.s;
  const uint32_t addr = s.r[(instr >> 16) & 15], rd = (instr >> 12) & 15;
  const uint32_t src = s.r[instr & 15];
  uint32_t cyc = c.code_s32;
  uint32_t v;
  bool ok = B ? c.read8(addr, v, cyc) : c.read32(addr, v, cyc);
  if (ok) ok = B ? c.write8(addr, src & 0xff, cyc) : c.write32(addr, src, cyc);
  if (!ok) {
    if (c.data_abort_allowed(addr, cyc)) c.data_abort();
    return;
  }
  if (!B) v = ror32(v, (addr & 3) * 8);  // rotated like LDR
  cyc += c.idle();
  if (rd == 15) return c.branch(v, cyc);
  s.r[rd] = v;
  s.r[15] += 4;
  c.cycles += cyc;
}

// LDM/STM. ARM7TDMI corners: an empty list transfers PC and moves the base
// by 0x40; STM stores the original base when it is the lowest register of
// the list and the written-back one otherwise; LDM's loaded base wins over
// the write-back; S with PC loaded restores CPSR from SPSR, S without PC
// transfers the user bank.
template <bool P, bool U, bool S, bool W, bool L>
void arm_block(Cpu& c, uint32_t instr) {
  State& s = c.s;
  const uint32_t rn = (instr >> 16) & 15;
  uint32_t list = instr & 0xffff;
  uint32_t bytes = uint32_t(__builtin_popcount(list)) * 4;
  if (!list) {
    list = 1u << 15;
    bytes = 0x40;
  }
  const uint32_t base = s.r[rn];
  const uint32_t new_base = U ? base + bytes : base - bytes;
  uint32_t addr = (U ? base : base - bytes) + (P == U ? 4 : 0);
  if constexpr (!L) {
    uint32_t cyc = c.code_n32;
    const bool first_is_base = (list & ((2u << rn) - 1)) == (1u << rn);
    bool seq = false;
    for (uint32_t l = list; l; l &= l - 1, addr += 4) {
      uint32_t i = uint32_t(__builtin_ctz(l));
      uint32_t v;
      if (i == 15)
        v = s.r[15] + 4;  // ARM7TDMI: a stored PC is the instruction + 12
      else if (i == rn && W && !first_is_base)
        v = new_base;  // written back after the first transfer
      else
        v = S ? user_reg(s, i) : s.r[i];
      if (!c.write32(addr, v, cyc, seq)) {
        if (!c.data_abort_allowed(addr, cyc)) return;
        if (W) s.r[rn] = new_base;
        return c.data_abort();
      }
      seq = true;
    }
    if (W) s.r[rn] = new_base;
    s.r[15] += 4;
    c.cycles += cyc;
  } else {
    uint32_t cyc = c.code_s32;
    uint32_t v[16];
    bool seq = false;
    for (uint32_t l = list; l; l &= l - 1, addr += 4) {
      uint32_t i = uint32_t(__builtin_ctz(l));
      if (!c.read32(addr, v[i], cyc, seq)) {
        if (!c.data_abort_allowed(addr, cyc)) return;
        for (uint32_t k = list & ((1u << i) - 1) & 0x7fff; k; k &= k - 1) {
          uint32_t j = uint32_t(__builtin_ctz(k));
          if (S && !(list & 0x8000))
            set_user_reg(s, j, v[j]);
          else
            s.r[j] = v[j];
        }
        if (W) s.r[rn] = new_base;  // the data sheet: the base is restored to its written-back value
        return c.data_abort();
      }
      seq = true;
    }
    cyc += c.idle();
    if (W) s.r[rn] = new_base;
    const bool user = S && !(list & 0x8000);
    for (uint32_t l = list & 0x7fff; l; l &= l - 1) {
      uint32_t i = uint32_t(__builtin_ctz(l));
      if (user)
        set_user_reg(s, i, v[i]);
      else
        s.r[i] = v[i];
    }
    if (list & 0x8000) {
      if (S) return c.return_from_exception(v[15], cyc);
      return c.branch(v[15], cyc);
    }
    s.r[15] += 4;
    c.cycles += cyc;
  }
}

}  // namespace arm7
