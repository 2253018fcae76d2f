// Clock generation and power management registers (base 0x01d80000).
#pragma once
#include "chip/regs.h"

namespace sim::clock_power_regs {

inline constexpr Reg kPllcon{"PLLCON", 0x00, 0x38080, 0xff3f3, 0xff3f3};
inline constexpr Reg kClkcon{"CLKCON", 0x04, 0x7ff8, 0x7fff, 0x7fff};
// The chip resets CLKSLOW to 0x9; the board's loader leaves slow mode with
// SLOW_VAL 0 (the master clock is the crystal), and that is the state here.
inline constexpr Reg kClkslow{"CLKSLOW", 0x08, 0x10, 0x3f, 0x3f};
inline constexpr Reg kLocktime{"LOCKTIME", 0x0c, 0xfff, 0xfff, 0xfff};
inline constexpr Reg kRegisters[] = {kPllcon, kClkcon, kClkslow, kLocktime};
static_assert(consistent(kRegisters));

namespace pllcon {
using Mdiv = Field<12, 8>;
using Pdiv = Field<4, 6>;
using Sdiv = Field<0, 2>;
}  // namespace pllcon

namespace clkcon {
using Stop = Field<0>;
using SlIdle = Field<1>;
using Idle = Field<2>;
// Bits 14..3 gate the peripheral clocks, one bit per block.
using Gates = Field<3, 12>;
}  // namespace clkcon

namespace clkslow {
using SlowVal = Field<0, 4>;
using Slow = Field<4>;
using PllOff = Field<5>;
}  // namespace clkslow

}  // namespace sim::clock_power_regs
