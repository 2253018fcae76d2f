// LCD controller registers (base 0x01f00000).
#pragma once
#include "chip/regs.h"

namespace sim::lcd_controller_regs {

// LINECNT (LCDCON1 31..22) is read-only: it counts the lines of a frame.
inline constexpr Reg kLcdcon1{"LCDCON1", 0x00, 0, 0x003fffff, ~0u, 0xffc00000};
inline constexpr Reg kLcdcon2{"LCDCON2", 0x04, 0, ~0u, ~0u};
inline constexpr Reg kLcdsaddr1{"LCDSADDR1", 0x08, 0, 0x1fffffff, 0x1fffffff};
inline constexpr Reg kLcdsaddr2{"LCDSADDR2", 0x0c, 0, 0x3fffffff, 0x3fffffff};
inline constexpr Reg kLcdsaddr3{"LCDSADDR3", 0x10, 0, 0x000fffff, 0x000fffff};
inline constexpr Reg kRedlut{"REDLUT", 0x14, 0, ~0u, ~0u};
inline constexpr Reg kGreenlut{"GREENLUT", 0x18, 0, ~0u, ~0u};
inline constexpr Reg kBluelut{"BLUELUT", 0x1c, 0, 0x0000ffff, 0x0000ffff};
// Duty patterns, in register order; each holds as many bits as its name's
// pattern is long.
inline constexpr Reg kDp1_2{"DP1_2", 0x20, 0, 0x0000ffff, 0x0000ffff};
inline constexpr Reg kDp4_7{"DP4_7", 0x24, 0, 0x0fffffff, 0x0fffffff};
inline constexpr Reg kDp3_5{"DP3_5", 0x28, 0, 0x000fffff, 0x000fffff};
inline constexpr Reg kDp2_3{"DP2_3", 0x2c, 0, 0x00000fff, 0x00000fff};
inline constexpr Reg kDp5_7{"DP5_7", 0x30, 0, 0x0fffffff, 0x0fffffff};
inline constexpr Reg kDp3_4{"DP3_4", 0x34, 0, 0x0000ffff, 0x0000ffff};
inline constexpr Reg kDp4_5{"DP4_5", 0x38, 0, 0x000fffff, 0x000fffff};
inline constexpr Reg kDp6_7{"DP6_7", 0x3c, 0, 0x0fffffff, 0x0fffffff};
inline constexpr Reg kLcdcon3{"LCDCON3", 0x40, 0, 0x1, 0x1};
inline constexpr Reg kDithmode{"DITHMODE", 0x44, 0, 0x0007ffff, 0x0007ffff};
inline constexpr Reg kRegisters[] = {kLcdcon1, kLcdcon2, kLcdsaddr1, kLcdsaddr2, kLcdsaddr3, kRedlut,
                                     kGreenlut, kBluelut, kDp1_2,    kDp4_7,     kDp3_5,     kDp2_3,
                                     kDp5_7,   kDp3_4,   kDp4_5,     kDp6_7,     kLcdcon3,   kDithmode};
static_assert(consistent(kRegisters));

namespace lcdcon1 {
using Linecnt = Field<22, 10>;
using Clkval = Field<12, 10>;
using Wlh = Field<10, 2>;
using Wdly = Field<8, 2>;
using Mmode = Field<7>;
using Dismode = Field<5, 2>;  // 00 4-bit dual scan, 01 4-bit single scan, 10 8-bit single scan
using Invclk = Field<4>;
using Invline = Field<3>;
using Invframe = Field<2>;
using Invvd = Field<1>;
using Envid = Field<0>;
constexpr uint32_t kSingleScan4 = 1;
}  // namespace lcdcon1

namespace lcdcon2 {
using Lineblank = Field<21, 11>;
using Hozval = Field<10, 11>;
using Lineval = Field<0, 10>;
}  // namespace lcdcon2

namespace lcdsaddr1 {
using Modesel = Field<27, 2>;  // 00 monochrome, 01 4 grey levels, 10 16 grey levels, 11 colour
using Lcdbank = Field<21, 6>;  // address bits 27..22
using Lcdbaseu = Field<0, 21>; // address bits 21..1
constexpr uint32_t kGrey16 = 2;
constexpr unsigned kBankShift = 22, kBaseShift = 1;  // where LCDBANK and LCDBASEU go in an address
}  // namespace lcdsaddr1

namespace lcdsaddr2 {
using Bswp = Field<29>;
using Mval = Field<21, 8>;
using Lcdbasel = Field<0, 21>;
}  // namespace lcdsaddr2

namespace lcdsaddr3 {
using Offsize = Field<9, 11>;
using Pagewidth = Field<0, 9>;
}  // namespace lcdsaddr3

}  // namespace sim::lcd_controller_regs
