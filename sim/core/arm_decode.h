// Just enough ARM decoding to tell which instruction of a block made a data
// access: Unicorn reports a bad access with the PC of the block's start, and
// the registers as they were just before the faulting instruction.
#pragma once
#include <cstdint>
#include <optional>

namespace sim {

// Address range [lo, hi] an ARM load/store at `pc` with word `insn` can touch
// given the current registers; nullopt if `insn` is not a load or store.
struct AccessRange {
  uint32_t lo, hi;
};
std::optional<AccessRange> arm_access_range(uint32_t insn, uint32_t pc, const uint32_t regs[16]);

// The first load/store of the block [block, block + bytes) whose access
// covers `addr` with the current registers; nullopt if none does.
std::optional<uint32_t> find_faulting_access(const uint8_t* code, uint32_t block, uint32_t bytes, uint32_t addr,
                                             const uint32_t regs[16]);

}  // namespace sim
