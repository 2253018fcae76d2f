// The ARM decoder: a table of handlers, one per value of bits 27-20 and 7-4,
// generated at compile time with each class's flags baked in; a second one
// for Rd (bits 15-12) = PC, where data processing and single transfers
// have instances of their own.
#include <array>
#include <utility>

#include "arm_alu.h"
#include "arm_branch.h"
#include "arm_mem.h"

namespace arm7 {

namespace {

template <uint32_t I, bool Pc>
constexpr Handler arm_select() {
  constexpr uint32_t hi = I >> 4, lo = I & 15;  // bits 27-20, bits 7-4
  constexpr bool p = (hi >> 4) & 1, u = (hi >> 3) & 1, b = (hi >> 2) & 1, w = (hi >> 1) & 1, l = hi & 1;
  switch (hi >> 5) {
    case 0:
      if constexpr ((hi & 0xfc) == 0x00 && lo == 9) {
        return run_body<arm_mul<w, l>>;
      } else if constexpr ((hi & 0xf8) == 0x08 && lo == 9) {
        return run_body<arm_mull<b, w, l>>;
      } else if constexpr ((hi & 0xfb) == 0x10 && lo == 9) {
        return run_body<arm_swp<b>>;
      } else if constexpr ((lo & 9) == 9) {
        if constexpr (lo == 9)
          return run_body<arm_undefined>;  // the rest of the multiply space
        else if constexpr (!l && lo != 0xb)
          return run_body<arm_undefined>;  // LDRD/STRD came with ARMv5TE
        else
          return arm_hdt<p, u, b, w, l, (lo >> 1) & 3, Pc>;
      } else if constexpr ((hi & 0xf9) == 0x10) {  // TST..CMN without S: PSR transfer and BX
        if constexpr (hi == 0x12 && lo == 1)
          return run_body<arm_bx>;
        else if constexpr (lo == 0 && !w)
          return run_body<arm_mrs<b>>;
        else if constexpr (lo == 0)
          return run_body<arm_msr<false, b>>;
        else
          return run_body<arm_undefined>;
      } else {
        return arm_dp<false, (hi >> 1) & 15, bool(hi & 1), (lo >> 1) & 3, bool(lo & 1), Pc>;
      }
    case 1:
      if constexpr ((hi & 0xfb) == 0x32)
        return run_body<arm_msr<true, b>>;
      else if constexpr ((hi & 0xf9) == 0x30)
        return run_body<arm_undefined>;
      else
        return arm_dp<true, (hi >> 1) & 15, bool(hi & 1), 0, false, Pc>;
    case 2: return arm_sdt<false, p, u, b, w, l, 0, Pc>;
    case 3:
      if constexpr (lo & 1)
        return run_body<arm_undefined>;  // the architecturally undefined space
      else
        return arm_sdt<true, p, u, b, w, l, (lo >> 1) & 3, Pc>;
    case 4: return arm_block<p, u, b, w, l>;
    case 5: return arm_b<bool(hi & 0x10)>;
    case 6: return run_body<arm_undefined>;  // LDC/STC: no coprocessor
    default:
      if constexpr (hi & 0x10)
        return run_body<arm_swi>;
      else
        return run_body<arm_undefined>;  // CDP/MCR/MRC: no coprocessor
  }
}

template <bool Pc, size_t... Is>
constexpr std::array<Handler, 4096> make_table(std::index_sequence<Is...>) {
  return {arm_select<uint32_t(Is), Pc>()...};
}

constexpr std::array<Handler, 4096> kArmTable[2] = {make_table<false>(std::make_index_sequence<4096>{}),
                                                    make_table<true>(std::make_index_sequence<4096>{})};

// A failed condition costs the fetch (1S) and nothing else: nothing
// outside the core looks, so the chain goes on with the counts in registers.
template <uint32_t Cond>
const Decoded* arm_cond(Cpu& c, const Decoded* d, uint64_t now) {
  if (!cond_pass<Cond>(c.f)) return c.chain_arm(d, now + c.code_s32);
  return d->real(c, d, now);
}

// B<cond> and BL<cond>, the usual conditional instructions: the test and
// the branch in one handler.
template <uint32_t Cond, bool Link>
const Decoded* arm_bcond(Cpu& c, const Decoded* d, uint64_t now) {
  if (!cond_pass<Cond>(c.f)) return c.chain_arm(d, now + c.code_s32);
  return arm_b<Link>(c, d, now);
}

template <size_t... Is>
constexpr std::array<Handler, 14> make_conds(std::index_sequence<Is...>) {
  return {arm_cond<uint32_t(Is)>...};
}
template <bool Link, size_t... Is>
constexpr std::array<Handler, 14> make_branches(std::index_sequence<Is...>) {
  return {arm_bcond<uint32_t(Is), Link>...};
}

// Logical operations with an immediate operand that set flags, by bits
// 24-21 (the opcode), S, Rd = PC and what C does (Decoded::rm): C known at
// decode time, baked in.
template <size_t K>
constexpr Handler imm_logical() {
  constexpr uint32_t op = K >> 4, c = K & 3;
  constexpr bool s = (K >> 3) & 1, pc = (K >> 2) & 1;
  if constexpr (c == 3)
    return nullptr;
  else
    return arm_dp<true, op, s, c + 1, false, pc>;
}
template <size_t... Ks>
constexpr std::array<Handler, 256> make_imm_logical(std::index_sequence<Ks...>) {
  return {imm_logical<Ks>()...};
}
constexpr std::array<Handler, 256> kImmLogical = make_imm_logical(std::make_index_sequence<256>{});

// LDM/STM of two registers, not the PC, without S: by P, U, W, L (bits 24,
// 23, 21, 20).
template <size_t K>
constexpr Handler block2() {
  return arm_block2<bool(K & 8), bool(K & 4), bool(K & 2), bool(K & 1)>;
}
template <size_t... Ks>
constexpr std::array<Handler, 16> make_block2(std::index_sequence<Ks...>) {
  return {block2<Ks>()...};
}
constexpr std::array<Handler, 16> kBlock2 = make_block2(std::make_index_sequence<16>{});

constexpr std::array<Handler, 14> kCondTests = make_conds(std::make_index_sequence<14>{});
constexpr std::array<Handler, 14> kCondBranches[2] = {make_branches<false>(std::make_index_sequence<14>{}),
                                                      make_branches<true>(std::make_index_sequence<14>{})};

}  // namespace

Handler arm_handler(uint32_t instr) {
  return kArmTable[((instr >> 12) & 15) == 15][((instr >> 16) & 0xff0) | ((instr >> 4) & 0xf)];
}

Decoded arm_entry(uint32_t instr, uint32_t pc) {
  Decoded d{};
  d.real = arm_handler(instr);
  const uint32_t cond = instr >> 28;
  d.fn = cond >= 14 ? d.real : ((instr >> 25) & 7) == 5 ? kCondBranches[(instr >> 24) & 1][cond] : kCondTests[cond];
  d.instr = instr;
  d.rd = uint8_t((instr >> 12) & 15);
  d.rn = uint8_t((instr >> 16) & 15);
  d.rm = uint8_t(instr & 15);
  switch ((instr >> 25) & 7) {
    case 0:  // register operands; halfword transfers' split immediate
      d.sh = uint8_t((instr >> 7) & 31);
      d.imm = ((instr >> 4) & 0xf0) | (instr & 0xf);
      break;
    case 1:  // immediate operand; rm: the shifter's C (0 kept, 1 clear, 2 set)
      d.sh = uint8_t((instr >> 8) & 15);
      d.imm = ror32(instr & 0xff, (instr >> 7) & 30);
      d.rm = uint8_t(d.sh ? 1 + (d.imm >> 31) : 0);
      if (const uint32_t op = (instr >> 21) & 15, s = (instr >> 20) & 1;
          s && (op <= 1 || op == 8 || op == 9 || op >= 0xc)) {  // a logical operation that sets flags
        d.real = kImmLogical[op << 4 | s << 3 | (d.rd == 15) << 2 | d.rm];
        if (cond >= 14) d.fn = d.real;
      }
      break;
    case 2: d.imm = instr & 0xfff; break;
    case 3: d.sh = uint8_t((instr >> 7) & 31); break;
    case 4:
      d.sh = uint8_t(count16(instr & 0xffff));
      if (d.sh == 2 && !(instr & (1u << 15)) && !(instr & (1u << 22))) {
        d.real = kBlock2[(instr >> 21 & 12) | (instr >> 20 & 3)];
        if (cond >= 14) d.fn = d.real;
      }
      break;
    case 5:
      d.imm = pc + 8 + uint32_t(int32_t(instr << 8) >> 6);
      d.sh = (d.imm >> kPageBits) == (pc >> kPageBits);
      break;
    default: break;
  }
  return d;
}

}  // namespace arm7
