// Memory controller registers (base 0x01c80000).
#pragma once
#include "chip/regs.h"

namespace sim::memctl_regs {

// ENDIAN (bit 0, little on this board) and DW0 (bits 2..1, 16 bits from the
// OM pins) are read-only; bit 3 is reserved and reads 0.
inline constexpr Reg kBwscon{"BWSCON", 0x00, 0x2, 0xfffffff0, 0xfffffff7};
inline constexpr uint32_t kBankconMask = 0x7fff, kBankcon67Mask = 0x1ffff;
inline constexpr Reg kBankcon[8] = {
    {"BANKCON0", 0x04, 0x0700, kBankconMask, kBankconMask},   {"BANKCON1", 0x08, 0x0700, kBankconMask, kBankconMask},
    {"BANKCON2", 0x0c, 0x0700, kBankconMask, kBankconMask},   {"BANKCON3", 0x10, 0x0700, kBankconMask, kBankconMask},
    {"BANKCON4", 0x14, 0x0700, kBankconMask, kBankconMask},   {"BANKCON5", 0x18, 0x0700, kBankconMask, kBankconMask},
    {"BANKCON6", 0x1c, 0x18008, kBankcon67Mask, kBankcon67Mask}, {"BANKCON7", 0x20, 0x18008, kBankcon67Mask, kBankcon67Mask},
};
inline constexpr Reg kRefresh{"REFRESH", 0x24, 0xac0000, 0xff07ff, 0xff07ff};
inline constexpr Reg kBanksize{"BANKSIZE", 0x28, 0, 0x17, 0x17};
// Undefined after reset on the chip; 0 here (CAS latency 1).
inline constexpr Reg kMrsrb6{"MRSRB6", 0x2c, 0, 0x3ff, 0x3ff};
inline constexpr Reg kMrsrb7{"MRSRB7", 0x30, 0, 0x3ff, 0x3ff};
inline constexpr Reg kRegisters[] = {kBwscon,    kBankcon[0], kBankcon[1], kBankcon[2], kBankcon[3],
                                     kBankcon[4], kBankcon[5], kBankcon[6], kBankcon[7], kRefresh,
                                     kBanksize,  kMrsrb6,     kMrsrb7};
static_assert(consistent(kRegisters));

namespace bwscon {
using Dw0 = Field<1, 2>;  // bank 0 bus width, from the OM pins
// Bank n >= 1: bus width at 4n (00 8, 01 16, 10 32 bits, 11 reserved),
// nWAIT at 4n + 2, UB/LB at 4n + 3.
constexpr unsigned dw_shift(int bank) { return 4 * bank; }
}  // namespace bwscon

namespace bankcon {
using Tacs = Field<13, 2>;
using Tcos = Field<11, 2>;
using Tacc = Field<8, 3>;
using Toch = Field<6, 2>;
using Tcah = Field<4, 2>;
using Tpac = Field<2, 2>;
using Pmc = Field<0, 2>;
// Banks 6 and 7 only.
using Mt = Field<15, 2>;    // memory type: 00 ROM/SRAM, 01 FP DRAM, 10 EDO DRAM, 11 SDRAM
using Trcd = Field<2, 2>;   // SDRAM RAS to CAS delay: 2, 3, 4 clocks (11 reserved)
using Scan = Field<0, 2>;   // SDRAM column address bits
// FP/EDO DRAM
using DramTrcd = Field<4, 2>;
using Tcas = Field<3>;
using Tcp = Field<2>;
}  // namespace bankcon

namespace refresh {
using RefEn = Field<23>;
using Trefmd = Field<22>;  // 1 self refresh
using Trp = Field<20, 2>;
using Trc = Field<18, 2>;
using Tchr = Field<16, 2>;
using Counter = Field<0, 11>;
}  // namespace refresh

namespace mrsr {
using Wbl = Field<9>;
using Tm = Field<7, 2>;
using Cl = Field<4, 3>;  // CAS latency: 000 1, 010 2, 011 3 clocks
using Bt = Field<3>;
using Bl = Field<0, 3>;
}  // namespace mrsr

}  // namespace sim::memctl_regs
