#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/scheduler.h"

namespace {

TEST(Scheduler, FiresInTimeOrderAndRearmsFromTheScheduledTime) {
  sim::Scheduler s;
  std::vector<std::pair<char, sim::Picos>> fired;
  sim::Scheduler::Slot a = 0, b = 0;
  a = s.add_slot("a", [&] {
    fired.push_back({'a', s.fire_time()});
    s.arm(a, s.fire_time() + 100);
  });
  b = s.add_slot("b", [&] { fired.push_back({'b', s.fire_time()}); });
  s.arm(a, 100);
  s.arm(b, 150);
  s.advance_to(330);  // late: every due event fires, in order, none drifts
  s.run_due();
  std::vector<std::pair<char, sim::Picos>> expect = {{'a', 100}, {'b', 150}, {'a', 200}, {'a', 300}};
  EXPECT_EQ(fired, expect);
  EXPECT_EQ(s.next_due(), 400u);
  s.disarm(a);
  EXPECT_EQ(s.next_due(), sim::kNever);
}

TEST(Scheduler, RearmingTheEarliestEventLaterMovesNextDue) {
  sim::Scheduler s;
  int fired = 0;
  auto a = s.add_slot("a", [&] { ++fired; });
  auto b = s.add_slot("b", [&] { ++fired; });
  s.arm(a, 100);
  s.arm(b, 300);
  s.arm(a, 500);  // postponed: b is now the earliest
  EXPECT_EQ(s.next_due(), 300u);
  s.advance_to(200);
  s.run_due();
  EXPECT_EQ(fired, 0);
  s.advance_to(600);
  s.run_due();
  EXPECT_EQ(fired, 2);
}

// The plain definition of the order: every slot keeps its time; the earliest
// fires first, the lowest slot among those due at the same time.
class LinearScheduler {
 public:
  int add_slot(std::string, std::function<void()> fn) {
    fire_.push_back(std::move(fn));
    at_.push_back(sim::kNever);
    return static_cast<int>(at_.size() - 1);
  }
  void arm(int s, sim::Picos t) { at_[s] = t; }
  void disarm(int s) { at_[s] = sim::kNever; }
  bool armed(int s) const { return at_[s] != sim::kNever; }
  sim::Picos next_due() const { return at_[earliest()]; }
  void advance_to(sim::Picos t) { now_ = std::max(now_, t); }
  sim::Picos fire_time() const { return fire_time_; }
  void run_due() {
    for (int s = earliest(); at_[s] <= now_; s = earliest()) {
      fire_time_ = at_[s];
      at_[s] = sim::kNever;
      fire_[s]();
    }
  }

 private:
  int earliest() const {
    int e = 0;
    for (int s = 1; s < static_cast<int>(at_.size()); ++s)
      if (at_[s] < at_[e]) e = s;
    return e;
  }
  std::vector<std::function<void()>> fire_;
  std::vector<sim::Picos> at_;
  sim::Picos now_ = 0, fire_time_ = 0;
};

// A random mix of arming (many at the same time), re-arming, disarming and
// events that arm or disarm others while they fire, some for their own time:
// the log of what fired when, and next_due() after every step.
template <class S>
std::vector<uint64_t> random_run(S& s, uint32_t seed) {
  constexpr int kSlots = 7;
  uint32_t x = seed;
  auto rnd = [&x](uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  std::vector<uint64_t> log;
  std::vector<int> fired(kSlots, 0);
  sim::Picos now = 0;
  for (int i = 0; i < kSlots; ++i)
    s.add_slot("s" + std::to_string(i), [&, i] {
      log.push_back(uint64_t(i) << 48 | s.fire_time());
      int other = (i + 1 + fired[i]) % kSlots;
      switch (++fired[i] % 4) {
        case 0: s.arm(i, s.fire_time() + 10); break;       // periodic
        case 1: s.arm(other, s.fire_time()); break;        // another, same time
        case 2: s.disarm(other); break;
        default: s.arm(other, s.fire_time() + rnd(3)); break;
      }
    });
  for (int step = 0; step < 4000; ++step) {
    int slot = static_cast<int>(rnd(kSlots));
    switch (rnd(5)) {
      case 0:
      case 1: s.arm(slot, now + rnd(4) * 5); break;
      case 2: s.disarm(slot); break;
      default:
        now += rnd(12);
        s.advance_to(now);
        s.run_due();
    }
    log.push_back(s.next_due());
  }
  return log;
}

TEST(Scheduler, FiresInTheOrderOfTheLinearDefinition) {
  for (uint32_t seed : {1u, 7u, 1234u, 99991u}) {
    sim::Scheduler fast;
    LinearScheduler plain;
    EXPECT_EQ(random_run(fast, seed), random_run(plain, seed)) << "seed " << seed;
  }
}

TEST(Scheduler, SameTimeFiresInSlotOrderWhateverTheArmingOrder) {
  sim::Scheduler s;
  std::string order;
  std::vector<sim::Scheduler::Slot> slot(4);
  for (int i = 0; i < 4; ++i) slot[i] = s.add_slot(std::string(1, 'a' + i), [&, i] { order += char('a' + i); });
  for (int i : {3, 1, 0, 2}) s.arm(slot[i], 50);
  s.arm(slot[0], 60);  // re-armed later: last
  s.arm(slot[0], 50);  // and back
  s.disarm(slot[2]);
  s.advance_to(50);
  s.run_due();
  EXPECT_EQ(order, "abd");
  EXPECT_EQ(s.next_due(), sim::kNever);
}

TEST(Scheduler, ClockConversionsAreExact) {
  EXPECT_EQ(sim::period_of(64000000), 15625u);
  EXPECT_EQ(sim::period_of(8000000), 125000u);
  EXPECT_EQ(sim::cycles_in(sim::seconds(1), 15625), 15625u);
  EXPECT_EQ(sim::time_of_cycles(15625, 15625), sim::seconds(1));
}

}  // namespace

namespace {

// The multiply-and-shift division must equal the division for every divisor
// a clock period can be, at and around multiples of it and at the 2^32 seam.
TEST(FixedDivisor, EqualsTheDivision) {
  const uint64_t divisors[] = {1, 2, 3, 7, 15625, 15152, 16667, 125000, 31250, (1ull << 31) - 1, 1ull << 31,
                               (1ull << 32) - 1, 1ull << 32, (1ull << 32) + 5, sim::kPicosPerSecond, ~0ull};
  uint64_t state = 12345;
  auto next = [&] {  // xorshift: reproducible dividends of every size
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (uint64_t d : divisors) {
    sim::FixedDivisor f(d);
    std::vector<uint64_t> xs = {0, 1, d - 1, d, d + 1, (1ull << 32) - 1, 1ull << 32, (1ull << 32) + 1, ~0ull};
    for (uint64_t k : {2ull, 3ull, 1000ull, 65535ull, 274877ull, 4294967295ull})
      if (d <= ~0ull / k)
        for (uint64_t x : {k * d - 1, k * d, k * d + 1}) xs.push_back(x);
    for (int i = 0; i < 20000; ++i) xs.push_back(next() >> (next() % 64));
    for (uint64_t x : xs) ASSERT_EQ(f.divide(x), x / d) << x << " / " << d;
  }
}

}  // namespace
