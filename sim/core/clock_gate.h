// The chip's block clock enables (CLKCON bits 3..14 on this chip) and the
// gate each block sees of them.
//
// The clock and power block drives the enables; a block reads its own gate
// and, if it sits behind the peripheral bridge, the bridge's (the BDMA clock
// on this chip): with that one off its registers cannot be reached at all.
// Listeners of the enables run in the order they subscribed, after every
// change, as the models have always seen CLKCON.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

class ClockEnables {
 public:
  explicit ClockEnables(uint32_t bits) : bits_(bits) {}
  ClockEnables(const ClockEnables&) = delete;
  ClockEnables& operator=(const ClockEnables&) = delete;

  bool on(int bit) const { return (bits_ >> bit) & 1; }
  uint32_t bits() const { return bits_; }
  // Every enable at once; the listeners run if any bit changed.
  void set(uint32_t bits) {
    if (bits == bits_) return;
    bits_ = bits;
    for (auto& fn : listeners_) fn(bits_);
  }
  void on_change(std::function<void(uint32_t bits)> fn) { listeners_.push_back(std::move(fn)); }
  // Sets them without telling the listeners: a snapshot being loaded, where
  // every block restores its own view of its clock.
  void restore(uint32_t bits) { bits_ = bits; }

 private:
  uint32_t bits_;
  std::vector<std::function<void(uint32_t)>> listeners_;
};

class ClockGate {
 public:
  static constexpr int kNone = -1;
  // `bit`: the block's own enable (kNone: it runs on the master clock);
  // `bus_bit`: the enable of the bridge it is reached through (kNone: none).
  ClockGate(ClockEnables& enables, int bit, int bus_bit) : enables_(&enables), bit_(bit), bus_bit_(bus_bit) {}

  bool clocked() const { return bit_ == kNone || enables_->on(bit_); }
  bool reachable() const { return bus_bit_ == kNone || enables_->on(bus_bit_); }
  int bit() const { return bit_; }
  int bus_bit() const { return bus_bit_; }
  // Runs `fn` after every change of the enables (not only of this gate's).
  void on_change(std::function<void()> fn) const {
    enables_->on_change([fn = std::move(fn)](uint32_t) { fn(); });
  }

 private:
  ClockEnables* enables_;
  int bit_, bus_bit_;
};

}  // namespace sim
