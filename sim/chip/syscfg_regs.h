// System configuration registers (base 0x01c00000): what the 8 KB of on-chip
// memory are and the two non-cacheable areas.
#pragma once
#include "chip/regs.h"

namespace sim::syscfg_regs {

inline constexpr Reg kSyscfg{"SYSCFG", 0x00, 0x01, 0x3f, 0x3f};
inline constexpr Reg kNcachbe0{"NCACHBE0", 0x04, 0, ~0u, ~0u};
inline constexpr Reg kNcachbe1{"NCACHBE1", 0x08, 0, ~0u, ~0u};
inline constexpr Reg kRegisters[] = {kSyscfg, kNcachbe0, kNcachbe1};
static_assert(consistent(kRegisters));

namespace syscfg {
using Se = Field<0>;      // stall option
using Cm = Field<1, 2>;   // cache mode: 00 off (8 KB SRAM), 01 4 KB cache, 10 reserved, 11 8 KB cache
using We = Field<3>;      // write buffer
using Rse = Field<4>;     // read stall option
using Da = Field<5>;      // data abort
}  // namespace syscfg

namespace ncachbe {
using Start = Field<0, 16>;  // first 4 KB block of the area
using End = Field<16, 16>;   // last 4 KB block
}  // namespace ncachbe

}  // namespace sim::syscfg_regs
