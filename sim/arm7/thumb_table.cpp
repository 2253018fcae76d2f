// The Thumb decoder: a table of handlers, one per value of the top ten bits,
// generated at compile time.
#include <array>
#include <utility>

#include "thumb_ops.h"

namespace arm7 {

namespace {

template <uint32_t H>  // bits 15-6
constexpr ThumbBody thumb_body() {
  constexpr uint32_t top5 = H >> 5, r8 = (H >> 2) & 7;  // bits 15-11; bits 10-8
  if constexpr (top5 < 3) {
    return thumb_shift<top5>;
  } else if constexpr (top5 == 3) {
    return thumb_addsub<bool(H & 0x10), bool(H & 0x08)>;
  } else if constexpr (top5 < 8) {
    return thumb_imm<top5 & 3, r8>;
  } else if constexpr ((H >> 4) == 0x10) {
    return thumb_alu<H & 15>;
  } else if constexpr ((H >> 4) == 0x11) {
    return thumb_hi<(H >> 2) & 3, bool(H & 2), bool(H & 1)>;
  } else if constexpr (top5 == 9) {
    return thumb_ldr_pc<r8>;
  } else if constexpr (top5 == 0xa || top5 == 0xb) {
    constexpr uint32_t op = (H >> 3) & 7;  // bits 11-9
    constexpr uint32_t kinds[8] = {kStr, kStrh, kStrb, kLdsb, kLdr, kLdrh, kLdrb, kLdsh};
    return thumb_xfer_reg<kinds[op]>;
  } else if constexpr (top5 >= 0xc && top5 <= 0xf) {
    constexpr bool l = top5 & 1, b = top5 & 2;
    return thumb_xfer_imm<l ? (b ? kLdrb : kLdr) : (b ? kStrb : kStr), b ? 1 : 4>;
  } else if constexpr (top5 == 0x10 || top5 == 0x11) {
    return thumb_xfer_imm<top5 & 1 ? kLdrh : kStrh, 2>;
  } else if constexpr (top5 == 0x12 || top5 == 0x13) {
    return thumb_xfer_sp<top5 & 1 ? kLdr : kStr, r8>;
  } else if constexpr (top5 == 0x14 || top5 == 0x15) {
    return thumb_addr<bool(top5 & 1), r8>;
  } else if constexpr (top5 == 0x16 || top5 == 0x17) {
    constexpr uint32_t op = (H >> 2) & 0xf;  // bits 11-8
    if constexpr (op == 0)
      return thumb_add_sp;
    else if constexpr (op == 4 || op == 5)
      return thumb_pushpop<false, bool(op & 1)>;
    else if constexpr (op == 0xc || op == 0xd)
      return thumb_pushpop<true, bool(op & 1)>;
    else
      return thumb_undefined;
  } else if constexpr (top5 == 0x18 || top5 == 0x19) {
    return thumb_ldmstm<bool(top5 & 1), r8>;
  } else if constexpr (top5 == 0x1a || top5 == 0x1b) {
    constexpr uint32_t cond = (H >> 2) & 0xf;
    if constexpr (cond == 0xf)
      return thumb_swi;
    else if constexpr (cond == 0xe)
      return thumb_undefined;
    else
      return nullptr;  // thumb_select's
  } else if constexpr (top5 == 0x1c) {
    return nullptr;  // thumb_select's
  } else if constexpr (top5 == 0x1d) {
    return thumb_undefined;  // BLX suffix: ARMv5
  } else {
    return thumb_bl<top5 == 0x1f>;
  }
}

// The branches chain themselves; the rest runs as a ThumbBody.
template <uint32_t H>
constexpr Handler thumb_select() {
  constexpr uint32_t top5 = H >> 5, cond = (H >> 2) & 0xf;
  if constexpr ((top5 == 0x1a || top5 == 0x1b) && cond < 0xe)
    return thumb_bcond<cond>;
  else if constexpr (top5 == 0x1c)
    return thumb_b;
  else
    return run_thumb<thumb_body<H>()>;
}

template <size_t... Is>
constexpr std::array<Handler, 1024> make_table(std::index_sequence<Is...>) {
  return {thumb_select<uint32_t(Is)>()...};
}

constexpr std::array<Handler, 1024> kThumbTable = make_table(std::make_index_sequence<1024>{});

}  // namespace

Handler thumb_handler(uint32_t instr) { return kThumbTable[(instr >> 6) & 0x3ff]; }

}  // namespace arm7
