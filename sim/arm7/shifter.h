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

inline uint32_t nz(uint32_t r) { return (r & kFlagN) | (r ? 0 : kFlagZ); }
inline void set_nzc(State& s, uint32_t r, uint32_t carry) {
  s.cpsr = (s.cpsr & ~(kFlagN | kFlagZ | kFlagC)) | nz(r) | (carry << 29);
}
inline void set_nz(State& s, uint32_t r) { s.cpsr = (s.cpsr & ~(kFlagN | kFlagZ)) | nz(r); }
inline void set_nzcv(State& s, uint32_t r, uint32_t carry, uint32_t overflow) {
  s.cpsr = (s.cpsr & 0x0fffffffu) | nz(r) | (carry << 29) | (overflow << 28);
}

// a + b + cin with its flags.
inline uint32_t add_flags(State& s, uint32_t a, uint32_t b, uint32_t cin, bool set) {
  uint64_t wide = uint64_t(a) + b + cin;
  uint32_t r = uint32_t(wide);
  if (set) set_nzcv(s, r, uint32_t(wide >> 32), (~(a ^ b) & (a ^ r)) >> 31);
  return r;
}
// a - b - !cin with its flags (C = no borrow).
inline uint32_t sub_flags(State& s, uint32_t a, uint32_t b, uint32_t cin, bool set) {
  uint32_t r = a - b - (cin ^ 1);
  if (set) set_nzcv(s, r, uint64_t(a) >= uint64_t(b) + (cin ^ 1), ((a ^ b) & (a ^ r)) >> 31);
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
