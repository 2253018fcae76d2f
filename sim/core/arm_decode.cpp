#include "core/arm_decode.h"

#include <cstring>

namespace sim {

namespace {

uint32_t reg_value(const uint32_t regs[16], uint32_t n, uint32_t pc) { return n == 15 ? pc + 8 : regs[n]; }

uint32_t shifted(uint32_t v, uint32_t type, uint32_t amount) {
  switch (type) {
    case 0: return amount >= 32 ? 0 : v << amount;                                   // LSL
    case 1: return amount == 0 || amount >= 32 ? 0 : v >> amount;                      // LSR #32 as #0
    case 2: return amount == 0 || amount >= 32 ? uint32_t(int32_t(v) >> 31) : uint32_t(int32_t(v) >> amount);
    default: return amount == 0 ? v : (v >> amount) | (v << (32 - amount));           // ROR (RRX ignored)
  }
}

}  // namespace

std::optional<AccessRange> arm_access_range(uint32_t insn, uint32_t pc, const uint32_t regs[16]) {
  uint32_t rn = reg_value(regs, (insn >> 16) & 15, pc);
  bool pre = insn & (1u << 24), up = insn & (1u << 23);
  if ((insn & 0x0c000000) == 0x04000000) {  // LDR/STR/LDRB/STRB
    uint32_t off = insn & 0xfff;
    if (insn & (1u << 25)) off = shifted(reg_value(regs, insn & 15, pc), (insn >> 5) & 3, (insn >> 7) & 31);
    uint32_t a = pre ? (up ? rn + off : rn - off) : rn;
    return AccessRange{a, a + ((insn & (1u << 22)) ? 0 : 3)};
  }
  if ((insn & 0x0fb00ff0) == 0x01000090) {  // SWP/SWPB
    return AccessRange{rn, rn + ((insn & (1u << 22)) ? 0 : 3)};
  }
  if ((insn & 0x0e000090) == 0x00000090 && (insn & 0x60)) {  // LDRH/STRH/LDRSB/LDRSH
    uint32_t off = (insn & (1u << 22)) ? ((insn >> 4) & 0xf0) | (insn & 15) : reg_value(regs, insn & 15, pc);
    uint32_t a = pre ? (up ? rn + off : rn - off) : rn;
    return AccessRange{a, a + 1};
  }
  if ((insn & 0x0e000000) == 0x08000000) {  // LDM/STM
    uint32_t n = __builtin_popcount(insn & 0xffff);
    uint32_t span = 4 * n;
    return up ? AccessRange{rn, rn + span + 3} : AccessRange{rn - span, rn + 3};
  }
  return std::nullopt;
}

std::optional<uint32_t> find_faulting_access(const uint8_t* code, uint32_t block, uint32_t bytes, uint32_t addr,
                                             const uint32_t regs[16]) {
  for (uint32_t off = 0; off + 4 <= bytes; off += 4) {
    uint32_t insn;
    std::memcpy(&insn, code + off, 4);
    if ((insn >> 28) == 0xf) continue;  // no loads/stores in the unconditional space on ARMv4
    auto r = arm_access_range(insn, block + off, regs);
    if (r && addr >= r->lo && addr <= r->hi) return block + off;
  }
  return std::nullopt;
}

}  // namespace sim
