// Watchdog timer registers (base 0x01d30000).
#pragma once
#include "chip/regs.h"

namespace sim::watchdog_regs {

inline constexpr Reg kWtcon{"WTCON", 0x00, 0x8021, 0xff3d, 0xff3d};
inline constexpr Reg kWtdat{"WTDAT", 0x04, 0x8000, 0xffff, 0xffff};
inline constexpr Reg kWtcnt{"WTCNT", 0x08, 0x8000, 0xffff, 0xffff, 0xffff};  // counts down
inline constexpr Reg kRegisters[] = {kWtcon, kWtdat, kWtcnt};
static_assert(consistent(kRegisters));

namespace wtcon {
using Prescaler = Field<8, 8>;
using Enable = Field<5>;
using ClockSelect = Field<3, 2>;  // division factor 16, 32, 64, 128
using IntEnable = Field<2>;
using ResetEnable = Field<0>;
}  // namespace wtcon

}  // namespace sim::watchdog_regs
