// Interrupt controller registers (base 0x01e00000).
#pragma once
#include "chip/regs.h"

namespace sim::intc_regs {

inline constexpr uint32_t kSources = 0x03ffffff;  // bits 25..0, one per source
inline constexpr uint32_t kGlobal = 1u << 26;     // INTMSK only

inline constexpr Reg kIntcon{"INTCON", 0x00, 0x7, 0x7, 0x7};
inline constexpr Reg kIntpnd{"INTPND", 0x04, 0, 0, kSources, kSources};
inline constexpr Reg kIntmod{"INTMOD", 0x08, 0, kSources, kSources};
inline constexpr Reg kIntmsk{"INTMSK", 0x0c, kSources | kGlobal, kSources | kGlobal, kSources | kGlobal};
inline constexpr Reg kIPslv{"I_PSLV", 0x10, 0x1b1b1b1b, ~0u, ~0u};
inline constexpr Reg kIPmst{"I_PMST", 0x14, 0x1f1b, 0x1fff, 0x1fff};
inline constexpr Reg kICslv{"I_CSLV", 0x18, 0x1b1b1b1b, 0, ~0u, ~0u};
inline constexpr Reg kICmst{"I_CMST", 0x1c, 0x1b, 0, 0xff, 0xff};
inline constexpr Reg kIIspr{"I_ISPR", 0x20, 0, 0, kSources, kSources};
inline constexpr Reg kIIspc{"I_ISPC", 0x24, 0, 0, 0};  // write-only: 1 ends a source's service
inline constexpr Reg kFIspr{"F_ISPR", 0x38, 0, 0, kSources, kSources};
inline constexpr Reg kFIspc{"F_ISPC", 0x3c, 0, 0, 0};  // write-only
inline constexpr Reg kRegisters[] = {kIntcon, kIntpnd, kIntmod, kIntmsk, kIPslv, kIPmst,
                                     kICslv,  kICmst,  kIIspr,  kIIspc,  kFIspr, kFIspc};
static_assert(consistent(kRegisters));

namespace intcon {
using V = Field<2>;  // 1 non-vectored
using I = Field<1>;  // 1 IRQ off
using F = Field<0>;  // 1 FIQ off
}  // namespace intcon

// I_PSLV / I_CSLV: one byte per slave unit, mGA in the top byte; in each,
// two rank bits per programmable source, sGA in the top pair.
namespace pslv {
constexpr unsigned unit_shift(int unit) { return 8 * (3 - unit); }
constexpr unsigned slot_shift(int slot) { return 6 - 2 * slot; }
}  // namespace pslv

namespace pmst {
using M = Field<12>;  // master: 1 fixed priorities, 0 rotating
// FxA..FxD at bits 11..8 (unit 0 mGA at 11), master priorities at 7..0.
constexpr unsigned fixed_shift(int unit) { return 11 - unit; }
using Master = Field<0, 8>;
// Two rank bits per slave unit in Master (and I_CMST), mGA in the top pair.
constexpr unsigned unit_shift(int unit) { return 6 - 2 * unit; }
}  // namespace pmst

}  // namespace sim::intc_regs
