// The ARM decoder: a table of handlers, one per value of bits 27-20 and 7-4,
// generated at compile time with each class's flags baked in.
#include <array>
#include <utility>

#include "arm_alu.h"
#include "arm_branch.h"
#include "arm_mem.h"

namespace arm7 {

namespace {

template <uint32_t I>
constexpr Handler arm_select() {
  constexpr uint32_t hi = I >> 4, lo = I & 15;  // bits 27-20, bits 7-4
  constexpr bool p = (hi >> 4) & 1, u = (hi >> 3) & 1, b = (hi >> 2) & 1, w = (hi >> 1) & 1, l = hi & 1;
  switch (hi >> 5) {
    case 0:
      if constexpr ((hi & 0xfc) == 0x00 && lo == 9) {
        return arm_mul<w, l>;
      } else if constexpr ((hi & 0xf8) == 0x08 && lo == 9) {
        return arm_mull<b, w, l>;
      } else if constexpr ((hi & 0xfb) == 0x10 && lo == 9) {
        return arm_swp<b>;
      } else if constexpr ((lo & 9) == 9) {
        if constexpr (lo == 9)
          return arm_undefined;  // the rest of the multiply space
        else if constexpr (!l && lo != 0xb)
          return arm_undefined;  // LDRD/STRD came with ARMv5TE
        else
          return arm_hdt<p, u, b, w, l, (lo >> 1) & 3>;
      } else if constexpr ((hi & 0xf9) == 0x10) {  // TST..CMN without S: PSR transfer and BX
        if constexpr (hi == 0x12 && lo == 1)
          return arm_bx;
        else if constexpr (lo == 0 && !w)
          return arm_mrs<b>;
        else if constexpr (lo == 0)
          return arm_msr<false, b>;
        else
          return arm_undefined;
      } else {
        return arm_dp<false, (hi >> 1) & 15, bool(hi & 1), (lo >> 1) & 3, bool(lo & 1)>;
      }
    case 1:
      if constexpr ((hi & 0xfb) == 0x32)
        return arm_msr<true, b>;
      else if constexpr ((hi & 0xf9) == 0x30)
        return arm_undefined;
      else
        return arm_dp<true, (hi >> 1) & 15, bool(hi & 1), 0, false>;
    case 2: return arm_sdt<false, p, u, b, w, l, 0>;
    case 3:
      if constexpr (lo & 1)
        return arm_undefined;  // the architecturally undefined space
      else
        return arm_sdt<true, p, u, b, w, l, (lo >> 1) & 3>;
    case 4: return arm_block<p, u, b, w, l>;
    case 5: return arm_b<bool(hi & 0x10)>;
    case 6: return arm_undefined;  // LDC/STC: no coprocessor
    default:
      if constexpr (hi & 0x10)
        return arm_swi;
      else
        return arm_undefined;  // CDP/MCR/MRC: no coprocessor
  }
}

template <size_t... Is>
constexpr std::array<Handler, 4096> make_table(std::index_sequence<Is...>) {
  return {arm_select<uint32_t(Is)>()...};
}

constexpr std::array<Handler, 4096> kArmTable = make_table(std::make_index_sequence<4096>{});

}  // namespace

Handler arm_handler(uint32_t instr) { return kArmTable[((instr >> 16) & 0xff0) | ((instr >> 4) & 0xf)]; }

}  // namespace arm7
