// Virtual time and the event scheduler shared by every model.
//
// Time is counted in picoseconds of virtual time (uint64: 213 days), advanced
// only by executed instructions (see Board's cost model). Models never read
// the wall clock: they arm an event slot for the virtual time at which
// something happens (a timer underflow, a FIFO drain, a conversion end) and
// compute counters from the current time when they are read.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class StateIo;

using Picos = uint64_t;
constexpr Picos kPicosPerSecond = 1'000'000'000'000ull;
constexpr Picos kNever = ~0ull;
constexpr Picos us(uint64_t n) { return n * 1'000'000ull; }
constexpr Picos ms(uint64_t n) { return n * 1'000'000'000ull; }
constexpr Picos seconds(uint64_t n) { return n * kPicosPerSecond; }

// Period of one cycle of a clock of `hz`, rounded to the nearest picosecond.
constexpr Picos period_of(uint64_t hz) { return (kPicosPerSecond + hz / 2) / hz; }

// Cycles of a clock of `hz` that fit in `t` picoseconds (exact, 128-bit;
// 64-bit while the product fits, as it does below a quarter second).
inline uint64_t cycles_in(Picos t, uint64_t hz) {
  uint64_t p;
  if (!__builtin_mul_overflow(t, hz, &p)) [[likely]] return p / kPicosPerSecond;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * hz / kPicosPerSecond);
}
// Time taken by `n` cycles of a clock of `hz` (rounded up).
inline Picos time_of_cycles(uint64_t n, uint64_t hz) {
  uint64_t p;
  if (!__builtin_mul_overflow(n, kPicosPerSecond, &p) && !__builtin_add_overflow(p, hz - 1, &p)) [[likely]]
    return p / hz;
  return static_cast<Picos>((static_cast<unsigned __int128>(n) * kPicosPerSecond + hz - 1) / hz);
}

// Division by a divisor that stays the same for long (a clock period): the
// high half of a multiply instead of a divide instruction. With m =
// ceil(2^64 / d), m d - 2^64 < d <= 2^32, so x m / 2^64 rounds down to x / d
// for every x below 2^32 (Granlund and Montgomery); other dividends and
// divisors take the division.
class FixedDivisor {
 public:
  explicit FixedDivisor(uint64_t d = 1)
      : d_(d), m_(d > 1 ? ~0ull / d + 1 : 0), limit_(d > 1 && d <= (1ull << 32) ? 1ull << 32 : 0) {}
  uint64_t divide(uint64_t x) const {
    if (x < limit_) [[likely]]
      return static_cast<uint64_t>((static_cast<unsigned __int128>(x) * m_) >> 64);
    return x / d_;
  }
  uint64_t divisor() const { return d_; }

 private:
  uint64_t d_, m_, limit_;
};

class Scheduler {
 public:
  using Slot = int;
  Scheduler();

  // A model registers each kind of event once and then arms or disarms it.
  Slot add_slot(std::string name, std::function<void()> fire);
  // Inline for the usual case, a slot not armed (periodic models re-arm
  // from their own event, which has just disarmed it).
  void arm(Slot slot, Picos at) {
    if (at_[slot] != kNever || at == kNever) [[unlikely]] return rearm(slot, at);
    at_[slot] = at;
    enqueue(slot, at);
    if (at < next_) next_ = at;  // the new back (ties: the same time)
  }
  void disarm(Slot slot);
  bool armed(Slot slot) const { return at_[slot] != kNever; }
  Picos due_time(Slot slot) const { return at_[slot]; }
  const std::string& name(Slot slot) const { return slots_[slot].name; }

  Picos now() const { return now_; }
  // Earliest armed event, kNever if none.
  Picos next_due() const { return next_; }

  // Advances the clock. Never moves backwards.
  void advance_to(Picos t) {
    if (t > now_) now_ = t;
  }
  // Fires every event due at or before now(), earliest first (ties in slot
  // order). While an event fires, fire_time() is its scheduled time, so a
  // periodic model re-arms from it without drift.
  void run_due();
  Picos fire_time() const { return fire_time_; }
  bool in_event() const { return in_event_; }

  // Snapshots: the clock and each slot's due time, by slot name (the slots
  // and their actions are the models' own, made again by a fresh board). A
  // load fails if an event pending in the snapshot has no slot here.
  void serialize(StateIo& io);

 private:
  struct Entry {
    std::string name;
    std::function<void()> fire;
  };
  // An armed slot in the queue.
  struct Pending {
    Picos at;
    Slot slot;
    // Fires first: the earlier time, and at the same time the lower slot.
    constexpr bool before(const Pending& o) const { return at < o.at || (at == o.at && slot < o.slot); }
  };
  void unqueue(Slot slot);
  // Inserts in order: every entry that fires before the new one moves one
  // place towards the back (the sentinel fires before nothing).
  void enqueue(Slot slot, Picos at) {
    Pending p{at, slot};
    Pending* q = queue_.data();
    size_t i = queued_++;
    for (; q[i - 1].before(p); --i) q[i] = q[i - 1];
    q[i] = p;
  }
  [[gnu::noinline]] void rearm(Slot slot, Picos at);
  void rebuild_queue();
  std::vector<Entry> slots_;
  std::vector<Picos> at_;  // each slot's due time, kNever if disarmed
  // The armed slots, the one that fires next at the back, after a sentinel
  // that never fires: a model arms two or three events at a time, so a
  // sorted array beats a heap and keeps the order of events due at the same
  // time exact.
  static constexpr Pending kSentinel{kNever, -1};
  std::vector<Pending> queue_;  // sized for every slot; queued_ in use
  size_t queued_ = 1;
  Picos now_ = 0;
  Picos next_ = kNever;  // queue_.back().at
  Picos fire_time_ = 0;
  bool in_event_ = false;
};

}  // namespace sim
