#include <gtest/gtest.h>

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

TEST(Scheduler, ClockConversionsAreExact) {
  EXPECT_EQ(sim::period_of(64000000), 15625u);
  EXPECT_EQ(sim::period_of(8000000), 125000u);
  EXPECT_EQ(sim::cycles_in(sim::seconds(1), 15625), 15625u);
  EXPECT_EQ(sim::time_of_cycles(15625, 15625), sim::seconds(1));
}

}  // namespace
