// IIS bus interface registers (base 0x01d18000).
#pragma once
#include "chip/regs.h"

namespace sim::iis_regs {

// Bits 8..6 are status. (The chip's manual gives 0x100 as IISCON's reset
// value; here, stopped, the channel bit reads 0 and bit 7 says the
// transmit FIFO has room.)
inline constexpr Reg kIiscon{"IISCON", 0x00, 0x80, 0x3f, 0x1ff, 0x1c0};
inline constexpr Reg kIismod{"IISMOD", 0x04, 0, 0x1ff, 0x1ff};
inline constexpr Reg kIispsr{"IISPSR", 0x08, 0, 0xff, 0xff};
inline constexpr Reg kIisfcon{"IISFCON", 0x0c, 0, 0xf00, 0xfff, 0xff};  // bits 7..0: the FIFO counts
// A write pushes the low 16 bits into the transmit FIFO, a read pops the
// receive FIFO.
inline constexpr Reg kIisfif{"IISFIF", 0x10, 0, 0, 0xffff, 0xffff};
inline constexpr Reg kRegisters[] = {kIiscon, kIismod, kIispsr, kIisfcon, kIisfif};
static_assert(consistent(kRegisters));

namespace iiscon {
using Start = Field<0>;
using Prescaler = Field<1>;
using RxIdle = Field<2>;
using TxIdle = Field<3>;
using RxDma = Field<4>;
using TxDma = Field<5>;
using RxReady = Field<6>;  // receive FIFO holds data
using TxReady = Field<7>;  // transmit FIFO has room
using Right = Field<8>;    // the right channel is being shifted
}  // namespace iiscon

namespace iismod {
using SerialClock = Field<0, 2>;  // bit clock: 00 16, 01 32, 10 48 fs, 11 not used
using Codeclk384 = Field<2>;      // master clock: 0 256 fs, 1 384 fs
using Bits16 = Field<3>;          // 0 8-bit, 1 16-bit channels
using MsbJustified = Field<4>;    // 0 IIS format
using LeftHigh = Field<5>;        // LRCK level of the left channel
using Rx = Field<6>;              // transfer mode bits 7..6: 01 receive,
using Tx = Field<7>;              // 10 transmit, 11 both
using Slave = Field<8>;
}  // namespace iismod

namespace iispsr {
using PrescalerB = Field<0, 4>;  // CODECLK
using PrescalerA = Field<4, 4>;  // the interface's master clock
}  // namespace iispsr

namespace iisfcon {
using RxCount = Field<0, 4>;
using TxCount = Field<4, 4>;
using RxEnable = Field<8>;
using TxEnable = Field<9>;
using RxDma = Field<10>;
using TxDma = Field<11>;
}  // namespace iisfcon

}  // namespace sim::iis_regs
