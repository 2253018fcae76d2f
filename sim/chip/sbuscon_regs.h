// System bus arbiter register (base 0x01c40000).
#pragma once
#include "chip/regs.h"

namespace sim::sbuscon_regs {

// Bits 15..8 (the chip's read-only current priorities) are not modelled and
// read 0.
inline constexpr Reg kSbuscon{"SBUSCON", 0x00, 0x8000001b, 0x800000ff, 0x800000ff};
inline constexpr Reg kRegisters[] = {kSbuscon};
static_assert(consistent(kRegisters));

namespace sbuscon {
using Fix = Field<31>;        // 1 fixed priorities, 0 round robin
using LcdDma = Field<6, 2>;   // priority of each master, 00 the highest
using Zdma = Field<4, 2>;
using Bdma = Field<2, 2>;
using Nbreq = Field<0, 2>;
}  // namespace sbuscon

}  // namespace sim::sbuscon_regs
