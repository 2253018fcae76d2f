#include "generators.h"

#include <algorithm>

#include "bits.h"
#include "layout.h"

namespace lockstep {

Stream arm_dp_imm(Rng&); Stream arm_dp_shift_imm(Rng&); Stream arm_dp_shift_reg(Rng&); Stream arm_dp_pc_dest(Rng&);
Stream arm_psr(Rng&); Stream arm_mul(Rng&); Stream arm_mul_long(Rng&); Stream arm_ldr_str(Rng&);
Stream arm_transfer_run(Rng&); Stream thumb_transfer_run(Rng&);
Stream arm_halfword(Rng&); Stream arm_swp(Rng&); Stream arm_ldm_stm(Rng&); Stream arm_branch(Rng&);
Stream arm_swi_undef(Rng&);
Stream thumb_alu_imm(Rng&); Stream thumb_alu(Rng&); Stream thumb_hireg_bx(Rng&); Stream thumb_pc_sp(Rng&);
Stream thumb_ldr_str(Rng&); Stream thumb_push_pop(Rng&); Stream thumb_ldm_stm(Rng&); Stream thumb_branch(Rng&);
Stream thumb_swi_undef(Rng&);

const std::vector<InstructionClass>& instruction_classes() {
  static const std::vector<InstructionClass> classes = {
      {"arm_dp_imm", false, arm_dp_imm},             {"arm_dp_shift_imm", false, arm_dp_shift_imm},
      {"arm_dp_shift_reg", false, arm_dp_shift_reg}, {"arm_dp_pc_dest", false, arm_dp_pc_dest},
      {"arm_psr", false, arm_psr},                   {"arm_mul", false, arm_mul},
      {"arm_mul_long", false, arm_mul_long},         {"arm_ldr_str", false, arm_ldr_str},
      {"arm_halfword", false, arm_halfword},         {"arm_transfer_run", false, arm_transfer_run},
      {"arm_swp", false, arm_swp},                   {"arm_ldm_stm", false, arm_ldm_stm},
      {"arm_branch", false, arm_branch},             {"arm_swi_undef", false, arm_swi_undef},
      {"thumb_alu_imm", true, thumb_alu_imm},        {"thumb_alu", true, thumb_alu},
      {"thumb_hireg_bx", true, thumb_hireg_bx},      {"thumb_pc_sp", true, thumb_pc_sp},
      {"thumb_ldr_str", true, thumb_ldr_str},        {"thumb_transfer_run", true, thumb_transfer_run},
      {"thumb_push_pop", true, thumb_push_pop},      {"thumb_ldm_stm", true, thumb_ldm_stm},
      {"thumb_branch", true, thumb_branch},          {"thumb_swi_undef", true, thumb_swi_undef},
  };
  return classes;
}

const InstructionClass* find_class(const std::string& name) {
  for (const InstructionClass& c : instruction_classes())
    if (name == c.name) return &c;
  return nullptr;
}

uint32_t random_value(Rng& rng) {
  static const uint32_t edges[] = {0,          1,          2,          31,         32,         33,
                                   0x7fffffff, 0x80000000, 0x80000001, 0xfffffffe, 0xffffffff, 0x0000ffff};
  uint32_t k = rng.below(100);
  if (k < 35) return rng.u32();
  if (k < 50) return rng.below(65);
  if (k < 65) return edges[rng.below(sizeof edges / sizeof edges[0])];
  return kBaseLow + rng.below(kBaseHigh - kBaseLow);
}

uint32_t random_psr(Rng& rng) {
  return (rng.bits(4) << 28) | (rng.bits(3) << 5) | kModes[rng.below(7)];
}

uint32_t preset_value(Rng& rng, Preset::Kind kind) {
  switch (kind) {
    case Preset::Address: return kBaseLow + rng.below(kBaseHigh - kBaseLow);
    case Preset::WordAddress: return (kBaseLow + rng.below(kBaseHigh - kBaseLow)) & ~3u;
    case Preset::Offset: return rng.below(0x100);
    case Preset::WordOffset: return rng.below(0x40) * 4;
    case Preset::ShiftAmount: {
      static const uint32_t edges[] = {0, 1, 31, 32, 33, 63, 64, 255};
      uint32_t low = rng.chance(50) ? edges[rng.below(8)] : rng.bits(8);
      return (rng.chance(50) ? rng.u32() & ~0xffu : 0) | low;
    }
    case Preset::Aligned: return random_value(rng) & ~3u;
    case Preset::PsrValue: return random_psr(rng) & ~kT;
    case Preset::BxTarget: {
      uint32_t v = rng.chance(50) ? rng.u32() : kPoolBase + rng.below(kPoolSize);
      return rng.chance(50) ? v | 1 : v & ~3u;
    }
    case Preset::Aimed: case Preset::AimedWord: case Preset::AimedPc: break;  // aimed_value()
  }
  return 0;
}

uint32_t shifted_offset(uint32_t rm, uint32_t type, uint32_t amount, bool carry) {
  switch (type & 3) {
    case 0: return rm << amount;
    case 1: return amount ? rm >> amount : 0;
    case 2: return static_cast<uint32_t>(static_cast<int32_t>(rm) >> (amount ? amount : 31));
    default: return amount ? ror32(rm, amount) : uint32_t{carry} << 31 | rm >> 1;
  }
}

uint32_t shifted_by_register(uint32_t rm, uint32_t type, uint32_t amount) {
  if (amount == 0) return rm;
  switch (type & 3) {
    case 0: return amount < 32 ? rm << amount : 0;
    case 1: return amount < 32 ? rm >> amount : 0;
    case 2: return static_cast<uint32_t>(static_cast<int32_t>(rm) >> (amount < 32 ? amount : 31));
    default: return ror32(rm, amount);
  }
}

bool is_aimed(Preset::Kind kind) {
  return kind == Preset::Aimed || kind == Preset::AimedWord || kind == Preset::AimedPc;
}

namespace {

// x with x * odd == 1 (mod 2^32), by Newton's iteration.
uint32_t inverse(uint32_t odd) {
  uint32_t x = odd;
  for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
  return x;
}

// The bit of Rm that the shifter puts at bit j of the second operand, or
// -1 if none does (a constant 0).
int source_bit(int j, uint32_t type, uint32_t amount, bool by_register) {
  if (by_register) {
    if (amount == 0) return j;
    if (amount >= 32) return type == 2 ? 31 : type == 3 ? (j + int(amount)) & 31 : -1;
  } else if (amount == 0) {
    return type == 0 ? j : type == 1 ? -1 : type == 2 ? 31 : j + 1;  // LSL #0, LSR/ASR #32, RRX
  }
  int k = static_cast<int>(amount);
  switch (type) {
    case 0: return j - k >= 0 ? j - k : -1;
    case 1: return j + k <= 31 ? j + k : -1;
    case 2: return std::min(j + k, 31);
    default: return (j + k) & 31;
  }
}

// ORR, MOV and MVN with Rd = PC: Rm's bits that the shifter moves to bits
// 1..0 of the second operand cleared (MVN: set), so the result is
// word-aligned. The generator draws Rs apart from Rm and Rn word-aligned.
uint32_t aimed_pc_shifted(const uint32_t insn, const CpuState& s) {
  const bool by_register = bit(insn, 4);
  const uint32_t type = field(insn, 6, 5);
  const uint32_t amount = by_register ? s.r[field(insn, 11, 8)] & 0xff : field(insn, 11, 7);
  uint32_t v = s.r[field(insn, 3, 0)];
  for (int j = 0; j < 2; ++j) {
    int b = source_bit(j, type, amount, by_register);
    if (b < 0) continue;
    if (field(insn, 24, 21) == 15) v |= 1u << b;
    else v &= ~(1u << b);
  }
  return v;
}

// Rn of `insn` (Rd = PC) moved by at most 3 so that the result is
// word-aligned. The arithmetic operations move the result with Rn, AND and
// BIC clear its low bits with Rn's, EOR matches them; the generator draws
// Rm and Rs apart from Rn, so the second operand does not move with it.
uint32_t aimed_pc_operand(const uint32_t insn, const CpuState& s, uint32_t pc) {
  const uint32_t opc = field(insn, 24, 21), rn = field(insn, 19, 16);
  if (opc == 12 || opc == 13 || opc == 15) return aimed_pc_shifted(insn, s);
  const bool carry = s.cpsr & kC;
  uint32_t op2;
  if (bit(insn, 25)) {
    op2 = ror32(insn & 0xff, 2 * field(insn, 11, 8));
  } else if (bit(insn, 4)) {  // by register: PC as Rm reads the instruction + 12
    uint32_t rm = field(insn, 3, 0);
    op2 = shifted_by_register(rm == 15 ? pc + 12 : s.r[rm], field(insn, 6, 5), s.r[field(insn, 11, 8)] & 0xff);
  } else {
    uint32_t rm = field(insn, 3, 0);
    op2 = shifted_offset(rm == 15 ? pc + 8 : s.r[rm], field(insn, 6, 5), field(insn, 11, 7), carry);
  }
  uint32_t v = s.r[rn];
  switch (opc) {
    case 0: case 14: return v & ~3u;                  // AND, BIC
    case 1: return (v & ~3u) | (op2 & 3);             // EOR
    case 2: return v - ((v - op2) & 3);               // SUB
    case 3: return v + ((op2 - v) & 3);               // RSB
    case 4: return v - ((v + op2) & 3);               // ADD
    case 5: return v - ((v + op2 + carry) & 3);       // ADC
    case 6: return v - ((v - op2 - !carry) & 3);      // SBC
    default: return v + ((op2 - v - !carry) & 3);     // RSC
  }
}

}  // namespace

uint32_t aimed_value(Rng& rng, const Preset& p, const CpuState& s, uint32_t pc, bool thumb) {
  if (p.kind == Preset::AimedPc) return aimed_pc_operand(p.insn, s, pc);
  const uint32_t target = preset_value(rng, p.kind == Preset::AimedWord ? Preset::WordAddress : Preset::Address);
  const uint32_t insn = p.insn;
  if (thumb) {  // [Rb, Ro]: the base is set; [Rb, Rb] as ARM's [Rn, Rn] below
    if (field(insn, 8, 6) == field(insn, 5, 3)) return (target >> 1) | rng.bits(1) << 31;
    return target - s.r[field(insn, 8, 6)];
  }
  const bool pre = bit(insn, 24), up = bit(insn, 23), single = field(insn, 27, 26) == 1;
  const uint32_t rn = field(insn, 19, 16), rm = field(insn, 3, 0);
  const uint32_t type = field(insn, 6, 5), amount = single ? field(insn, 11, 7) : 0;
  if (rn == rm) {
    // Rn as its own offset, LSL #n (pre-indexed, no write-back): the
    // address is Rn * (1 +/- 2^n), solved modulo 2^32. The generator draws
    // no LSL #0 down (always 0); LSL #0 up takes an even target, and either
    // half of the solutions.
    uint32_t factor = up ? 1 + (1u << amount) : 1 - (1u << amount);
    if (factor & 1) return target * inverse(factor);
    return (target >> 1) | rng.bits(1) << 31;
  }
  if (rn != 15) {  // the base is set
    if (!pre) return target;
    uint32_t off = single ? shifted_offset(s.r[rm], type, amount, s.cpsr & kC) : s.r[rm];
    return up ? target - off : target + off;
  }
  // PC as the base (pre-indexed, no write-back): the offset is set, by the
  // inverse of its shift. The generator keeps to shifts that have one for
  // the pool-to-window distance (under 2^17): LSL #0..2 (the distance is
  // rounded down to a multiple of 4; a word-aligned target stays so), LSR
  // and ASR #1..14, ROR.
  const uint32_t base = pc + 8;
  uint32_t off = up ? target - base : base - target;
  if (!single) return off;
  switch (type) {
    case 0: return (off & ~3u) >> amount;
    case 1: case 2: return off << amount;
    default: return amount ? ror32(off, 32 - amount) : off << 1;  // (RRX only with C clear: not drawn)
  }
}

}  // namespace lockstep
