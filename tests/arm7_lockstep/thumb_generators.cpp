// Thumb-state instruction classes, by the formats of the ARM7TDMI data
// sheet. Encodings the architecture leaves UNPREDICTABLE are dropped.
#include "decode.h"
#include "differences.h"
#include "generators.h"

namespace lockstep {

namespace {

struct Insn {
  std::vector<uint32_t> halves;
  std::vector<Preset> presets;
};

Mode any_mode(Rng& r) { return kModes[r.below(7)]; }
uint32_t lo(Rng& r) { return r.below(8); }

template <class Make>
Stream stream(Rng& r, int length, Make make) {
  Stream s;
  s.mode = any_mode(r);
  for (int i = 0; i < length; ++i) {
    for (;;) {
      Insn in = make(r, i);
      if (in.halves.size() == 1 && unpredictable(in.halves[0], true, s.mode)) continue;
      for (Preset& p : in.presets) p.at = static_cast<uint32_t>(2 * s.code.size());
      s.code.insert(s.code.end(), in.halves.begin(), in.halves.end());
      s.presets.insert(s.presets.end(), in.presets.begin(), in.presets.end());
      break;
    }
  }
  return s;
}

// Formats 1-3: shifts by immediate, add/subtract, move/compare/add/subtract immediate.
Insn alu_imm(Rng& r, int) {
  switch (r.below(3)) {
    case 0: return {{r.below(3) << 11 | (r.chance(25) ? 0 : r.bits(5)) << 6 | lo(r) << 3 | lo(r)}, {}};
    case 1: return {{0x1800 | r.bits(2) << 9 | lo(r) << 6 | lo(r) << 3 | lo(r)}, {}};
    default: return {{0x2000 | r.bits(2) << 11 | lo(r) << 8 | r.bits(8)}, {}};
  }
}

// Format 4: the sixteen ALU operations; shifts by register get edge amounts.
Insn alu(Rng& r, int) {
  uint32_t op = r.below(16), rs = lo(r);
  Insn in{{0x4000 | op << 6 | rs << 3 | lo(r)}, {}};
  if ((op == 2 || op == 3 || op == 4 || op == 7) && r.chance(70)) in.presets.push_back({int(rs), Preset::ShiftAmount});
  return in;
}

// Format 5: hi-register ADD/CMP/MOV and BX. BX only first: its preset
// target holds, and BX PC runs from a word-aligned address.
Insn hireg_bx(Rng& r, int index) {
  uint32_t op = index == 0 ? r.below(4) : r.below(3);
  uint32_t rm = r.below(16), rd = r.below(16);
  if (op == 3) {
    Insn in{{0x4700 | rm << 3}, {}};
    if (rm != 15) in.presets.push_back({int(rm), Preset::BxTarget});
    return in;
  }
  return {{0x4400 | op << 8 | (rd >> 3) << 7 | rm << 3 | (rd & 7)}, {}};
}

// Formats 6, 11, 12, 13: PC-relative load, SP-relative load/store, load
// address, add offset to SP.
Insn pc_sp(Rng& r, int) {
  switch (r.below(4)) {
    case 0: return {{0x4800 | lo(r) << 8 | r.bits(8)}, {}};
    case 1: return {{0x9000 | r.bits(1) << 11 | lo(r) << 8 | r.bits(8)}, {}};
    case 2: return {{0xa000 | r.bits(1) << 11 | lo(r) << 8 | r.bits(8)}, {}};
    default: return {{0xb000 | r.bits(1) << 7 | r.bits(7)}, {}};
  }
}

// Formats 7-10: loads and stores with register and immediate offsets. A
// register offset takes any value, the base is aimed (see generators.h).
Insn ldr_str(Rng& r, int) {
  uint32_t rb = lo(r), ro = (rb + 1 + r.below(7)) & 7, rd = lo(r);
  uint32_t k = r.below(4);
  if (k < 2) {
    if (r.chance(10)) ro = rb;  // [Rb, Rb]
    uint32_t half = (k ? 0x5200 : 0x5000) | r.bits(2) << 10 | ro << 6 | rb << 3 | rd;
    Insn in{{half}, {}};
    if (ro != rb && r.chance(30)) in.presets.push_back({int(ro), Preset::Offset});
    in.presets.push_back({int(rb), Preset::Aimed, half});
    return in;
  }
  std::vector<Preset> p = {{int(rb), Preset::Address}};
  if (k == 2) return {{0x6000 | r.bits(2) << 11 | r.bits(5) << 6 | rb << 3 | rd}, p};
  return {{0x8000 | r.bits(1) << 11 | r.bits(5) << 6 | rb << 3 | rd}, p};
}

Insn push_pop(Rng& r, int) {
  uint32_t list = r.bits(8), lr_pc = r.bits(1);
  if (!list && !lr_pc) list = 1u << r.below(8);
  return {{0xb400 | r.bits(1) << 11 | lr_pc << 8 | list}, {{13, Preset::WordAddress}}};
}

Insn ldm_stm(Rng& r, int) {
  uint32_t rb = lo(r), list = r.bits(8);
  if (r.chance(25)) list |= 1u << rb;
  if (!list) list = 1u << r.below(8);
  return {{0xc000 | r.bits(1) << 11 | rb << 8 | list}, {{int(rb), Preset::WordAddress}}};
}

// Formats 16, 18, 19: conditional branch, branch, long branch with link.
Insn branch(Rng& r, int) {
  switch (r.below(3)) {
    case 0: return {{0xd000 | r.below(14) << 8 | r.bits(8)}, {}};
    case 1: return {{0xe000 | r.bits(11)}, {}};
    default: {
      uint32_t high = r.chance(50) ? (r.below(9) - 4) & 0x7ff : r.bits(11);
      return {{0xf000 | high, 0xf800 | r.bits(11)}, {}};
    }
  }
}

// Format 17 and the undefined encodings: SWI, B<cond 1110>, 11101xxx.
Insn swi_undef(Rng& r, int) {
  switch (r.below(3)) {
    case 0: return {{0xdf00 | r.bits(8)}, {}};
    case 1: return {{0xde00 | r.bits(8)}, {}};
    default: return {{0xe800 | r.bits(11)}, {}};
  }
}

}  // namespace

Stream thumb_alu_imm(Rng& r) { return stream(r, 8, alu_imm); }
Stream thumb_alu(Rng& r) { return stream(r, 8, alu); }
Stream thumb_hireg_bx(Rng& r) { return stream(r, 4, hireg_bx); }
Stream thumb_pc_sp(Rng& r) {
  Stream s = stream(r, 4, pc_sp);
  s.presets.insert(s.presets.begin(), {13, Preset::Address});
  return s;
}
Stream thumb_ldr_str(Rng& r) { return stream(r, 1, ldr_str); }
// Three loads and stores in a row, for run() to chain them, on registers
// apart (as arm_transfer_run).
Stream thumb_transfer_run(Rng& r) {
  Stream s;
  s.mode = any_mode(r);
  uint32_t used = 0;
  while (s.code.size() < 3) {
    Insn in = ldr_str(r, 0);
    Decoded d = decode_thumb(static_cast<uint16_t>(in.halves[0]));
    uint32_t regs = 0;
    for (int reg : {d.rn, d.rd, d.rm})
      if (reg >= 0) regs |= 1u << reg;
    if (regs & used) continue;
    used |= regs;
    for (Preset& p : in.presets) p.at = static_cast<uint32_t>(2 * s.code.size());
    s.code.push_back(in.halves[0]);
    s.presets.insert(s.presets.end(), in.presets.begin(), in.presets.end());
  }
  return s;
}
Stream thumb_push_pop(Rng& r) { return stream(r, 1, push_pop); }
Stream thumb_ldm_stm(Rng& r) { return stream(r, 1, ldm_stm); }
Stream thumb_branch(Rng& r) { return stream(r, 1, branch); }
Stream thumb_swi_undef(Rng& r) { return stream(r, 1, swi_undef); }

}  // namespace lockstep
