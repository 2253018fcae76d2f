#include "board/segs.h"
#include "core/state_io.h"

namespace sim {

uint32_t SegmentDisplay::read(uint32_t, unsigned size) {
  uint32_t v = value_;
  return size == 1 ? v : v * (size == 2 ? 0x0101u : 0x01010101u);
}

void SegmentDisplay::write(uint32_t, uint32_t value, unsigned) {
  ++writes_;
  uint8_t v = static_cast<uint8_t>(value);  // the latch takes data bits 7..0
  if (v == value_) return;
  value_ = v;
  Change c{master_.now(), v};
  history_.push_back(c);
  if (history_.size() > kHistoryLimit) history_.pop_front();
  for (auto& fn : listeners_) fn(c);
}

void SegmentDisplay::serialize(StateIo& io) {
  io(value_, writes_, history_);
}

}  // namespace sim
