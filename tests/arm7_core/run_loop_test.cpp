// The run loop against step(): straight-line code that crosses into a page
// with other wait states, branches within a page and across pages, failed
// and passed conditions. The loop steps along decoded entries and charges
// a branch's refill from what it knew at decode time; step() looks every
// instruction up afresh, so the two must agree on every count.
#include <gtest/gtest.h>

#include <vector>

#include "flat_machine.h"

namespace arm7_test {
namespace {

using arm7::StopReason;

constexpr uint32_t kStart = 0x1fe0, kEnd = 0x2018;

// RAM as FlatBus, but the page at 0x2000 is slower: word S = 2, N = 3.
struct TwoSpeedBus : FlatBus {
  arm7::Region region(uint32_t addr) override {
    arm7::Region r = FlatBus::region(addr);
    if (addr >= kRamSize) return r;
    const uint32_t lo = addr < 0x2000 ? 0 : addr < 0x3000 ? 0x2000 : 0x3000;
    const uint32_t hi = addr < 0x2000 ? 0x2000 : addr < 0x3000 ? 0x3000 : kRamSize;
    r.base = lo, r.size = hi - lo, r.host = ram.data() + lo;
    if (lo == 0x2000) r.cycles[0][2] = 3, r.cycles[1][2] = 2;
    return r;
  }
};

struct TwoSpeedMachine {
  TwoSpeedBus bus;
  arm7::Core core;
  explicit TwoSpeedMachine(arm7::Client* client = nullptr) : core(bus, client) {
    const uint32_t code[] = {
        0xe3a00000,  // 1fe0: mov r0, #0
        0xe3a01005,  // 1fe4: mov r1, #5
        0xe2800001,  // 1fe8: loop: add r0, r0, #1
        0xe3500003,  // 1fec: cmp r0, #3
        0x02822001,  // 1ff0: addeq r2, r2, #1
        0x12833001,  // 1ff4: addne r3, r3, #1
        0xe5850000,  // 1ff8: str r0, [r5]
        0xe1a00000,  // 1ffc: nop (the fast page's last word)
        0xe2511001,  // 2000: subs r1, r1, #1 (the slow page's first word)
        0x1afffff7,  // 2004: bne loop (into the other page)
        0xeb000000,  // 2008: bl sub (within the page)
        0xea000001,  // 200c: b end
        0xe2866007,  // 2010: sub: add r6, r6, #7
        0xe1a0f00e,  // 2014: mov pc, lr
        0xe1a00000,  // 2018: end: nop
    };
    bus.set_words(kStart, code);
    core.set_cpsr(kSvcArm);
    core.set_reg(15, kStart);
    core.set_reg(5, 0x8000);
  }
  void expect_same(const TwoSpeedMachine& o) const {
    EXPECT_EQ(core.cycles(), o.core.cycles());
    EXPECT_EQ(core.instructions(), o.core.instructions());
    for (int r = 0; r < 16; ++r) EXPECT_EQ(core.reg(r), o.core.reg(r)) << "r" << r;
    EXPECT_EQ(core.cpsr(), o.core.cpsr());
  }
};

// Fast page 1S = 1N = 1; slow page 1S = 2, 1N = 3; the data page 1.
// Loop turn: add, cmp, addeq/addne, nop 1 each, str 1N + 1N = 2, subs 2,
// bne taken 2 + the fast page's N + S = 4 (not taken: 2). Then bl 2 + 3 + 2,
// add 2, mov pc 2 + 3 + 2, b 2 + 3 + 2.
constexpr uint64_t kCycles = 2 + 4 * 13 + 11 + 7 + 2 + 7 + 7;
constexpr uint64_t kInstructions = 2 + 5 * 8 + 4;

TEST(RunLoop, CrossesPagesAndChargesEachPagesRefill) {
  TwoSpeedMachine m;
  m.core.add_breakpoint(kEnd);
  EXPECT_EQ(m.core.run(~0ull), StopReason::Breakpoint);
  EXPECT_EQ(m.core.reg(15), kEnd);
  EXPECT_EQ(m.core.cycles(), kCycles);
  EXPECT_EQ(m.core.instructions(), kInstructions);
  EXPECT_EQ(m.core.reg(0), 5u);
  EXPECT_EQ(m.core.reg(2), 1u);  // the condition passed once
  EXPECT_EQ(m.core.reg(3), 4u);
  EXPECT_EQ(m.core.reg(6), 7u);
  EXPECT_EQ(m.core.reg(14), 0x200cu);
  EXPECT_EQ(m.bus.word(0x8000), 5u);

  TwoSpeedMachine stepped;
  while (stepped.core.reg(15) != kEnd) stepped.core.step();
  stepped.expect_same(m);
}

// A run() to one cycle further executes exactly one instruction: the loop
// enters and leaves at every entry, the page's last one included.
TEST(RunLoop, OneCycleTargetsMatchSteps) {
  TwoSpeedMachine run, stepped;
  for (uint64_t i = 0; i < kInstructions; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.core.run(run.core.cycles() + 1), StopReason::CycleLimit);
    EXPECT_EQ(stepped.core.step(), StopReason::CycleLimit);
    run.expect_same(stepped);
  }
  EXPECT_EQ(run.core.reg(15), kEnd);
}

// A client that moves the target on at each arrival, through `targets`,
// and records the cycles of each arrival.
struct TargetMover : arm7::Client {
  const arm7::Core* core = nullptr;
  std::vector<uint64_t> targets, arrivals;
  size_t next = 0;
  bool on_target(uint64_t& target) override {
    arrivals.push_back(core->cycles());
    if (next == targets.size()) return false;
    target = targets[next++];
    return true;
  }
};

// One run() whose client moves the target on executes as one run() to
// each target in turn (a target already reached included), and ends as
// the last one would.
TEST(RunLoop, TargetsMovedOnByTheClientMatchRunsToEach) {
  const std::vector<uint64_t> targets = {5, 17, 17, 30, 31, 60, 1000};
  TwoSpeedMachine separate;
  std::vector<uint64_t> arrivals;
  for (uint64_t t : targets) {
    separate.core.run(t);
    arrivals.push_back(separate.core.cycles());
  }
  TargetMover mover;
  TwoSpeedMachine moved(&mover);
  mover.core = &moved.core;
  mover.targets.assign(targets.begin() + 1, targets.end());
  EXPECT_EQ(moved.core.run(targets[0]), StopReason::CycleLimit);
  EXPECT_EQ(mover.arrivals, arrivals);
  moved.expect_same(separate);
}

// Only run() passes a breakpoint at the PC: where the client moves the
// target on, one there stops before its instruction.
TEST(RunLoop, ABreakpointWhereTheTargetMovesOnStops) {
  TargetMover mover;
  TwoSpeedMachine moved(&mover);
  mover.core = &moved.core;
  mover.targets = {1000};
  moved.core.add_breakpoint(0x1fec);  // first reached after 3 cycles (mov, mov, add)
  EXPECT_EQ(moved.core.run(3), StopReason::Breakpoint);
  EXPECT_EQ(mover.arrivals, std::vector<uint64_t>{3});
  EXPECT_EQ(moved.core.reg(15), 0x1fecu);
  EXPECT_EQ(moved.core.instructions(), 3u);
}

// Code written after it ran, at the page's last word and at a branch:
// the loop runs the new instructions.
TEST(RunLoop, RewrittenEntriesAtThePageEdgeAndABranch) {
  TwoSpeedMachine m;
  m.core.add_breakpoint(kEnd);
  ASSERT_EQ(m.core.run(~0ull), StopReason::Breakpoint);
  ASSERT_TRUE(m.core.poke(0x1ffc, 4, 0xe2877001));  // add r7, r7, #1
  ASSERT_TRUE(m.core.poke(0x200c, 4, 0xeb000001));  // bl end
  m.core.set_reg(15, kStart);
  EXPECT_EQ(m.core.run(~0ull), StopReason::Breakpoint);
  EXPECT_EQ(m.core.reg(7), 5u);
  EXPECT_EQ(m.core.reg(6), 14u);
  EXPECT_EQ(m.core.reg(14), 0x2010u);
}

}  // namespace
}  // namespace arm7_test
