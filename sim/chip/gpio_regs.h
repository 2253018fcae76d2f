// I/O port registers (base 0x01d20000): ports A to G, the data-bus pull-ups
// and the external interrupts.
#pragma once
#include "chip/regs.h"

namespace sim::gpio_regs {

// PDAT of a port with input pins reads the pins' levels (live): its reset
// value is the chip's undefined one. Ports A and B have no inputs: their
// PDAT reads the latch.
inline constexpr Reg kPcona{"PCONA", 0x00, 0x3ff, 0x3ff, 0x3ff};
inline constexpr Reg kPdata{"PDATA", 0x04, 0, 0x3ff, 0x3ff};
inline constexpr Reg kPconb{"PCONB", 0x08, 0x7ff, 0x7ff, 0x7ff};
inline constexpr Reg kPdatb{"PDATB", 0x0c, 0, 0x7ff, 0x7ff};
inline constexpr Reg kPconc{"PCONC", 0x10, 0x0ff0ffff, ~0u, ~0u};
inline constexpr Reg kPdatc{"PDATC", 0x14, 0, 0xffff, 0xffff, 0xffff};
inline constexpr Reg kPupc{"PUPC", 0x18, 0, 0xffff, 0xffff};
inline constexpr Reg kPcond{"PCOND", 0x1c, 0, 0xffff, 0xffff};
inline constexpr Reg kPdatd{"PDATD", 0x20, 0, 0xff, 0xff, 0xff};
inline constexpr Reg kPupd{"PUPD", 0x24, 0, 0xff, 0xff};
inline constexpr Reg kPcone{"PCONE", 0x28, 0, 0x3ffff, 0x3ffff};
inline constexpr Reg kPdate{"PDATE", 0x2c, 0, 0x1ff, 0x1ff, 0x1ff};
inline constexpr Reg kPupe{"PUPE", 0x30, 0, 0x1ff, 0x1ff};
inline constexpr Reg kPconf{"PCONF", 0x34, 0, 0x3fffff, 0x3fffff};
inline constexpr Reg kPdatf{"PDATF", 0x38, 0, 0x1ff, 0x1ff, 0x1ff};
inline constexpr Reg kPupf{"PUPF", 0x3c, 0, 0x1ff, 0x1ff};
inline constexpr Reg kPcong{"PCONG", 0x40, 0, 0xffff, 0xffff};
inline constexpr Reg kPdatg{"PDATG", 0x44, 0, 0xff, 0xff, 0xff};
inline constexpr Reg kPupg{"PUPG", 0x48, 0, 0xff, 0xff};
inline constexpr Reg kSpucr{"SPUCR", 0x4c, 0x4, 0x7, 0x7};
inline constexpr Reg kExtint{"EXTINT", 0x50, 0, 0x77777777, 0x77777777};
// Writing 1 clears a bit (unless its level request is still active).
inline constexpr Reg kExtintpnd{"EXTINTPND", 0x54, 0, 0, 0xf, 0xf};
inline constexpr Reg kRegisters[] = {kPcona, kPdata, kPconb, kPdatb, kPconc, kPdatc, kPupc,  kPcond,
                                     kPdatd, kPupd,  kPcone, kPdate, kPupe,  kPconf, kPdatf, kPupf,
                                     kPcong, kPdatg, kPupg,  kSpucr, kExtint, kExtintpnd};
static_assert(consistent(kRegisters));

// The registers of one port, its pin count; pup nullptr: no pull-ups.
struct PortDecl {
  const Reg& pcon;
  const Reg& pdat;
  const Reg* pup;
  int pins;
};
inline constexpr PortDecl kPorts[7] = {
    {kPcona, kPdata, nullptr, 10}, {kPconb, kPdatb, nullptr, 11}, {kPconc, kPdatc, &kPupc, 16},
    {kPcond, kPdatd, &kPupd, 8},   {kPcone, kPdate, &kPupe, 9},   {kPconf, kPdatf, &kPupf, 9},
    {kPcong, kPdatg, &kPupg, 8},
};

namespace pcon {
// A and B: one bit per pin (0 output, 1 function); C, D, E, G and F pins
// 0..4: two bits per pin (0 input, 1 output, 2, 3 functions); F pins 5..8:
// three bits per pin from bit 10 (0 input, 1 output, 2..7 functions).
constexpr unsigned kPortFWideFrom = 5, kPortFWideShift = 10;
constexpr uint32_t kInput = 0, kOutput = 1;
constexpr uint32_t kEint = 3;  // port G: the pin is EINTn
}  // namespace pcon

namespace extint {
// EINTn's three mode bits at 4 n: 0 low level, 1 high level, 2..3 falling
// edge, 4..5 rising edge, 6..7 both edges.
constexpr unsigned mode_shift(int n) { return 4 * n; }
}  // namespace extint

}  // namespace sim::gpio_regs
