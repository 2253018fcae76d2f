// The 7-segment display latch SEGS of the S3CEV40: an 8-bit write location
// at 0x02140000 (the whole 4 KB page decodes to it). Each bit drives one
// segment, active low: bit 0 a, 1 b, 2 c, 3 d, 4 e, 5 f, 6 g, 7 the point.
// Modelled: the latched value and the history of writes that changed it,
// with their virtual times. Reads return the last value written (the latch
// has no read path on the board; the bus returns what the CPU last put on it).
// Not modelled: the loader's initial pattern (the latch starts at 0xff, all
// segments dark).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "core/mmio.h"
#include "core/model_context.h"
#include "core/scheduler.h"

namespace sim {

class StateIo;

class SegmentDisplay : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x02140000;
  static constexpr size_t kHistoryLimit = 65536;
  struct Change {
    Picos at;
    uint8_t value;
  };

  explicit SegmentDisplay(const ModelContext& ctx) : master_(ctx.clock) {}
  const char* name() const override { return "SEGS latch"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  uint8_t value() const { return value_; }
  // Segments a..g and the point lit (bit set = lit).
  uint8_t lit_segments() const { return static_cast<uint8_t>(~value_); }
  const std::deque<Change>& history() const { return history_; }
  uint64_t writes() const { return writes_; }
  void on_change(std::function<void(const Change&)> fn) { listeners_.push_back(std::move(fn)); }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  MasterClock& master_;
  uint8_t value_ = 0xff;
  uint64_t writes_ = 0;
  std::deque<Change> history_;
  std::vector<std::function<void(const Change&)>> listeners_;
};

}  // namespace sim
