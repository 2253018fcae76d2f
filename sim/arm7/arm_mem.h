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
#include <cstring>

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

// Each transfer has a full handler, right in every case, and in front of it
// a fast one for the usual case: aligned, on a page reached through a host
// pointer (no watch, no access hook), PC neither loaded nor stored. The
// fast one changes nothing before it knows it applies, so it hands over to
// the full one at any point up to then.

inline uint32_t load32(const uint8_t* h) {
  uint32_t v;
  std::memcpy(&v, h, 4);
  return v;
}
inline uint32_t load16(const uint8_t* h) {
  uint16_t v;
  std::memcpy(&v, h, 2);
  return v;
}

// Where a single transfer goes: `moved` is the base with the offset applied
// (what write-back leaves), `addr` the address accessed (pre- or post-indexed).
struct TransferAddress {
  uint32_t moved, addr;
};
template <bool P, bool U>
inline TransferAddress transfer_address(uint32_t base, uint32_t off) {
  const uint32_t moved = U ? base + off : base - off;
  return {moved, P ? moved : base};
}
// LDR/STR's offset: the immediate, or Rm shifted by an immediate amount
// (RRX shifts the C flag in).
template <bool RegOff, uint32_t Type>
inline uint32_t sdt_offset(const State& s, const Flags& f, const Decoded& d) {
  if constexpr (RegOff) {
    uint32_t carry = f.c;
    return shift_imm<Type>(s.r[d.rm], d.sh, carry);
  } else {
    return d.imm;
  }
}

// LDR/STR/LDRB/STRB (and the T forms: post-indexed with W; there is no MMU,
// so the user-mode access is an ordinary one).
template <bool RegOff, bool P, bool U, bool B, bool W, bool L, uint32_t Type>
[[gnu::noinline]] uint64_t arm_sdt_full(Cpu& c, const Decoded& d) {
  State& s = c.s;
  const uint32_t rn = d.rn, rd = d.rd;
  const auto [moved, addr] = transfer_address<P, U>(s.r[rn], sdt_offset<RegOff, Type>(s, c.f, d));
  constexpr bool writeback = !P || W;
  if constexpr (L) {
    uint32_t cyc = c.code_s32;
    uint32_t v;
    bool ok = B ? c.read8(addr, v, cyc) : c.read32(addr, v, cyc);
    if (!ok) {
      if (!c.data_abort_allowed(addr, cyc)) return kLeave;
      if (writeback && rn != 15) s.r[rn] = moved;
      return c.data_abort();
    }
    if (!B) v = ror32(v, (addr & 3) * 8);  // ARM7TDMI: a misaligned LDR rotates the word
    cyc += c.idle();
    if (writeback && rn != 15) s.r[rn] = moved;  // then the load: a loaded base wins
    if (rd == 15) [[unlikely]]
      return c.write_pc(v, cyc, false);
    s.r[rd] = v;
    return c.next_arm(cyc);
  } else {
    uint32_t cyc = c.code_n32;
    uint32_t v = rd == 15 ? s.r[15] + 4 : s.r[rd];  // ARM7TDMI: a stored PC is the instruction + 12
    bool ok = B ? c.write8(addr, v & 0xff, cyc) : c.write32(addr, v, cyc);
    if (!ok) {
      if (!c.data_abort_allowed(addr, cyc)) return kLeave;
      if (writeback && rn != 15) s.r[rn] = moved;
      return c.data_abort();
    }
    if (writeback && rn != 15) s.r[rn] = moved;
    return c.next_arm(cyc);
  }
}

// The fast handlers' way to a register page (or a watched, hooked page):
// aligned, PC not transferred, as the full handlers do it but without
// taking the instruction apart again. Signed: LDRSB, LDRSH.
// The bus sees the counts as they are before the instruction, plus its fetch.
template <unsigned Size, bool Signed, bool Writeback>
[[gnu::noinline]] const Decoded* load_slow(Cpu& c, const Decoded* dp, uint32_t addr, uint32_t moved, uint64_t now) {
  const Decoded& d = *dp;
  State& s = c.s;
  c.store_counts(now + c.code_s32);
  const uint64_t r = c.read_slow(addr, Size, false);
  if (!(r >> 32)) [[unlikely]] {
    uint32_t cyc = 0;
    if (c.data_abort_allowed(addr, cyc)) {
      if (Writeback && d.rn != 15) s.r[d.rn] = moved;
      c.data_abort();
    }
    ++c.instructions;
    return nullptr;
  }
  uint32_t v = uint32_t(r);
  if constexpr (Signed) v = Size == 1 ? uint32_t(int32_t(int8_t(v))) : uint32_t(int32_t(int16_t(v)));
  if (Writeback && d.rn != 15) s.r[d.rn] = moved;
  s.r[d.rd] = v;
  return c.chain_arm(dp, c.cycles + c.idle());
}

template <unsigned Size, bool Writeback>
[[gnu::noinline]] const Decoded* store_slow(Cpu& c, const Decoded* dp, uint32_t addr, uint32_t moved, uint64_t now) {
  const Decoded& d = *dp;
  State& s = c.s;
  c.store_counts(now + c.code_n32);
  const uint32_t v = Size == 4 ? s.r[d.rd] : s.r[d.rd] & ((1u << (8 * Size)) - 1);
  if (!c.write_slow(addr, Size, false, v)) [[unlikely]] {
    uint32_t cyc = 0;
    if (c.data_abort_allowed(addr, cyc)) {
      if (Writeback && d.rn != 15) s.r[d.rn] = moved;
      c.data_abort();
    }
    ++c.instructions;
    return nullptr;
  }
  if (Writeback && d.rn != 15) s.r[d.rn] = moved;
  return c.chain_arm(dp, c.cycles);
}

// RdPc: the PC is transferred, always the full handler's case (the decoder
// picks the instance, so the usual one has no test for it).
template <bool RegOff, bool P, bool U, bool B, bool W, bool L, uint32_t Type, bool RdPc = false>
const Decoded* arm_sdt(Cpu& c, const Decoded* dp, uint64_t now) {
  if constexpr (RdPc) return run_full<arm_sdt_full<RegOff, P, U, B, W, L, Type>>(c, dp, now);
  const Decoded& d = *dp;
  State& s = c.s;
  const uint32_t rn = d.rn, rd = d.rd;
  const auto [moved, addr] = transfer_address<P, U>(s.r[rn], sdt_offset<RegOff, Type>(s, c.f, d));
  constexpr bool writeback = !P || W;
  constexpr uint32_t size = B ? 1 : 4, w = B ? 0 : 2;
  const Page& p = c.pages[addr >> kPageBits];
  if (addr & (size - 1)) [[unlikely]]
    return run_full<arm_sdt_full<RegOff, P, U, B, W, L, Type>>(c, dp, now);
  const uint32_t at = addr;  // the page's pointers are biased
  if constexpr (L) {
    if (!p.rd) [[unlikely]]
      return load_slow<size, false, writeback>(c, dp, addr, moved, now);
    const uint32_t v = B ? p.rd[at] : load32(p.rd + at);
    const uint64_t cyc = c.code_l32 + p.cyc[0][w];
    if (writeback && rn != 15) s.r[rn] = moved;
    s.r[rd] = v;
    return c.chain_arm(dp, now + cyc);
  } else {
    if (!c.store_direct<size>(p, addr, s.r[rd])) [[unlikely]]
      return store_slow<size, writeback>(c, dp, addr, moved, now);
    const uint64_t cyc = c.code_n32 + p.cyc[0][w];
    if (writeback && rn != 15) s.r[rn] = moved;
    return c.chain_arm(dp, now + cyc);
  }
}

// LDRH/STRH/LDRSB/LDRSH. SH: 1 unsigned halfword, 2 signed byte, 3 signed halfword.
template <bool P, bool U, bool I, bool W, bool L, uint32_t SH>
[[gnu::noinline]] uint64_t arm_hdt_full(Cpu& c, const Decoded& d) {
  State& s = c.s;
  const uint32_t rn = d.rn, rd = d.rd;
  const auto [moved, addr] = transfer_address<P, U>(s.r[rn], I ? d.imm : s.r[d.rm]);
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
      if (!c.data_abort_allowed(addr, cyc)) return kLeave;
      if (writeback && rn != 15) s.r[rn] = moved;
      return c.data_abort();
    }
    cyc += c.idle();
    if (writeback && rn != 15) s.r[rn] = moved;
    if (rd == 15) [[unlikely]]
      return c.write_pc(v, cyc, false);
    s.r[rd] = v;
    return c.next_arm(cyc);
  } else {
    uint32_t cyc = c.code_n32;
    uint32_t v = rd == 15 ? s.r[15] + 4 : s.r[rd];
    if (!c.write16(addr, v & 0xffff, cyc)) {
      if (!c.data_abort_allowed(addr, cyc)) return kLeave;
      if (writeback && rn != 15) s.r[rn] = moved;
      return c.data_abort();
    }
    if (writeback && rn != 15) s.r[rn] = moved;
    return c.next_arm(cyc);
  }
}

template <bool P, bool U, bool I, bool W, bool L, uint32_t SH, bool RdPc = false>
const Decoded* arm_hdt(Cpu& c, const Decoded* dp, uint64_t now) {
  if constexpr (RdPc) return run_full<arm_hdt_full<P, U, I, W, L, SH>>(c, dp, now);
  const Decoded& d = *dp;
  State& s = c.s;
  const uint32_t rn = d.rn, rd = d.rd;
  const auto [moved, addr] = transfer_address<P, U>(s.r[rn], I ? d.imm : s.r[d.rm]);
  constexpr bool writeback = !P || W;
  constexpr uint32_t size = SH == 2 ? 1 : 2, w = SH == 2 ? 0 : 1;
  const Page& p = c.pages[addr >> kPageBits];
  if (addr & (size - 1)) [[unlikely]]
    return run_full<arm_hdt_full<P, U, I, W, L, SH>>(c, dp, now);
  const uint32_t at = addr;  // the page's pointers are biased
  if constexpr (L) {
    if (!p.rd) [[unlikely]]
      return load_slow<size, SH != 1, writeback>(c, dp, addr, moved, now);
    uint32_t v;
    if constexpr (SH == 1)
      v = load16(p.rd + at);
    else if constexpr (SH == 2)
      v = uint32_t(int32_t(int8_t(p.rd[at])));
    else
      v = uint32_t(int32_t(int16_t(load16(p.rd + at))));
    const uint64_t cyc = c.code_l32 + p.cyc[0][w];
    if (writeback && rn != 15) s.r[rn] = moved;
    s.r[rd] = v;
    return c.chain_arm(dp, now + cyc);
  } else {
    if (!c.store_direct<2>(p, addr, s.r[rd])) [[unlikely]]
      return store_slow<2, writeback>(c, dp, addr, moved, now);
    const uint64_t cyc = c.code_n32 + p.cyc[0][1];
    if (writeback && rn != 15) s.r[rn] = moved;
    return c.chain_arm(dp, now + cyc);
  }
}

template <bool B>
uint64_t arm_swp(Cpu& c, const Decoded& d) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  const uint32_t addr = s.r[(instr >> 16) & 15], rd = (instr >> 12) & 15;
  const uint32_t src = s.r[instr & 15];
  uint32_t cyc = c.code_s32;
  uint32_t v;
  bool ok = B ? c.read8(addr, v, cyc) : c.read32(addr, v, cyc);
  if (ok) ok = B ? c.write8(addr, src & 0xff, cyc) : c.write32(addr, src, cyc);
  if (!ok) {
    return c.data_abort_allowed(addr, cyc) ? c.data_abort() : kLeave;
  }
  if (!B) v = ror32(v, (addr & 3) * 8);  // rotated like LDR
  cyc += c.idle();
  if (rd == 15) return c.branch(v, cyc);
  s.r[rd] = v;
  return c.next_arm(cyc);
}

// LDM/STM. ARM7TDMI corners: an empty list transfers PC and moves the base
// by 0x40; STM stores the original base when it is the lowest register of
// the list and the written-back one otherwise; LDM's loaded base wins over
// the write-back; S with PC loaded restores CPSR from SPSR, S without PC
// transfers the user bank.
template <bool P, bool U, bool S, bool W, bool L>
[[gnu::noinline]] uint64_t arm_block_full(Cpu& c, const Decoded& d) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  const uint32_t rn = (instr >> 16) & 15;
  uint32_t list = instr & 0xffff;
  uint32_t bytes = count16(list) * 4;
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
        if (!c.data_abort_allowed(addr, cyc)) return kLeave;
        if (W) s.r[rn] = new_base;
        return c.data_abort();
      }
      seq = true;
    }
    if (W) s.r[rn] = new_base;
    return c.next_arm(cyc);
  } else {
    uint32_t cyc = c.code_s32;
    uint32_t v[16];
    bool seq = false;
    for (uint32_t l = list; l; l &= l - 1, addr += 4) {
      uint32_t i = uint32_t(__builtin_ctz(l));
      if (!c.read32(addr, v[i], cyc, seq)) {
        if (!c.data_abort_allowed(addr, cyc)) return kLeave;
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
    return c.next_arm(cyc);
  }
}

// LDM/STM of a non-empty list within one page; with S, only LDM with PC
// (the exception return; S without PC transfers the user bank).
template <bool P, bool U, bool S, bool W, bool L>
const Decoded* arm_block(Cpu& c, const Decoded* dp, uint64_t now) {
  const Decoded& d = *dp;
  State& s = c.s;
  const uint32_t rn = d.rn;
  const uint32_t list = d.instr & 0xffff;
  const uint32_t count = d.sh, bytes = count * 4;
  const uint32_t base = s.r[rn];
  const uint32_t new_base = U ? base + bytes : base - bytes;
  const uint32_t first = (U ? base : base - bytes) + (P == U ? 4 : 0);
  const Page& p = c.pages[first >> kPageBits];
  const bool pc = list & 0x8000;
  const bool fast = list && !(first & 3) && ((first ^ (first + bytes - 4)) >> kPageBits) == 0 &&
                    (L ? p.rd && (!S || pc) : !S && (p.wr || p.cw));
  if (!fast) [[unlikely]]
    return run_full<arm_block_full<P, U, S, W, L>>(c, dp, now);
  const uint32_t at = first;  // the page's pointers are biased
  const uint64_t cyc_mem = p.cyc[0][2] + (count - 1) * p.cyc[1][2];
  if constexpr (!L) {
    uint8_t* const wr = p.wr;
    uint8_t* const start = (wr ? wr : p.cw) + at;
    uint8_t* h = start;
    for (uint32_t l = list; l; l &= l - 1, h += 4) Cpu::store<4>(h, s.r[uint32_t(__builtin_ctz(l))]);
    // Then the two slots that differ from the registers.
    if (W && ((list >> rn) & 1) && (list & ((1u << rn) - 1))) [[unlikely]]
      Cpu::store<4>(start + 4 * count16(list & ((1u << rn) - 1)), new_base);  // written back after the first transfer
    if (pc) [[unlikely]]
      Cpu::store<4>(h - 4, s.r[15] + 4);  // ARM7TDMI: a stored PC is the instruction + 12
    if (!wr)
      for (uint32_t a = first; a != first + bytes; a += 4) c.code_written(p, a);
    if (W) s.r[rn] = new_base;
    return c.chain_arm(dp, now + c.code_n32 + cyc_mem);
  } else {
    const uint8_t* h = p.rd + at;
    if (W) s.r[rn] = new_base;  // then the loads: a loaded base wins
    for (uint32_t l = list & 0x7fff; l; l &= l - 1, h += 4) s.r[uint32_t(__builtin_ctz(l))] = load32(h);
    const uint64_t cyc = c.code_l32 + cyc_mem;
    if (pc) return c.pc_written(load32(h), cyc, S, now);
    return c.chain_arm(dp, now + cyc);
  }
}

// LDM/STM of exactly two registers, neither the PC, without S (the mixer's
// LDMIB of a record's two words): the same as arm_block with the list's
// two registers found without a loop. The decoder picks it.
template <bool P, bool U, bool W, bool L>
const Decoded* arm_block2(Cpu& c, const Decoded* dp, uint64_t now) {
  const Decoded& d = *dp;
  State& s = c.s;
  const uint32_t rn = d.rn;
  const uint32_t list = d.instr & 0xffff;
  const uint32_t base = s.r[rn];
  const uint32_t new_base = U ? base + 8 : base - 8;
  const uint32_t first = (U ? base : base - 8) + (P == U ? 4 : 0);
  const Page& p = c.pages[first >> kPageBits];
  const uint32_t lo = uint32_t(__builtin_ctz(list)), hi = uint32_t(31 - __builtin_clz(list));
  if ((first & 3) || (first & (kPageSize - 1)) == kPageSize - 4 || !(L ? p.rd : p.wr ? p.wr : p.cw)) [[unlikely]]
    return run_full<arm_block_full<P, U, false, W, L>>(c, dp, now);
  const uint64_t cyc_mem = p.cyc[0][2] + p.cyc[1][2];
  if constexpr (!L) {
    uint8_t* const wr = p.wr;
    uint8_t* const h = (wr ? wr : p.cw) + first;
    // The base second in the list is stored written back (after the first transfer).
    Cpu::store<4>(h, s.r[lo]);
    Cpu::store<4>(h + 4, W && hi == rn ? new_base : s.r[hi]);
    if (!wr) {
      c.code_written(p, first);
      c.code_written(p, first + 4);
    }
    if (W) s.r[rn] = new_base;
    return c.chain_arm(dp, now + c.code_n32 + cyc_mem);
  } else {
    const uint8_t* h = p.rd + first;
    const uint32_t v0 = load32(h), v1 = load32(h + 4);
    if (W) s.r[rn] = new_base;  // then the loads: a loaded base wins
    s.r[lo] = v0;
    s.r[hi] = v1;
    return c.chain_arm(dp, now + c.code_l32 + cyc_mem);
  }
}

}  // namespace arm7
