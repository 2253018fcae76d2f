// ARM-state instruction classes. Each draws encodings of its class over all
// their fields and drops those the architecture leaves UNPREDICTABLE.
#include "decode.h"
#include "differences.h"
#include "generators.h"

namespace lockstep {

namespace {

struct Insn {
  uint32_t word;
  std::vector<Preset> presets;
};

Mode any_mode(Rng& r) { return kModes[r.below(7)]; }
bool has_spsr(Mode m) { return m != kUsr && m != kSys; }
uint32_t cond(Rng& r) { return r.chance(70) ? 14 : r.below(15); }

// A stream of `length` encodings from `make`, none UNPREDICTABLE in the mode.
template <class Make>
Stream stream(Rng& r, int length, Mode mode, Make make) {
  Stream s;
  s.mode = mode;
  for (int i = 0; i < length; ++i) {
    for (;;) {
      Insn in = make(r, mode);
      if (unpredictable(in.word, false, mode)) continue;
      for (Preset& p : in.presets) p.at = static_cast<uint32_t>(4 * s.code.size());
      s.code.push_back(in.word);
      s.presets.insert(s.presets.end(), in.presets.begin(), in.presets.end());
      break;
    }
  }
  return s;
}

bool is_compare(uint32_t opc) { return opc >= 8 && opc <= 11; }
bool is_move(uint32_t opc) { return opc == 13 || opc == 15; }
uint32_t rn_for(Rng& r, uint32_t opc) { return is_move(opc) ? 0 : r.below(16); }

Insn dp_imm(Rng& r, Mode) {
  uint32_t opc = r.below(16);
  uint32_t s = is_compare(opc) ? 1 : r.bits(1);
  uint32_t rd = is_compare(opc) ? 0 : r.below(15);
  uint32_t rot = r.chance(25) ? 0 : r.below(16);
  return {cond(r) << 28 | 1u << 25 | opc << 21 | s << 20 | rn_for(r, opc) << 16 | rd << 12 | rot << 8 | r.bits(8), {}};
}

Insn dp_shift(Rng& r, bool by_register) {
  uint32_t opc = r.below(16);
  uint32_t s = is_compare(opc) ? 1 : r.bits(1);
  uint32_t rd = is_compare(opc) ? 0 : r.below(15);
  uint32_t w = cond(r) << 28 | opc << 21 | s << 20 | rn_for(r, opc) << 16 | rd << 12 | r.below(4) << 5 | r.below(16);
  if (!by_register) return {w | (r.chance(30) ? 0 : r.below(32)) << 7, {}};
  uint32_t rs = r.below(15);
  Insn in{w | rs << 8 | 1u << 4, {}};
  if (r.chance(70)) in.presets.push_back({int(rs), Preset::ShiftAmount});
  return in;
}

// Rd = PC: a branch by data processing, or with S an exception return.
// The value written to PC must be word-aligned. Every operation but the
// compares takes every second operand (immediate, any shift by an
// immediate or a register, PC among the operands) with one register aimed
// so that the result is (see aimed_value): Rn of the arithmetic
// operations, AND, EOR and BIC; Rm of ORR, MOV and MVN, whose immediates
// are drawn to fit instead.
Insn dp_pc_dest(Rng& r, Mode mode) {
  static const uint32_t ops[] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
  uint32_t opc = ops[r.below(12)];
  uint32_t s = has_spsr(mode) && r.chance(40);
  bool shifted = opc == 12 || opc == 13 || opc == 15;  // ORR MOV MVN: Rm aimed
  uint32_t rn = is_move(opc) ? 0 : r.below(shifted ? 16 : 15);
  Insn in{cond(r) << 28 | opc << 21 | s << 20 | rn << 16 | 15u << 12, {}};
  if (opc == 12 && rn != 15) in.presets.push_back({int(rn), Preset::Aligned});
  uint32_t form = r.below(3);
  if (form == 0) {
    uint32_t rot, imm;
    do {
      rot = r.below(16), imm = r.bits(8);
    } while (shifted && (ror32(imm, 2 * rot) & 3) != (opc == 15 ? 3u : 0u));
    in.word |= 1u << 25 | rot << 8 | imm;
    if (!shifted) in.presets.push_back({int(rn), Preset::AimedPc, in.word});
    return in;
  }
  // Rm apart from Rn; PC only where Rn is aimed.
  uint32_t rm = shifted ? (rn + 1 + r.below(14)) % 15 : (rn + 1 + r.below(15)) % 16;
  if (shifted && rm == rn) rm = (rm + 1) % 15;
  uint32_t type = r.below(4);
  // MVN needs both low bits of the second operand from Rm (none may be a
  // shifted-in 0): by an immediate LSL #0, LSR #1..30, ASR, ROR or RRX; by
  // a register ASR or ROR.
  if (opc == 15 && form == 1 && type == 0) type = r.chance(30) ? 0 : 1 + r.below(3);
  if (opc == 15 && form == 2 && type < 2) type += 2;
  if (form == 1) {
    uint32_t amount = r.chance(25) ? 0 : r.below(32);
    if (opc == 15 && type == 0) amount = 0;
    if (opc == 15 && type == 1) amount = 1 + r.below(30);
    in.word |= amount << 7 | type << 5 | rm;
  } else {
    uint32_t rs = r.below(15);
    while (rs == rn || rs == rm) rs = (rs + 1) % 15;
    in.word |= rs << 8 | type << 5 | 1u << 4 | rm;
    if (r.chance(70)) in.presets.push_back({int(rs), Preset::ShiftAmount});
  }
  in.presets.push_back({int(shifted ? rm : rn), Preset::AimedPc, in.word});
  return in;
}

Insn psr(Rng& r, Mode mode) {
  uint32_t spsr = has_spsr(mode) && r.chance(40) ? 1u << 22 : 0;
  uint32_t c = cond(r) << 28;
  switch (r.below(4)) {
    case 0: return {c | 0x010f0000 | spsr | r.below(15) << 12, {}};  // MRS
    case 1: {                                                         // MSR, register
      uint32_t rm = r.below(15);
      return {c | 0x0120f000 | spsr | (1 + r.below(15)) << 16 | rm, {{int(rm), Preset::PsrValue}}};
    }
    case 2:  // MSR flags, immediate (rotated into bits 31..28)
      return {c | 0x0320f000 | spsr | (r.chance(70) ? 8u : 1 + r.below(15)) << 16 | 4u << 8 | r.bits(4) << 4, {}};
    default:  // MSR control, immediate: a valid mode, I and F
      return {c | 0x0320f000 | spsr | 1u << 16 | (r.bits(2) << 6) | kModes[r.below(7)], {}};
  }
}

Insn mul(Rng& r, Mode) {
  uint32_t a = r.bits(1);
  return {cond(r) << 28 | a << 21 | r.bits(1) << 20 | r.below(15) << 16 | (a ? r.below(15) : 0) << 12 |
              r.below(15) << 8 | 0x90 | r.below(15),
          {}};
}

Insn mul_long(Rng& r, Mode) {
  return {cond(r) << 28 | 0x00800090 | r.bits(3) << 20 | r.below(15) << 16 | r.below(15) << 12 | r.below(15) << 8 |
              r.below(15),
          {}};
}

// A register to hold a transfer's offset: anything but PC and Rn.
uint32_t offset_reg(Rng& r, uint32_t rn) { return rn == 15 ? r.below(15) : (rn + 1 + r.below(14)) % 15; }

// A shift for an LDR/STR register offset: every type and amount (LSR and
// ASR #32 encoded as #0, RRX as ROR #0), edges weighted. With PC as the
// base only those aimed_value() can invert for the pool-to-window distance.
uint32_t offset_shift(Rng& r, bool pc_base, bool& up) {
  uint32_t type = r.below(4), amount;
  if (!pc_base) {
    static const uint32_t edges[] = {1, 2, 31};
    amount = r.chance(25) ? 0 : r.chance(30) ? edges[r.below(3)] : r.below(32);
  } else if (type == 0) {
    amount = r.below(3);
  } else if (type == 3) {
    amount = 1 + r.below(31);
  } else {
    amount = 1 + r.below(14);
    if (type == 1) up = false;  // a negative distance has no LSR form
  }
  return amount << 7 | type << 5;
}

// LDR/STR/LDRB/STRB, every addressing mode and the T variants. Register
// offsets take any value and any shift; the access is aimed into the data
// window (see generators.h), so stores may use PC as the base too.
Insn ldr_str(Rng& r, Mode) {
  uint32_t l = r.bits(1), b = r.bits(1), p = r.bits(1), u = r.bits(1);
  uint32_t w = p ? r.chance(30) : r.chance(25);  // P=0, W=1: LDRT/STRT
  uint32_t rd = r.below(16);
  bool pc_load = rd == 15 && l;
  bool reg_offset = r.chance(50);
  // PC-relative with an immediate for loads only: a store into the code
  // pool makes Unicorn translate the page again, a hundred times the cost
  // of the instruction. A register offset reaches the data window from PC.
  uint32_t rn = (l || reg_offset) && p && !w && r.chance(15) ? 15 : r.below(15);
  Preset::Kind aimed = pc_load ? Preset::AimedWord : Preset::Aimed;
  if (reg_offset) {
    bool up = u;
    uint32_t shift = offset_shift(r, rn == 15, up);
    u = up;
    uint32_t rm = offset_reg(r, rn);
    if (rn != 15 && p && !w && r.chance(10)) {  // Rn as its own offset, LSL only (see aimed_value)
      rm = rn;
      shift = (u ? r.below(32) : 1 + r.below(31)) << 7;
    }
    uint32_t word = cond(r) << 28 | 1u << 26 | 1u << 25 | p << 24 | u << 23 | b << 22 | w << 21 | l << 20 | rn << 16 |
                    rd << 12 | shift | rm;
    Insn in{word, {}};
    if (rn != 15 && rm != rn && r.chance(30)) in.presets.push_back({int(rm), Preset::Offset});  // small ones too
    in.presets.push_back({int(rn == 15 ? rm : rn), aimed, word});
    return in;
  }
  Insn in{cond(r) << 28 | 1u << 26 | p << 24 | u << 23 | b << 22 | w << 21 | l << 20 | rn << 16 | rd << 12, {}};
  if (rn != 15) in.presets.push_back({int(rn), pc_load ? Preset::WordAddress : Preset::Address});
  uint32_t imm = r.chance(50) ? r.bits(12) : r.bits(8);
  in.word |= pc_load ? imm & ~3u : imm;
  return in;
}

// LDRH/STRH/LDRSB/LDRSH, immediate and register offsets (any value, the
// access aimed as for LDR/STR).
Insn halfword(Rng& r, Mode) {
  uint32_t l = r.bits(1), sh = l ? 1 + r.below(3) : 1, p = r.bits(1), u = r.bits(1);
  uint32_t w = p ? r.chance(30) : 0, imm = r.bits(1);
  uint32_t rn = (l || !imm) && p && !w && r.chance(15) ? 15 : r.below(15);  // as ldr_str
  Insn in{cond(r) << 28 | p << 24 | u << 23 | imm << 22 | w << 21 | l << 20 | rn << 16 | r.below(15) << 12 | 0x90 |
              sh << 5,
          {}};
  if (imm) {
    if (rn != 15) in.presets.push_back({int(rn), Preset::Address});
    in.word |= r.bits(4) << 8 | r.bits(4);
  } else {
    uint32_t rm = rn != 15 && p && !w && u && r.chance(10) ? rn : offset_reg(r, rn);  // [Rn, +Rn] too
    in.word |= rm;
    if (rn != 15 && rm != rn && r.chance(30)) in.presets.push_back({int(rm), Preset::Offset});
    in.presets.push_back({int(rn == 15 ? rm : rn), Preset::Aimed, in.word});
  }
  return in;
}

Insn swp(Rng& r, Mode) {
  uint32_t rn = r.below(15);
  return {cond(r) << 28 | 0x01000090 | r.bits(1) << 22 | rn << 16 | r.below(15) << 12 | r.below(15),
          {{int(rn), Preset::Address}}};
}

Insn ldm_stm(Rng& r, Mode mode) {
  uint32_t rn = r.below(15);
  uint32_t list = 0;
  if (!r.chance(8)) {
    uint32_t density = 1 + r.below(4);
    for (int i = 0; i < 15; ++i)
      if (r.below(5) < density) list |= 1u << i;
    if (r.chance(20)) list |= 1u << 15;
    if (r.chance(25)) list |= 1u << rn;
    if (list == 0) list = 1u << r.below(16);
  }
  uint32_t s = has_spsr(mode) && r.chance(25);
  return {cond(r) << 28 | 0x08000000 | r.bits(2) << 23 | s << 22 | r.bits(1) << 21 | r.bits(1) << 20 | rn << 16 | list,
          {{int(rn), Preset::WordAddress}}};
}

Insn branch(Rng& r, Mode) {
  if (r.chance(60)) {
    uint32_t offset = r.chance(50) ? (r.below(129) - 64) & 0xffffff : r.bits(24);
    return {cond(r) << 28 | 0x0a000000 | r.bits(1) << 24 | offset, {}};
  }
  uint32_t rm = r.below(16);
  Insn in{cond(r) << 28 | 0x012fff10 | rm, {}};
  if (rm != 15) in.presets.push_back({int(rm), Preset::BxTarget});
  return in;
}

Insn swi_undef(Rng& r, Mode) {
  uint32_t c = cond(r) << 28;
  switch (r.below(4)) {
    case 0: return {c | 0x0f000000 | r.bits(24), {}};              // SWI
    case 1: return {c | 0x06000010 | (r.u32() & 0x01ffffef), {}};  // the undefined space
    case 2: return {c | 0x0e000000 | r.bits(24), {}};              // CDP / MCR / MRC
    default: return {c | 0x0c000000 | r.bits(25), {}};             // LDC / STC
  }
}

}  // namespace

Stream arm_dp_imm(Rng& r) { return stream(r, 8, any_mode(r), dp_imm); }
Stream arm_dp_shift_imm(Rng& r) {
  return stream(r, 8, any_mode(r), [](Rng& g, Mode) { return dp_shift(g, false); });
}
Stream arm_dp_shift_reg(Rng& r) {
  return stream(r, 4, any_mode(r), [](Rng& g, Mode) { return dp_shift(g, true); });
}
Stream arm_dp_pc_dest(Rng& r) { return stream(r, 1, any_mode(r), dp_pc_dest); }
Stream arm_psr(Rng& r) { return stream(r, 1, any_mode(r), psr); }
Stream arm_mul(Rng& r) { return stream(r, 8, any_mode(r), mul); }
Stream arm_mul_long(Rng& r) { return stream(r, 8, any_mode(r), mul_long); }
Stream arm_ldr_str(Rng& r) { return stream(r, 1, any_mode(r), ldr_str); }
// Four single and halfword transfers in a row, for run() to chain them:
// each on registers no other one of the stream touches, so that every
// aimed address still holds when its transfer runs.
Stream arm_transfer_run(Rng& r) {
  Stream s;
  s.mode = any_mode(r);
  uint32_t used = 0;
  while (s.code.size() < 4) {
    Insn in = r.chance(60) ? ldr_str(r, s.mode) : halfword(r, s.mode);
    if (unpredictable(in.word, false, s.mode)) continue;
    Decoded d = decode_arm(in.word);
    uint32_t regs = 0;
    for (int reg : {d.rn, d.rd, d.rm})
      if (reg >= 0 && reg != 15) regs |= 1u << reg;
    if (regs & used) continue;
    used |= regs;
    for (Preset& p : in.presets) p.at = static_cast<uint32_t>(4 * s.code.size());
    s.code.push_back(in.word);
    s.presets.insert(s.presets.end(), in.presets.begin(), in.presets.end());
  }
  return s;
}
Stream arm_halfword(Rng& r) { return stream(r, 1, any_mode(r), halfword); }
Stream arm_swp(Rng& r) { return stream(r, 1, any_mode(r), swp); }
Stream arm_ldm_stm(Rng& r) { return stream(r, 1, any_mode(r), ldm_stm); }
Stream arm_branch(Rng& r) { return stream(r, 1, any_mode(r), branch); }
Stream arm_swi_undef(Rng& r) { return stream(r, 1, any_mode(r), swi_undef); }

}  // namespace lockstep
