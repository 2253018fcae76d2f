// Bridge DMA registers (base 0x01f80000): channel 0, and channel 1 kept as
// plain storage.
#pragma once
#include "chip/regs.h"

namespace sim::bdma_regs {

// Bits 7..6, 3 and 2 are stored; 5..4 are the status; a command (1..0) acts
// once and reads 00.
inline constexpr Reg kBdcon0{"BDCON0", 0x00, 0, 0xcc, 0xfc, 0x30};
inline constexpr Reg kBdisrc0{"BDISRC0", 0x04, 0, ~0u, ~0u};
inline constexpr Reg kBdides0{"BDIDES0", 0x08, 0, ~0u, ~0u};
// The enable bit (20) clears itself at terminal count without auto-reload.
inline constexpr Reg kBdicnt0{"BDICNT0", 0x0c, 0, ~0u, ~0u};
inline constexpr Reg kBdcsrc0{"BDCSRC0", 0x10, 0, 0, 0x0fffffff, 0x0fffffff};
inline constexpr Reg kBdcdes0{"BDCDES0", 0x14, 0, 0, 0x0fffffff, 0x0fffffff};
inline constexpr Reg kBdccnt0{"BDCCNT0", 0x18, 0, 0, 0x000fffff, 0x000fffff};
inline constexpr Reg kBdcon1{"BDCON1", 0x20, 0, ~0u, ~0u};
inline constexpr Reg kBdisrc1{"BDISRC1", 0x24, 0, ~0u, ~0u};
inline constexpr Reg kBdides1{"BDIDES1", 0x28, 0, ~0u, ~0u};
inline constexpr Reg kBdicnt1{"BDICNT1", 0x2c, 0, ~0u, ~0u};
inline constexpr Reg kBdcsrc1{"BDCSRC1", 0x30, 0, ~0u, ~0u};
inline constexpr Reg kBdcdes1{"BDCDES1", 0x34, 0, ~0u, ~0u};
inline constexpr Reg kBdccnt1{"BDCCNT1", 0x38, 0, ~0u, ~0u};
inline constexpr uint32_t kChannel1End = kBdccnt1.offset + 4;  // channel 1's storage from kBdcon1.offset
inline constexpr Reg kRegisters[] = {kBdcon0,  kBdisrc0, kBdides0, kBdicnt0, kBdcsrc0, kBdcdes0, kBdccnt0,
                                     kBdcon1,  kBdisrc1, kBdides1, kBdicnt1, kBdcsrc1, kBdcdes1, kBdccnt1};
static_assert(consistent(kRegisters));

namespace bdcon {
using Command = Field<0, 2>;  // 11 cancel; 01, 10 reserved
using Status = Field<4, 2>;   // 00 ready, 01 running, 10 terminal count reached
constexpr uint32_t kCancel = 3;
constexpr uint32_t kReady = 0, kRunning = 1, kTerminalCount = 2;
constexpr uint32_t kUnmodelledBits = 0xc8;  // 7..6, 3 (DREQ disable): stored, not acted on
}  // namespace bdcon

// BDISRC0 and BDIDES0.
namespace bdisrc {
using UnitSize = Field<30, 2>;  // 00 byte, 01 half-word, 10 word, 11 not used
using Step = Field<28, 2>;      // 01 increment, 10 decrement, 11 fixed, 00 not used
using Address = Field<0, 28>;
}  // namespace bdisrc
namespace bdides {
using Direction = Field<30, 2>;  // 01 memory to I/O, 10 I/O to memory, 11 I/O to I/O, 00 reserved
using Step = Field<28, 2>;
using Address = Field<0, 28>;
}  // namespace bdides
constexpr uint32_t kStepIncrement = 1, kStepDecrement = 2;

namespace bdicnt {
using RequestSource = Field<30, 2>;  // 01 IIS
using Reserved = Field<28, 2>;
using TransferMode = Field<26, 2>;   // 01 handshake
using Reserved2 = Field<24, 2>;
using Interrupt = Field<22, 2>;      // 11 at terminal count, 00 none, 01/10 not modelled
using AutoReload = Field<21>;
using Enable = Field<20>;
using Count = Field<0, 20>;          // bytes
constexpr uint32_t kSourceIis = 1, kHandshake = 1, kIntAtTerminalCount = 3;
}  // namespace bdicnt

}  // namespace sim::bdma_regs
