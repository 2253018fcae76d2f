// UART registers (UART0 base 0x01d00000, UART1 0x01d04000).
#pragma once
#include "chip/regs.h"

namespace sim::uart_regs {

inline constexpr Reg kUlcon{"ULCON", 0x00, 0, 0x7f, 0x7f};
inline constexpr Reg kUcon{"UCON", 0x04, 0, 0x3ff, 0x3ff};
// Bits 2 and 1 reset a FIFO and read 0.
inline constexpr Reg kUfcon{"UFCON", 0x08, 0, 0xf1, 0xf7};
inline constexpr Reg kUmcon{"UMCON", 0x0c, 0, 0x11, 0x11};
inline constexpr Reg kUtrstat{"UTRSTAT", 0x10, 0x6, 0, 0x7, 0x7};
inline constexpr Reg kUerstat{"UERSTAT", 0x14, 0, 0, 0xf, 0xf};  // cleared by the read
inline constexpr Reg kUfstat{"UFSTAT", 0x18, 0, 0, 0x3ff, 0x3ff};
inline constexpr Reg kUmstat{"UMSTAT", 0x1c, 0x1, 0, 0x11, 0x11};  // CTS held active
inline constexpr Reg kUtxh{"UTXH", 0x20, 0, 0, 0};                 // write-only: a write queues a byte
inline constexpr Reg kUrxh{"URXH", 0x24, 0, 0, 0xff, 0xff};        // a read takes a byte
inline constexpr Reg kUbrdiv{"UBRDIV", 0x28, 0, 0xffff, 0xffff};
inline constexpr Reg kRegisters[] = {kUlcon, kUcon,   kUfcon, kUmcon, kUtrstat, kUerstat,
                                     kUfstat, kUmstat, kUtxh, kUrxh, kUbrdiv};
static_assert(consistent(kRegisters));

namespace ulcon {
using WordLength = Field<0, 2>;  // 5 + n data bits
using StopBits = Field<2>;       // 1: two stop bits
using Parity = Field<3, 3>;      // 0xx none, 100 odd, 101 even, 110 forced 1, 111 forced 0
using Infrared = Field<6>;
}  // namespace ulcon

namespace ucon {
using RxMode = Field<0, 2>;  // 00 off, 01 interrupt or polling, 10/11 DMA
using TxMode = Field<2, 2>;
using SendBreak = Field<4>;
using Loopback = Field<5>;
using RxErrorInt = Field<6>;
using RxTimeout = Field<7>;
using RxIntType = Field<8>;  // 0 pulse, 1 level
using TxIntType = Field<9>;
constexpr uint32_t kInterruptMode = 1;
}  // namespace ucon

namespace ufcon {
using FifoEnable = Field<0>;
using RxFifoReset = Field<1>;
using TxFifoReset = Field<2>;
using RxTrigger = Field<4, 2>;  // 4, 8, 12, 16 bytes
using TxTrigger = Field<6, 2>;  // 0, 4, 8, 12 bytes
}  // namespace ufcon

namespace utrstat {
using RxReady = Field<0>;
using TxBufferEmpty = Field<1>;
using TxEmpty = Field<2>;
}  // namespace utrstat

namespace uerstat {
using Overrun = Field<0>;
using ParityError = Field<1>;
using FrameError = Field<2>;
using Break = Field<3>;
}  // namespace uerstat

namespace ufstat {
using RxCount = Field<0, 4>;
using TxCount = Field<4, 4>;
using RxFull = Field<8>;
using TxFull = Field<9>;
}  // namespace ufstat

namespace umstat {
using Cts = Field<0>;
}  // namespace umstat

}  // namespace sim::uart_regs
