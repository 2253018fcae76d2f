// Thumb handlers: one template per format with the opcode and, where it
// fits in the top ten bits, the register baked in. PC reads as the
// instruction + 4; every handler charges its own fetch (1S).
#pragma once
#include "arm_mem.h"
#include "shifter.h"

namespace arm7 {

// A Thumb handler's body: `now` is the cycle count before the instruction
// (Impl::cycles is not current: a body that may call out writes it back
// first); returns the count after it when execution goes on with the next
// entry, or kLeave (Impl::cycles then current).
using ThumbBody = uint64_t (*)(Cpu&, const Decoded&, uint64_t now);

template <ThumbBody B>
const Decoded* run_thumb(Cpu& c, const Decoded* d, uint64_t now) {
  const uint64_t r = B(c, *d, now);
  if (r == kLeave) {
    ++c.instructions;
    return nullptr;
  }
  return c.go_on(d + 1, r);
}

// The next instruction, charging this one's cycles.
inline uint64_t thumb_next(Cpu& c, uint64_t now, uint64_t cyc) {
  c.s.r[15] += 2;
  return now + cyc;
}
// The same after the counts were written back (memory accesses).
inline uint64_t thumb_next(Cpu& c, uint32_t cyc) {
  c.s.r[15] += 2;
  return c.cycles + cyc;
}

// Format 1: LSL/LSR/ASR Rd, Rs, #imm5 (LSR/ASR #0 encode #32).
template <uint32_t Op>
uint64_t thumb_shift(Cpu& c, const Decoded& d, uint64_t now) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t cyc = c.code_s16;
  uint32_t carry = c.f.c;
  uint32_t r = shift_imm<Op>(s.r[(instr >> 3) & 7], (instr >> 6) & 31, carry);
  s.r[instr & 7] = r;
  set_nzc(c.f, r, carry);
  return thumb_next(c, now, cyc);
}

// Format 2: ADD/SUB Rd, Rs, Rn or #imm3.
template <bool Imm, bool Sub>
uint64_t thumb_addsub(Cpu& c, const Decoded& d, uint64_t now) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t cyc = c.code_s16;
  uint32_t a = s.r[(instr >> 3) & 7], b = Imm ? (instr >> 6) & 7 : s.r[(instr >> 6) & 7];
  s.r[instr & 7] = Sub ? sub_flags(c.f, a, b, 1, true) : add_flags(c.f, a, b, 0, true);
  return thumb_next(c, now, cyc);
}

// Format 3: MOV/CMP/ADD/SUB Rd, #imm8.
template <uint32_t Op, uint32_t Rd>
uint64_t thumb_imm(Cpu& c, const Decoded& d, uint64_t now) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t cyc = c.code_s16;
  uint32_t imm = instr & 0xff;
  switch (Op) {
    case 0: s.r[Rd] = imm; set_nz(c.f, imm); break;
    case 1: sub_flags(c.f, s.r[Rd], imm, 1, true); break;
    case 2: s.r[Rd] = add_flags(c.f, s.r[Rd], imm, 0, true); break;
    default: s.r[Rd] = sub_flags(c.f, s.r[Rd], imm, 1, true); break;
  }
  return thumb_next(c, now, cyc);
}

// Format 4: the ALU operations on low registers.
template <uint32_t Op>
uint64_t thumb_alu(Cpu& c, const Decoded& d, uint64_t now) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t cyc = c.code_s16;
  const uint32_t rd = instr & 7;
  const uint32_t a = s.r[rd], b = s.r[(instr >> 3) & 7];
  const uint32_t cin = c.f.c;
  uint32_t carry = cin;
  switch (Op) {
    case 0x0: s.r[rd] = a & b; set_nz(c.f, a & b); break;
    case 0x1: s.r[rd] = a ^ b; set_nz(c.f, a ^ b); break;
    case 0x2: s.r[rd] = shift_reg<kLsl>(a, b & 0xff, carry); set_nzc(c.f, s.r[rd], carry); cyc += c.idle(); break;
    case 0x3: s.r[rd] = shift_reg<kLsr>(a, b & 0xff, carry); set_nzc(c.f, s.r[rd], carry); cyc += c.idle(); break;
    case 0x4: s.r[rd] = shift_reg<kAsr>(a, b & 0xff, carry); set_nzc(c.f, s.r[rd], carry); cyc += c.idle(); break;
    case 0x5: s.r[rd] = add_flags(c.f, a, b, cin, true); break;
    case 0x6: s.r[rd] = sub_flags(c.f, a, b, cin, true); break;
    case 0x7: s.r[rd] = shift_reg<kRor>(a, b & 0xff, carry); set_nzc(c.f, s.r[rd], carry); cyc += c.idle(); break;
    case 0x8: set_nz(c.f, a & b); break;
    case 0x9: s.r[rd] = sub_flags(c.f, 0, b, 1, true); break;  // NEG
    case 0xa: sub_flags(c.f, a, b, 1, true); break;
    case 0xb: add_flags(c.f, a, b, 0, true); break;
    case 0xc: s.r[rd] = a | b; set_nz(c.f, a | b); break;
    case 0xd:  // MUL: the multiplier operand is Rd; C left unchanged as in ARM state
      s.r[rd] = a * b;
      set_nz(c.f, a * b);
      cyc += c.idle(mul_cycles(a, true));
      break;
    case 0xe: s.r[rd] = a & ~b; set_nz(c.f, a & ~b); break;
    default: s.r[rd] = ~b; set_nz(c.f, ~b); break;
  }
  return thumb_next(c, now, cyc);
}

// Format 5: ADD/CMP/MOV on high registers, BX.
template <uint32_t Op, bool H1, bool H2>
uint64_t thumb_hi(Cpu& c, const Decoded& d, uint64_t now) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t cyc = c.code_s16;
  const uint32_t rd = (instr & 7) | (H1 ? 8 : 0), rs = ((instr >> 3) & 7) | (H2 ? 8 : 0);
  const uint32_t v = s.r[rs];
  if constexpr (Op == 0) {
    uint32_t r = s.r[rd] + v;
    if (rd == 15) return c.store_counts(now), c.branch(r, cyc);
    s.r[rd] = r;
  } else if constexpr (Op == 1) {
    sub_flags(c.f, s.r[rd], v, 1, true);
  } else if constexpr (Op == 2) {
    if (rd == 15) return c.store_counts(now), c.branch(v, cyc);
    s.r[rd] = v;
  } else {
    if (!(v & 1)) {
      s.cpsr &= ~kFlagT;
      c.state_changed();
    }
    return c.store_counts(now), c.branch(v, cyc);
  }
  return thumb_next(c, now, cyc);
}

// Format 6: LDR Rd, [PC, #imm8 * 4] (PC with bit 1 cleared).
template <uint32_t Rd>
uint64_t thumb_ldr_pc(Cpu& c, const Decoded& d, uint64_t now) {
  c.store_counts(now);
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t cyc = c.code_s16;
  uint32_t addr = (s.r[15] & ~2u) + (instr & 0xff) * 4, v;
  if (!c.read32(addr, v, cyc)) {
    return c.data_abort_allowed(addr, cyc) ? c.data_abort() : kLeave;
  }
  cyc += c.idle();
  s.r[Rd] = v;
  return thumb_next(c, cyc);
}

// Loads and stores of formats 7-11 by kind.
enum ThumbXfer : uint32_t { kStr, kStrb, kStrh, kLdr, kLdrb, kLdrh, kLdsb, kLdsh };

// Any transfer, the counts written back first.
template <uint32_t Kind>
[[gnu::noinline]] uint64_t thumb_xfer_slow(Cpu& c, uint32_t addr, uint32_t rd, uint64_t now) {
  State& s = c.s;
  c.store_counts(now);
  bool ok;
  uint32_t cyc;
  if constexpr (Kind <= kStrh) {
    cyc = c.code_n16;
    uint32_t v = s.r[rd];
    ok = Kind == kStr ? c.write32(addr, v, cyc) : Kind == kStrb ? c.write8(addr, v & 0xff, cyc) : c.write16(addr, v & 0xffff, cyc);
  } else {
    cyc = c.code_s16;
    uint32_t v;
    if constexpr (Kind == kLdr) {
      ok = c.read32(addr, v, cyc);
      v = ror32(v, (addr & 3) * 8);
    } else if constexpr (Kind == kLdrb) {
      ok = c.read8(addr, v, cyc);
    } else if constexpr (Kind == kLdrh) {
      ok = c.read16(addr, v, cyc);
      v = ror32(v, (addr & 1) * 8);
    } else if constexpr (Kind == kLdsb) {
      ok = c.read8(addr, v, cyc);
      v = uint32_t(int32_t(int8_t(v)));
    } else if (addr & 1) {
      ok = c.read8(addr, v, cyc);
      v = uint32_t(int32_t(int8_t(v)));
    } else {
      ok = c.read16(addr, v, cyc);
      v = uint32_t(int32_t(int16_t(v)));
    }
    if (ok) {
      cyc += c.idle();
      s.r[rd] = v;
    }
  }
  if (!ok) {
    return c.data_abort_allowed(addr, cyc) ? c.data_abort() : kLeave;
  }
  return thumb_next(c, cyc);
}

// Aligned, on a page reached through a host pointer: no count written back.
template <uint32_t Kind>
inline uint64_t thumb_xfer(Cpu& c, uint32_t addr, uint32_t rd, uint64_t now) {
  State& s = c.s;
  constexpr uint32_t size = Kind == kStr || Kind == kLdr ? 4 : Kind == kStrb || Kind == kLdrb || Kind == kLdsb ? 1 : 2;
  constexpr uint32_t w = size == 4 ? 2 : size == 2 ? 1 : 0;
  const Page& p = c.pages[addr >> kPageBits];
  if (!(addr & (size - 1))) [[likely]] {
    const uint32_t at = addr;  // the page's pointers are biased
    if constexpr (Kind <= kStrh) {
      if (c.store_direct<size>(p, addr, s.r[rd])) [[likely]]
        return thumb_next(c, now, c.code_n16 + p.cyc[0][w]);
    } else if (p.rd) [[likely]] {
      uint32_t v;
      if constexpr (size == 4)
        v = load32(p.rd + at);
      else if constexpr (Kind == kLdrh)
        v = load16(p.rd + at);
      else if constexpr (Kind == kLdsh)
        v = uint32_t(int32_t(int16_t(load16(p.rd + at))));
      else if constexpr (Kind == kLdsb)
        v = uint32_t(int32_t(int8_t(p.rd[at])));
      else
        v = p.rd[at];
      s.r[rd] = v;
      return thumb_next(c, now, c.code_l16 + p.cyc[0][w]);
    }
  }
  return thumb_xfer_slow<Kind>(c, addr, rd, now);
}

// Formats 7 and 8: [Rb, Ro].
template <uint32_t Kind>
uint64_t thumb_xfer_reg(Cpu& c, const Decoded& d, uint64_t now) {
  const uint32_t instr = d.instr;
  return thumb_xfer<Kind>(c, c.s.r[(instr >> 3) & 7] + c.s.r[(instr >> 6) & 7], instr & 7, now);
}
// Formats 9 and 10: [Rb, #imm5 * size].
template <uint32_t Kind, uint32_t Scale>
uint64_t thumb_xfer_imm(Cpu& c, const Decoded& d, uint64_t now) {
  const uint32_t instr = d.instr;
  return thumb_xfer<Kind>(c, c.s.r[(instr >> 3) & 7] + ((instr >> 6) & 31) * Scale, instr & 7, now);
}
// Format 11: [SP, #imm8 * 4].
template <uint32_t Kind, uint32_t Rd>
uint64_t thumb_xfer_sp(Cpu& c, const Decoded& d, uint64_t now) {
  const uint32_t instr = d.instr;
  return thumb_xfer<Kind>(c, c.s.r[13] + (instr & 0xff) * 4, Rd, now);
}

// Format 12: ADD Rd, PC or SP, #imm8 * 4.
template <bool Sp, uint32_t Rd>
uint64_t thumb_addr(Cpu& c, const Decoded& d, uint64_t now) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t cyc = c.code_s16;
  s.r[Rd] = (Sp ? s.r[13] : s.r[15] & ~2u) + (instr & 0xff) * 4;
  return thumb_next(c, now, cyc);
}

// Format 13: ADD SP, #+-imm7 * 4.
inline uint64_t thumb_add_sp(Cpu& c, const Decoded& d, uint64_t now) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t cyc = c.code_s16;
  uint32_t off = (instr & 0x7f) * 4;
  s.r[13] = instr & 0x80 ? s.r[13] - off : s.r[13] + off;
  return thumb_next(c, now, cyc);
}

// Formats 14 and 15: the block transfers. `extra` is LR for PUSH, PC for
// POP, none for LDMIA/STMIA. ARM7TDMI corners as in ARM state: an empty
// list transfers PC (a stored PC is the instruction + 6) and moves the
// base by 0x40; STMIA stores the written-back base unless it is the lowest
// register; LDMIA's loaded base wins.
template <bool L, bool Down>
inline uint64_t thumb_block(Cpu& c, uint32_t rb, uint32_t list) {
  State& s = c.s;
  uint32_t bytes = count16(list) * 4;
  if (!list) {
    list = 1u << 15;
    bytes = 0x40;
  }
  const uint32_t base = s.r[rb];
  const uint32_t new_base = Down ? base - bytes : base + bytes;
  uint32_t addr = Down ? new_base : base;
  bool seq = false;
  if constexpr (!L) {
    uint32_t cyc = c.code_n16;
    const bool first_is_base = (list & ((2u << rb) - 1)) == (1u << rb);
    for (uint32_t l = list; l; l &= l - 1, addr += 4) {
      uint32_t i = uint32_t(__builtin_ctz(l));
      uint32_t v = i == 15 ? s.r[15] + 2 : i == rb && !first_is_base ? new_base : s.r[i];
      if (!c.write32(addr, v, cyc, seq)) {
        if (!c.data_abort_allowed(addr, cyc)) return kLeave;
        s.r[rb] = new_base;
        return c.data_abort();
      }
      seq = true;
    }
    s.r[rb] = new_base;
    return thumb_next(c, cyc);
  } else {
    uint32_t cyc = c.code_s16;
    uint32_t v[16];
    for (uint32_t l = list; l; l &= l - 1, addr += 4) {
      uint32_t i = uint32_t(__builtin_ctz(l));
      if (!c.read32(addr, v[i], cyc, seq)) {
        if (!c.data_abort_allowed(addr, cyc)) return kLeave;
        for (uint32_t k = list & ((1u << i) - 1) & 0x7fff; k; k &= k - 1) s.r[__builtin_ctz(k)] = v[__builtin_ctz(k)];
        s.r[rb] = new_base;
        return c.data_abort();
      }
      seq = true;
    }
    cyc += c.idle();
    s.r[rb] = new_base;
    for (uint32_t l = list & 0x7fff; l; l &= l - 1) s.r[__builtin_ctz(l)] = v[__builtin_ctz(l)];
    if (list & 0x8000) return c.branch(v[15], cyc);  // POP {PC}: stays in Thumb state on ARMv4T
    return thumb_next(c, cyc);
  }
}

template <bool L, bool R>
uint64_t thumb_pushpop(Cpu& c, const Decoded& d, uint64_t now) {
  c.store_counts(now);
  const uint32_t instr = d.instr;
  uint32_t list = (instr & 0xff) | (R ? (L ? 1u << 15 : 1u << 14) : 0);
  return thumb_block<L, !L>(c, 13, list);
}

template <bool L, uint32_t Rb>
uint64_t thumb_ldmstm(Cpu& c, const Decoded& d, uint64_t now) {
  c.store_counts(now);
  const uint32_t instr = d.instr;
  return thumb_block<L, false>(c, Rb, instr & 0xff);
}

// Formats 16 and 18: a taken branch within the page goes on along the
// chain as in ARM state (Impl::near_branch); elsewhere, or while an
// observer watches, it leaves.
[[gnu::noinline]] inline const Decoded* thumb_branch_far(Cpu& c, uint32_t target, uint64_t now) {
  c.store_counts(now);
  c.branch(target, c.code_s16);
  ++c.instructions;
  return nullptr;
}
inline const Decoded* thumb_branch(Cpu& c, const Decoded* d, uint32_t target, uint64_t now) {
  State& s = c.s;
  if ((((s.r[15] - 4) ^ target) >> kPageBits) || c.observer) [[unlikely]]
    return thumb_branch_far(c, target, now);
  s.r[15] = target + 4;
  return c.near_branch(d, c.cur_code->thumb + ((target >> 1) & (kPageSize / 2 - 1)), now + c.code_b16);
}

// Format 16: B<cond>.
template <uint32_t Cond>
const Decoded* thumb_bcond(Cpu& c, const Decoded* d, uint64_t now) {
  State& s = c.s;
  if (!cond_pass<Cond>(c.f)) return c.chain_thumb(d, now + c.code_s16);
  return thumb_branch(c, d, (s.r[15] + uint32_t(int32_t(int8_t(d->instr & 0xff)) * 2)) & ~1u, now);
}

// Format 17.
inline uint64_t thumb_swi(Cpu& c, const Decoded&, uint64_t now) {
  c.store_counts(now);
  uint32_t pc = c.s.r[15] - 4;
  return c.trap(Exception::Swi, pc, pc + 2, c.code_s16);
}

// Format 18.
inline const Decoded* thumb_b(Cpu& c, const Decoded* d, uint64_t now) {
  return thumb_branch(c, d, (c.s.r[15] + uint32_t(int32_t(d->instr << 21) >> 20)) & ~1u, now);
}

// Format 19: BL as two instructions, LR carrying the high half of the offset.
template <bool H>
uint64_t thumb_bl(Cpu& c, const Decoded& d, uint64_t now) {
  const uint32_t instr = d.instr;
  State& s = c.s;
  uint32_t cyc = c.code_s16;
  if constexpr (!H) {
    s.r[14] = s.r[15] + (uint32_t(int32_t(instr << 21) >> 9));
    return thumb_next(c, now, cyc);
  } else {
    uint32_t target = s.r[14] + ((instr & 0x7ff) << 1);
    s.r[14] = (s.r[15] - 2) | 1;
    return c.store_counts(now), c.branch(target, cyc);
  }
}

inline uint64_t thumb_undefined(Cpu& c, const Decoded&, uint64_t now) {
  c.store_counts(now);
  uint32_t pc = c.s.r[15] - 4;
  return c.trap(Exception::Undefined, pc, pc + 2, c.code_s16 + c.idle());
}

}  // namespace arm7
