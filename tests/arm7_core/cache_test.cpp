// The decoded-instruction cache stays coherent with memory; breakpoints,
// watchpoints and code hooks stop and report where they should.
#include <gtest/gtest.h>

#include "flat_machine.h"

namespace arm7_test {
namespace {

using arm7::StopReason;

constexpr uint32_t kMovR0_1 = 0xe3a00001, kMovR0_2 = 0xe3a00002, kNop = 0xe1a00000;

TEST(DecodeCache, StoreOverCachedCodeRunsTheNewInstruction) {
  Machine m;
  // loop: mov r0, #1 ; str r2, [r1] (overwrites the mov) ; b loop
  m.load_arm({kMovR0_1, 0xe5812000, 0xeafffffc});
  m.start(kSvcArm, {{1, kCode}, {2, kMovR0_2}});
  m.steps(3);  // the first turn: decoded and cached
  EXPECT_EQ(m.core.reg(0), 1u);
  m.core.step();
  EXPECT_EQ(m.core.reg(0), 2u);
}

TEST(DecodeCache, ThumbCodeOverwrittenByAByteStore) {
  Machine m;
  m.load_thumb({0x2001, 0x700a, 0xe7fc});  // movs r0, #1 ; strb r2, [r1] ; b back
  m.start(kSvcThumb, {{1, kCode}, {2, 0x05}});
  m.steps(3);
  m.core.step();
  EXPECT_EQ(m.core.reg(0), 5u);  // now movs r0, #5
}

// A loop that rewrites its own first instruction each turn and stores data
// into the same page, under run(): the decoded word is dropped by every
// store kind, the data word (never decoded) costs nothing to drop, and a
// word decoded again after an owner's write is dropped again.
struct SelfWriting {
  const char* name;
  uint32_t store;  // writes r2 over the word at [r1]
  uint32_t r2;     // what makes "mov r0, #1" read "mov r0, #5"
};

TEST(DecodeCache, StoresInAChainDropTheWordsDecodedInTheirPage) {
  const SelfWriting cases[] = {
      {"str", 0xe5812000, 0xe3a00005},    // str r2, [r1]
      {"strh", 0xe1c120b0, 0x0005},       // strh r2, [r1]
      {"strb", 0xe5c12000, 0x05},         // strb r2, [r1]
      {"stmia", 0xe8810004, 0xe3a00005},  // stmia r1, {r2}
  };
  for (const SelfWriting& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.load_arm({kMovR0_1,     // 1000: mov r0, #1
                0xe0833000,   // 1004: add r3, r3, r0
                c.store,      // 1008: the store over 1000
                0xe5812100,   // 100c: str r2, [r1, #0x100] (data in the code's page)
                0xe2544001,   // 1010: subs r4, r4, #1
                0x1afffff9,   // 1014: bne 1000
                0xeafffffe});  // 1018: b .
    m.core.add_breakpoint(0x1018);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      ASSERT_TRUE(m.core.poke(kCode, 4, kMovR0_1));  // the owner's write: decoded afresh next time
      m.start(kSvcArm, {{1, kCode}, {2, c.r2}, {3, 0}, {4, 3}});
      ASSERT_EQ(m.core.run(~0ull), StopReason::Breakpoint);
      EXPECT_EQ(m.core.reg(3), 1u + 5 + 5);
    }
  }
}

// A two-register STM (its own handler) over two decoded words, on the
// second turn of a loop: both run as rewritten.
TEST(DecodeCache, AStoreMultipleOverDecodedWordsDropsBoth) {
  Machine m;
  m.load_arm({0xe2544001,    // 1000: subs r4, r4, #1
              0x0881000c,    // 1004: stmeqia r1, {r2, r3} (over 100c, 1010)
              0xe1a00000,    // 1008: nop
              0xe3a00001,    // 100c: mov r0, #1 -> mov r0, #5
              0xe3a06001,    // 1010: mov r6, #1 -> mov r6, #7
              0xe0877000,    // 1014: add r7, r7, r0
              0xe0877006,    // 1018: add r7, r7, r6
              0xe3540000,    // 101c: cmp r4, #0
              0x1afffff6,    // 1020: bne 1000
              0xeafffffe});  // 1024: b .
  m.core.add_breakpoint(0x1024);
  m.start(kSvcArm, {{1, 0x100c}, {2, 0xe3a00005}, {3, 0xe3a06007}, {4, 2}, {7, 0}});
  ASSERT_EQ(m.core.run(~0ull), StopReason::Breakpoint);
  EXPECT_EQ(m.core.reg(7), 1u + 1 + 5 + 7);
}

TEST(DecodeCache, OwnerWritesAreSeenAfterInvalidate) {
  Machine m;
  m.load_arm({kMovR0_1, 0xeafffffd});
  m.start(kSvcArm);
  m.steps(2);
  m.bus.set_word(kCode, kMovR0_2);
  m.core.invalidate(kCode, 4);
  m.core.step();
  EXPECT_EQ(m.core.reg(0), 2u);
}

TEST(DecodeCache, PokeInvalidates) {
  Machine m;
  m.load_arm({kMovR0_1, 0xeafffffd});
  m.start(kSvcArm);
  m.steps(2);
  ASSERT_TRUE(m.core.poke(kCode, 4, kMovR0_2));
  m.core.step();
  EXPECT_EQ(m.core.reg(0), 2u);
  uint32_t v;
  ASSERT_TRUE(m.core.peek(kCode, 4, v));
  EXPECT_EQ(v, kMovR0_2);
  EXPECT_FALSE(m.core.peek(0x300000, 4, v));
}

TEST(Breakpoints, StopBeforeAndContinueThrough) {
  Machine m;
  m.load_arm({0xe2800001, 0xe2800001, 0xe2800001, 0xeafffffb});  // add r0, #1 x3; b back
  m.start(kSvcArm);
  m.core.add_breakpoint(kCode + 4);
  EXPECT_EQ(m.core.run(1000), StopReason::Breakpoint);
  EXPECT_EQ(m.core.reg(15), kCode + 4);
  EXPECT_EQ(m.core.reg(0), 1u);
  EXPECT_EQ(m.core.instructions(), 1u);
  EXPECT_EQ(m.core.run(1000), StopReason::Breakpoint);  // once round the loop
  EXPECT_EQ(m.core.reg(0), 4u);
  m.core.remove_breakpoint(kCode + 4);
  EXPECT_EQ(m.core.run(1000), StopReason::CycleLimit);
}

// Only a breakpoint at the PC where run() starts is passed: an interrupt
// pending then enters its vector, and a breakpoint there stops the run
// before the vector's instruction, with or without one at the start.
TEST(Breakpoints, OnTheVectorOfAnInterruptPendingAtTheStart) {
  for (bool at_start : {false, true}) {
    SCOPED_TRACE(at_start ? "breakpoint at the start too" : "breakpoint on the vector only");
    Machine m;
    m.load_arm({kNop, kNop});
    m.load_arm({kNop, kNop}, 0x18);
    m.start(arm7::kSvc | arm7::kFlagF);  // IRQ enabled
    m.core.add_breakpoint(0x18);
    m.core.add_breakpoint(kCode + 4);
    if (at_start) m.core.add_breakpoint(kCode);
    m.core.set_irq_line(true);
    EXPECT_EQ(m.core.run(1000), StopReason::Breakpoint);
    EXPECT_EQ(m.core.reg(15), 0x18u);
    EXPECT_EQ(m.core.instructions(), 0u);
    EXPECT_EQ(m.core.cpsr() & 0x1f, uint32_t(arm7::kIrq));
  }
}

TEST(Watchpoints, StopAfterTheAccessingInstruction) {
  Machine m;
  m.load_arm({0xe5912000, kNop, 0xe5810004, kNop});  // ldr r2, [r1]; nop; str r0, [r1, #4]; nop
  m.start(kSvcArm, {{0, 0x66}, {1, 0x2000}});
  m.core.add_watchpoint(0x2004, 4, arm7::WatchKind::Write);
  EXPECT_EQ(m.core.run(1000), StopReason::Watchpoint);
  EXPECT_EQ(m.core.reg(15), kCode + 12);
  EXPECT_EQ(m.bus.word(0x2004), 0x66u);
  ASSERT_EQ(m.client.watched.size(), 1u);
  EXPECT_EQ(m.client.watched[0], std::make_pair(0x2004u, true));
  m.core.remove_watchpoint(0x2004, 4, arm7::WatchKind::Write);
  m.core.add_watchpoint(0x2000, 1, arm7::WatchKind::Read);
  m.start(kSvcArm, {}, kCode);
  EXPECT_EQ(m.core.run(1000), StopReason::Watchpoint);
  EXPECT_EQ(m.core.reg(15), kCode + 4);
}

struct StopInHook : Recorder {
  arm7::Core* core = nullptr;
  void on_code_hook(uint32_t pc) override {
    Recorder::on_code_hook(pc);
    core->request_stop();
  }
};

TEST(CodeHooks, ReportBeforeAndStopAfter) {
  FlatBus bus;
  StopInHook client;
  arm7::Core core(bus, &client);
  client.core = &core;
  bus.set_word(kCode, 0xe2800001);
  bus.set_word(kCode + 4, 0xeafffffd);
  core.set_reg(15, kCode);
  core.add_code_hook(kCode);
  EXPECT_EQ(core.run(1000), StopReason::Requested);
  EXPECT_EQ(client.hooks, std::vector<uint32_t>{kCode});
  EXPECT_EQ(core.reg(0), 1u);  // the hooked instruction ran
  EXPECT_EQ(core.reg(15), kCode + 4);
}

TEST(SlowPath, RegisterPagesGoThroughTheBus) {
  Machine m;
  m.bus.io[1] = 0xcafef00d;
  m.load_arm({0xe5910004, 0xe5c10009, 0xe1d120b6});  // ldr r0, [r1, #4]; strb r0, [r1, #9]; ldrh r2, [r1, #6]
  m.start(kSvcArm, {{1, kIoBase}});
  m.steps(3);
  EXPECT_EQ(m.core.reg(0), 0xcafef00du);
  ASSERT_EQ(m.bus.io_writes.size(), 1u);
  EXPECT_EQ(m.bus.io_writes[0], std::make_pair(kIoBase + 9, 0x0du));
  EXPECT_EQ(m.core.reg(2), 0xcafeu);
}

TEST(SlowPath, CodeRunsFromARegisterPage) {
  Machine m;
  m.bus.io[0] = kMovR0_2;
  m.bus.io[1] = 0xe12fff11;  // bx r1
  m.start(kSvcArm, {{1, kCode}}, kIoBase);
  m.steps(2);
  EXPECT_EQ(m.core.reg(0), 2u);
  m.bus.io[0] = kMovR0_1;  // not cached: the bus answers every fetch
  m.start(kSvcArm, {{1, kCode}}, kIoBase);
  m.core.step();
  EXPECT_EQ(m.core.reg(0), 1u);
}

}  // namespace
}  // namespace arm7_test
