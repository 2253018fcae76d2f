// The UDA1341TS's L3 bytes: the address byte and the registers it selects
// (status 0 and 1, the DATA0 registers, the extended registers).
#pragma once
#include <cstdint>

#include "chip/regs.h"

namespace sim::uda1341ts_regs {

namespace address {
using Device = Field<2, 6>;    // 000101 for this codec
using DataType = Field<0, 2>;  // 00 DATA0, 01 DATA1 (read), 10 status, 11 not used
constexpr uint32_t kData0 = 0, kData1 = 1, kStatus = 2;
}  // namespace address

// A status byte: bit 7 selects status 0 (0RSSFFFD) or status 1
// (1 OG IG PA PD DS P1 P0).
using StatusSelect = Field<7>;

namespace status0 {
using Reset = Field<6>;
using SystemClock = Field<4, 2>;  // 00 512 fs, 01 384 fs, 10 256 fs, 11 not used
using InputFormat = Field<1, 3>;
using DcFilter = Field<0>;
}  // namespace status0

namespace status1 {
using OutputGain = Field<6>;  // +6 dB
using InputGain = Field<5>;   // +6 dB
using AdcPolarity = Field<4>; // 1 inverted
using DacPolarity = Field<3>;
using DoubleSpeed = Field<2>;
using AdcPower = Field<1>;
using DacPower = Field<0>;
}  // namespace status1

// DATA0 bytes: the top bits say which register the rest goes to.
namespace data0 {
using Kind = Field<6, 2>;  // 00 volume, 01 bass boost / treble, 10 mode, 11 extended
constexpr uint32_t kVolume = 0, kBassTreble = 1, kMode = 2, kExtended = 3;
using Volume = Field<0, 6>;      // attenuation code
using BassTreble = Field<0, 6>;  // BBBBTT
// 100PEEMM
using PeakPosition = Field<5>;
using Deemphasis = Field<3, 2>;
using Mute = Field<2>;
using ToneMode = Field<0, 2>;
// 11000AAA selects an extended register, 111DDDDD writes it.
using ExtendedKind = Field<5, 3>;
constexpr uint32_t kExtendedAddress = 6, kExtendedData = 7;
using ExtendedAddress = Field<0, 3>;
using ExtendedData = Field<0, 5>;
}  // namespace data0

// Extended register 2: microphone sensitivity and mixer mode.
namespace ext2 {
using MicSensitivity = Field<2, 3>;
using MixerMode = Field<0, 2>;  // 01: input channel 1 only
constexpr uint32_t kChannel1 = 1;
}  // namespace ext2
constexpr unsigned kExtMixer = 2;

}  // namespace sim::uda1341ts_regs
