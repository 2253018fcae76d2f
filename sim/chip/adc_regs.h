// ADC registers (base 0x01d40000).
#pragma once
#include "chip/regs.h"

namespace sim::adc_regs {

// ENABLE_START reads 1 from the write that sets it until the conversion
// begins; FLAG is read-only.
inline constexpr Reg kAdccon{"ADCCON", 0x00, 0x20, 0x3f, 0x7f, 0x41};
inline constexpr Reg kAdcpsr{"ADCPSR", 0x04, 0, 0xff, 0xff};
// Bits 31..10 are undefined: a pattern that changes with each conversion.
inline constexpr Reg kAdcdat{"ADCDAT", 0x08, 0, 0, 0x3ff, 0x3ff};
inline constexpr Reg kRegisters[] = {kAdccon, kAdcpsr, kAdcdat};
static_assert(consistent(kRegisters));

namespace adccon {
using EnableStart = Field<0>;
using ReadStart = Field<1>;
using InputSelect = Field<2, 3>;  // AIN0..AIN7
using Sleep = Field<5>;
using Flag = Field<6>;            // conversion ended
}  // namespace adccon

namespace adcdat {
using Result = Field<0, 10>;
}  // namespace adcdat

}  // namespace sim::adc_regs
