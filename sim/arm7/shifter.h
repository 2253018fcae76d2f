// The barrel shifter with its carry-out, and the ALU's flag arithmetic,
// shared by ARM data processing and the Thumb ALU formats.
#pragma once
#include <cstdint>

#include "impl.h"

namespace arm7 {

enum ShiftType : uint32_t { kLsl = 0, kLsr = 1, kAsr = 2, kRor = 3 };

// Shift by an immediate as encoded (0..31): LSR #0 and ASR #0 encode #32,
// ROR #0 encodes RRX. `carry` holds C on entry, the shifter's carry-out on exit.
template <uint32_t Type>
inline uint32_t shift_imm(uint32_t v, uint32_t amount, uint32_t& carry) {
  if constexpr (Type == kLsl) {
    if (!amount) return v;
    carry = (v >> (32 - amount)) & 1;
    return v << amount;
  } else if constexpr (Type == kLsr) {
    if (!amount) {
      carry = v >> 31;
      return 0;
    }
    carry = (v >> (amount - 1)) & 1;
    return v >> amount;
  } else if constexpr (Type == kAsr) {
    if (!amount) {
      carry = v >> 31;
      return uint32_t(int32_t(v) >> 31);
    }
    carry = (v >> (amount - 1)) & 1;
    return uint32_t(int32_t(v) >> amount);
  } else {
    if (!amount) {  // RRX
      uint32_t r = (carry << 31) | (v >> 1);
      carry = v & 1;
      return r;
    }
    carry = (v >> (amount - 1)) & 1;
    return ror32(v, amount);
  }
}

// Shift by a register's bottom byte: 0 leaves value and carry, 32 and more
// shift everything out.
template <uint32_t Type>
inline uint32_t shift_reg(uint32_t v, uint32_t amount, uint32_t& carry) {
  if (!amount) return v;
  if constexpr (Type == kLsl) {
    if (amount < 32) {
      carry = (v >> (32 - amount)) & 1;
      return v << amount;
    }
    carry = amount == 32 ? v & 1 : 0;
    return 0;
  } else if constexpr (Type == kLsr) {
    if (amount < 32) {
      carry = (v >> (amount - 1)) & 1;
      return v >> amount;
    }
    carry = amount == 32 ? v >> 31 : 0;
    return 0;
  } else if constexpr (Type == kAsr) {
    if (amount < 32) {
      carry = (v >> (amount - 1)) & 1;
      return uint32_t(int32_t(v) >> amount);
    }
    carry = v >> 31;
    return uint32_t(int32_t(v) >> 31);
  } else {
    amount &= 31;
    if (!amount) {
      carry = v >> 31;
      return v;
    }
    carry = (v >> (amount - 1)) & 1;
    return ror32(v, amount);
  }
}

// Flag setting (impl.h's Flags).
inline void set_nz(Flags& f, uint32_t r) {
#if defined(__x86_64__) && defined(__GNUC__)
  asm("testl %[r], %[r]\n\tsets %[n]\n\tsete %[z]" : [n] "=m"(f.n), [z] "=m"(f.z) : [r] "r"(r) : "cc");
#else
  f.n = uint8_t(r >> 31);
  f.z = r == 0;
#endif
}
inline void set_nzc(Flags& f, uint32_t r, uint32_t carry) {
  set_nz(f, r);
  f.c = uint8_t(carry);
}
// N and Z from r, C as a rotated immediate operand leaves it: `c_rot` is
// 0 (no rotation: C kept), 1 (C cleared) or 2 (C set), decoded once.
inline void set_nz_rotated_c(Flags& f, uint32_t r, uint32_t c_rot) {
  set_nz(f, r);
  if (c_rot) f.c = uint8_t(c_rot - 1);
}
inline void set_nzcv(Flags& f, uint32_t r, uint32_t carry, uint32_t overflow) {
  set_nz(f, r);
  f.c = uint8_t(carry);
  f.v = uint8_t(overflow);
}

// a + b + cin with its flags. With no carry in (ADD, CMN) the host's own
// carry and overflow give C and V.
inline uint32_t add_flags(Flags& f, uint32_t a, uint32_t b, uint32_t cin, bool set) {
  if (__builtin_constant_p(cin) && cin == 0) {
    if (!set) return a + b;
#if defined(__x86_64__) && defined(__GNUC__)
    uint32_t r = a;
    asm("addl %[b], %[r]\n\tsetc %[c]\n\tseto %[v]\n\tsets %[n]\n\tsete %[z]"
        : [r] "+r"(r), [c] "=m"(f.c), [v] "=m"(f.v), [n] "=m"(f.n), [z] "=m"(f.z)
        : [b] "rm"(b)
        : "cc");
    return r;
#else
    uint32_t r;
    const bool c = __builtin_add_overflow(a, b, &r);
    int32_t sr;
    const bool v = __builtin_add_overflow(int32_t(a), int32_t(b), &sr);
    set_nzcv(f, r, c, v);
    return r;
#endif
  }
  uint64_t wide = uint64_t(a) + b + cin;
  uint32_t r = uint32_t(wide);
  if (set) set_nzcv(f, r, uint32_t(wide >> 32), (~(a ^ b) & (a ^ r)) >> 31);
  return r;
}
// a - b - !cin with its flags (C = no borrow). With no borrow in (SUB,
// RSB, CMP) the host's borrow and overflow give C and V.
inline uint32_t sub_flags(Flags& f, uint32_t a, uint32_t b, uint32_t cin, bool set) {
  if (__builtin_constant_p(cin) && cin == 1) {
    if (!set) return a - b;
#if defined(__x86_64__) && defined(__GNUC__)
    uint32_t r = a;
    asm("subl %[b], %[r]\n\tsetnc %[c]\n\tseto %[v]\n\tsets %[n]\n\tsete %[z]"
        : [r] "+r"(r), [c] "=m"(f.c), [v] "=m"(f.v), [n] "=m"(f.n), [z] "=m"(f.z)
        : [b] "rm"(b)
        : "cc");
    return r;
#else
    uint32_t r;
    const bool borrow = __builtin_sub_overflow(a, b, &r);
    int32_t sr;
    const bool v = __builtin_sub_overflow(int32_t(a), int32_t(b), &sr);
    set_nzcv(f, r, !borrow, v);
    return r;
#endif
  }
  uint32_t r = a - b - (cin ^ 1);
  if (set) set_nzcv(f, r, uint64_t(a) >= uint64_t(b) + (cin ^ 1), ((a ^ b) & (a ^ r)) >> 31);
  return r;
}

// The multiplier's early termination: internal cycles by the operand's top bytes.
inline unsigned mul_cycles(uint32_t rs, bool sign_ones) {
  for (unsigned m = 1; m < 4; ++m) {
    uint32_t top = rs >> (8 * m);
    if (top == 0 || (sign_ones && top == (0xffffffffu >> (8 * m)))) return m;
  }
  return 4;
}

}  // namespace arm7
