// PWM timer registers (base 0x01d50000), timers 0..5.
#pragma once
#include "chip/regs.h"

namespace sim::pwm_timer_regs {

inline constexpr Reg kTcfg0{"TCFG0", 0x00, 0, ~0u, ~0u};
inline constexpr Reg kTcfg1{"TCFG1", 0x04, 0, 0x0fffffff, 0x0fffffff};
inline constexpr Reg kTcon{"TCON", 0x08, 0, 0x07ffff1f, 0x07ffff1f};
// Timer n < 5 at 0x0c + 0xc n: TCNTBn, TCMPBn, TCNTOn; timer 5 has no
// compare buffer: TCNTB5 0x48, TCNTO5 0x4c.
inline constexpr Reg kTcntb[6] = {
    {"TCNTB0", 0x0c, 0, 0xffff, 0xffff}, {"TCNTB1", 0x18, 0, 0xffff, 0xffff}, {"TCNTB2", 0x24, 0, 0xffff, 0xffff},
    {"TCNTB3", 0x30, 0, 0xffff, 0xffff}, {"TCNTB4", 0x3c, 0, 0xffff, 0xffff}, {"TCNTB5", 0x48, 0, 0xffff, 0xffff},
};
inline constexpr Reg kTcmpb[5] = {
    {"TCMPB0", 0x10, 0, 0xffff, 0xffff}, {"TCMPB1", 0x1c, 0, 0xffff, 0xffff}, {"TCMPB2", 0x28, 0, 0xffff, 0xffff},
    {"TCMPB3", 0x34, 0, 0xffff, 0xffff}, {"TCMPB4", 0x40, 0, 0xffff, 0xffff},
};
inline constexpr Reg kTcnto[6] = {
    {"TCNTO0", 0x14, 0, 0, 0xffff, 0xffff}, {"TCNTO1", 0x20, 0, 0, 0xffff, 0xffff},
    {"TCNTO2", 0x2c, 0, 0, 0xffff, 0xffff}, {"TCNTO3", 0x38, 0, 0, 0xffff, 0xffff},
    {"TCNTO4", 0x44, 0, 0, 0xffff, 0xffff}, {"TCNTO5", 0x4c, 0, 0, 0xffff, 0xffff},
};
inline constexpr Reg kRegisters[] = {
    kTcfg0,    kTcfg1,    kTcon,     kTcntb[0], kTcmpb[0], kTcnto[0], kTcntb[1], kTcmpb[1], kTcnto[1], kTcntb[2],
    kTcmpb[2], kTcnto[2], kTcntb[3], kTcmpb[3], kTcnto[3], kTcntb[4], kTcmpb[4], kTcnto[4], kTcntb[5], kTcnto[5],
};
static_assert(consistent(kRegisters));

namespace tcfg0 {
using DeadZone = Field<24, 8>;
// Prescaler k (0..2) at 8 k: timers 0, 1 share prescaler 0, 2, 3 prescaler
// 1, 4, 5 prescaler 2.
constexpr unsigned prescaler_shift(int timer) { return 8 * (timer / 2); }
}  // namespace tcfg0

namespace tcfg1 {
using DmaMode = Field<24, 4>;
// Divider select of timer n at 4 n: 0 1/2, 1 1/4, 2 1/8, 3 1/16, 4..7 1/32,
// 8..15 the external clock (timers 4, 5).
constexpr unsigned mux_shift(int timer) { return 4 * timer; }
}  // namespace tcfg1

namespace tcon {
// The four bits of timer n from tcon_shift(n): start, manual update,
// output inverter, auto-reload (timer 5: start, manual update, auto-reload).
constexpr unsigned kShift[6] = {0, 8, 12, 16, 20, 24};
using Start = Field<0>;
using ManualUpdate = Field<1>;
using Inverter = Field<2>;
using AutoReload = Field<3>;
using DeadZoneEnable = Field<4>;
using Timer5AutoReload = Field<26>;
// The inverters and the dead zone: stored, no TOUT pin is driven.
constexpr uint32_t kOutputBits = Inverter::mask | DeadZoneEnable::mask | Inverter::mask << 8 |
                                 Inverter::mask << 12 | Inverter::mask << 16 | Inverter::mask << 20;
}  // namespace tcon

}  // namespace sim::pwm_timer_regs
