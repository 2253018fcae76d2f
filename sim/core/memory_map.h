// Where the S3CEV40's memories and register windows lie.
#pragma once
#include <cstdint>

namespace sim {

constexpr uint32_t kRomBase = 0x00000000, kRomSize = 0x00200000;          // boot ROM, bank 0
constexpr uint32_t kSdramBase = 0x0c000000, kSdramSize = 0x00800000;      // SDRAM, bank 6
constexpr uint32_t kSramBase = 0x10000000, kSramSize = 0x00002000;        // on-chip SRAM
constexpr uint32_t kChipRegsBase = 0x01c00000, kChipRegsSize = 0x00400000;  // chip registers
constexpr uint32_t kIsrTable = 0x0c7fff00;  // the firmware's handler slots pISR_*

}  // namespace sim
