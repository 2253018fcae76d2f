// Offsets inside a block's register page that hold no register: the chip
// ignores writes there and a read gives no defined value (0 here). Each
// offset is reported once, a write with its value, so a firmware that
// writes a register this block does not have learns why nothing happens.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "core/mmio.h"

namespace sim {

class ReservedOffsets {
 public:
  ReservedOffsets(LogSink log, std::string block) : log_(std::move(log)), block_(std::move(block)) {}
  uint32_t read(uint32_t offset);
  void write(uint32_t offset, uint32_t value);

 private:
  LogSink log_;
  std::string block_;
  std::set<uint32_t> reported_;
};

}  // namespace sim
