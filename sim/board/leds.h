// The two status LEDs of the S3CEV40: left on PB9, right on PB10, each lit
// while the chip drives its pin low (active low; a pin the chip does not
// drive leaves its LED dark).
// Modelled: the current state and the history of changes with their virtual
// times, read from the chip side of the pin bus.
// Not modelled: brightness, or a pin driven by the board rather than the chip.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "core/model_context.h"
#include "core/pins.h"
#include "core/scheduler.h"

namespace sim {

class StateIo;

class Leds {
 public:
  enum Which { kLeft = 0, kRight = 1 };
  struct Change {
    Picos at;
    int led;   // kLeft or kRight
    bool lit;
  };
  static constexpr size_t kHistoryLimit = 65536;  // oldest changes dropped beyond

  // Driven by PB9 and PB10 on `pins`.
  Leds(const ModelContext& ctx, PinBus& pins);
  bool lit(int led) const { return lit_[led]; }
  // Bit 0 left, bit 1 right: the firmware's mask encoding.
  uint8_t mask() const { return uint8_t(lit_[0]) | uint8_t(lit_[1]) << 1; }
  const std::deque<Change>& history() const { return history_; }
  uint64_t changes(int led) const { return changes_[led]; }
  void on_change(std::function<void(const Change&)> fn) { listeners_.push_back(std::move(fn)); }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  void pin_changed(int led, bool level);
  MasterClock& master_;
  bool lit_[2] = {false, false};
  uint64_t changes_[2] = {0, 0};
  std::deque<Change> history_;
  std::vector<std::function<void(const Change&)>> listeners_;
};

}  // namespace sim
