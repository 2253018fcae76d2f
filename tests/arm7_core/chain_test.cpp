// Instructions chained one into the next keep the cycle count in a host
// register and write it back only where something outside the core can
// look. These cases catch a count the bus or a client sees stale in the
// middle of a chain, an interrupt raised by a register write that the
// chain runs past, and a code hook's skipped time lost by the chain.
// Each runs the same code with run() (long chains) and with step() (one
// instruction per chain) and asks for the same view from outside.
#include <gtest/gtest.h>

#include "flat_machine.h"

namespace arm7_test {
namespace {

using arm7::StopReason;

constexpr uint32_t kRaise = kIoBase + 0x10;  // a write here raises the IRQ line
constexpr uint32_t kIrqVector = 0x18;

// What the bus sees at each register access.
struct Seen {
  uint32_t addr;
  bool write;
  uint64_t cycles, instructions;
  uint32_t pc;
  bool operator==(const Seen&) const = default;
};

struct WatchingBus : FlatBus {
  arm7::Core* core = nullptr;
  std::vector<Seen> seen;
  void note(uint32_t addr, bool write) {
    seen.push_back({addr, write, core->cycles(), core->instructions(), core->reg(15)});
  }
  bool read(uint32_t addr, unsigned size, unsigned flags, uint32_t& value, unsigned& cyc) override {
    note(addr, false);
    return FlatBus::read(addr, size, flags, value, cyc);
  }
  bool write(uint32_t addr, unsigned size, uint32_t value, unsigned flags, unsigned& cyc) override {
    note(addr, true);
    if (addr == kRaise) core->set_irq_line(true);
    return FlatBus::write(addr, size, value, flags, cyc);
  }
};

// Straight-line code, every transfer class on the register page, then the
// write that raises the line; IRQs enabled.
const uint32_t kProgram[] = {
    0xe3a00602,  // 1000: mov r0, #0x200000
    0xe2811001,  // 1004: add r1, r1, #1
    0xe5902000,  // 1008: ldr r2, [r0]
    0xe2811001,  // 100c: add r1, r1, #1
    0xe1d030b4,  // 1010: ldrh r3, [r0, #4]
    0xe2811001,  // 1014: add r1, r1, #1
    0xe1c010b8,  // 1018: strh r1, [r0, #8]
    0xe8900030,  // 101c: ldmia r0, {r4, r5}
    0xe8800006,  // 1020: stmia r0, {r1, r2}
    0xe1006091,  // 1024: swp r6, r1, [r0]
    0xe5801010,  // 1028: str r1, [r0, #0x10]: the line rises
    0xe2877001,  // 102c: add r7, r7, #1 (must not run before the IRQ)
    0xe2877001,  // 1030: add r7, r7, #1
    0xeafffffe,  // 1034: b .
};

struct IrqMachine {
  WatchingBus bus;
  arm7::Core core{bus};
  IrqMachine() {
    bus.core = &core;
    bus.set_words(kCode, kProgram);
    bus.set_word(kIrqVector, 0xeafffffe);  // b .
    bus.io_cycles = 2;
    core.add_breakpoint(kIrqVector);
    // A first pass decodes the code (a decoding entry writes the counts
    // back itself); the second runs on decoded entries.
    start();
    if (core.run(~0ull) != StopReason::Breakpoint) ADD_FAILURE() << "the first pass did not reach the vector";
    start();
  }
  void start() {
    core.set_irq_line(false);
    core.set_cpsr(arm7::kSvc | arm7::kFlagF);  // IRQ enabled
    core.set_reg(15, kCode);
    for (int r = 0; r < 15; ++r) core.set_reg(r, 0);
    bus.seen.clear();
  }
};

TEST(Chain, RegisterAccessesSeeCurrentCountsAndARaisedLineStopsTheChain) {
  IrqMachine run;
  const uint64_t began = run.core.cycles(), done = run.core.instructions();
  ASSERT_EQ(run.core.run(~0ull), StopReason::Breakpoint);
  EXPECT_EQ(run.core.reg(7), 0u) << "an instruction ran after the line rose";
  EXPECT_EQ(run.core.banked_reg(arm7::kIrq, 14), 0x102cu + 4);

  IrqMachine stepped;
  while (stepped.core.reg(15) != kIrqVector) ASSERT_EQ(stepped.core.step(), StopReason::CycleLimit);
  EXPECT_EQ(run.bus.seen, stepped.bus.seen);
  EXPECT_EQ(run.core.cycles(), stepped.core.cycles());
  EXPECT_EQ(run.core.instructions(), stepped.core.instructions());

  // The first access by hand: mov 1S, add 1S, then LDR's fetch (1S) is
  // charged before its data cycle reaches the bus; two instructions done.
  ASSERT_EQ(run.bus.seen.size(), 10u);  // ldr, ldrh, strh, ldm 2, stm 2, swp 2, the raise
  EXPECT_EQ(run.bus.seen[0], (Seen{kIoBase, false, began + 3, done + 2, 0x1008}));
  EXPECT_EQ(run.bus.seen.back().addr, kRaise);
  EXPECT_EQ(run.bus.seen.back().pc, 0x1028u);
}

// A code hook in the middle of a chain that accounts skipped time, as
// fast-forward does: the chain goes on from the hook's counts.
struct SkippingClient : arm7::Client {
  arm7::Core* core = nullptr;
  int hooks = 0;
  void on_code_hook(uint32_t) override {
    ++hooks;
    core->add_cycles(1000, 7);
  }
};

struct HookMachine {
  FlatBus bus;
  SkippingClient client;
  arm7::Core core{bus, &client};
  HookMachine() {
    client.core = &core;
    const uint32_t code[] = {
        0xe3a01003,  // 1000: mov r1, #3
        0xe2811001,  // 1004: loop: add r1, r1, #1 (hooked)
        0xe2511001,  // 1008: subs r1, r1, #1 ... twice
        0xe2511001,  // 100c: subs r1, r1, #1
        0x1afffffb,  // 1010: bne loop
        0xeafffffe,  // 1014: b .
    };
    bus.set_words(kCode, code);
    core.set_cpsr(kSvcArm);
    core.set_reg(15, kCode);
    core.add_code_hook(0x1004);
  }
};

TEST(Chain, ACodeHooksSkippedTimeIsKept) {
  HookMachine run, stepped;
  run.core.add_breakpoint(0x1014);
  ASSERT_EQ(run.core.run(~0ull), StopReason::Breakpoint);
  while (stepped.core.reg(15) != 0x1014) stepped.core.step();
  EXPECT_EQ(run.client.hooks, 3);
  EXPECT_EQ(stepped.client.hooks, 3);
  // mov, then three turns of add, subs, subs, bne (taken 3S + 1N = 3 here
  // twice, not taken 1 the last time), each hook adding 1000 cycles and 7
  // instructions.
  EXPECT_EQ(run.core.cycles(), 1 + 3 * 3 + 2 * 3 + 1 + 3 * 1000u);
  EXPECT_EQ(run.core.instructions(), 1 + 3 * 4 + 3 * 7u);
  EXPECT_EQ(stepped.core.cycles(), run.core.cycles());
  EXPECT_EQ(stepped.core.instructions(), run.core.instructions());
}

// A loop within one page: the chain takes its backward branch a bounded
// number of times, then hands the entry back to the run loop and goes on.
// Counts match step() wherever a run's target falls.
struct LoopMachine {
  FlatBus bus;
  arm7::Core core{bus};
  static constexpr uint32_t kTurns = 1000, kDone = 0x100c;
  LoopMachine() {
    const uint32_t code[] = {
        0xe3a01ffa,  // 1000: mov r1, #1000
        0xe2511001,  // 1004: loop: subs r1, r1, #1
        0x1afffffd,  // 1008: bne loop
        0xeafffffe,  // 100c: b .
    };
    bus.set_words(kCode, code);
    core.set_cpsr(kSvcArm);
    core.set_reg(15, kCode);
  }
};

TEST(Chain, ALoopWithinAPageKeepsItsCountsWhereverTheTargetFalls) {
  LoopMachine whole;
  whole.core.add_breakpoint(LoopMachine::kDone);
  ASSERT_EQ(whole.core.run(~0ull), StopReason::Breakpoint);
  // mov 1; each turn subs 1 and bne 3 taken (2S + 1N), 1 the last time.
  EXPECT_EQ(whole.core.cycles(), 1 + LoopMachine::kTurns * 4 - 2);
  EXPECT_EQ(whole.core.instructions(), 1 + LoopMachine::kTurns * 2);
  EXPECT_EQ(whole.core.reg(1), 0u);

  for (uint64_t target : {2u, 37u, 64u, 65u, 66u, 67u, 130u, 1999u, 3997u}) {
    SCOPED_TRACE(target);
    LoopMachine run, stepped;
    ASSERT_EQ(run.core.run(target), StopReason::CycleLimit);
    while (stepped.core.cycles() < target) stepped.core.step();
    EXPECT_EQ(run.core.cycles(), stepped.core.cycles());
    EXPECT_EQ(run.core.instructions(), stepped.core.instructions());
    EXPECT_EQ(run.core.reg(1), stepped.core.reg(1));
    EXPECT_EQ(run.core.reg(15), stepped.core.reg(15));
  }
}

}  // namespace
}  // namespace arm7_test
