// The condition flags inside a run: set by one instruction, read by the
// next ones within a chain, and seen in the CPSR wherever it is read (MRS,
// an exception's SPSR, the client's callbacks, cpsr() and the State after
// the run), including a client's edit of them in the middle of a run.
#include <gtest/gtest.h>

#include "flat_machine.h"

namespace arm7_test {
namespace {

using arm7::StopReason;

constexpr uint32_t kFlags = 0xf0000000u;

// The conditions EQ..LE as the ARM ARM defines them, for flags nzcv (bits 3-0).
bool passes(unsigned cond, unsigned nzcv) {
  const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
  const bool pass[14] = {z, !z, c, !c, n, !n, v, !v, c && !z, !c || z, n == v, n != v, !z && n == v, z || n != v};
  return pass[cond];
}

// mov r1, #0; then per condition c: mov r1, r1, lsl #1; orr<c> r1, r1, #1;
// then mrs r0, cpsr and swi: the SWI handler at 0x08 reads its SPSR into
// r3 and stops at a breakpoint. `first` comes before all of it.
std::vector<uint32_t> condition_probe(uint32_t first) {
  std::vector<uint32_t> code = {first, 0xe3a01000};
  for (uint32_t cond = 0; cond < 14; ++cond) {
    code.push_back(0xe1a01081);
    code.push_back(cond << 28 | 0x03811001);
  }
  code.push_back(0xe10f0000);  // mrs r0, cpsr
  code.push_back(0xef000000);  // swi 0
  return code;
}

// Every combination of the flags, arriving from outside the run (set_cpsr)
// or written inside it by MSR, passes the conditions it should, and leaves
// with MRS, the SWI's SPSR, cpsr() and the State holding the same flags.
TEST(Flags, EveryCombinationThroughConditionsMrsAndExceptionEntry) {
  for (bool by_msr : {false, true}) {
    for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
      SCOPED_TRACE(testing::Message() << (by_msr ? "msr" : "set_cpsr") << " nzcv " << nzcv);
      Machine m;
      const uint32_t flags = nzcv << 28;
      const std::vector<uint32_t> code = condition_probe(by_msr ? 0xe128f002 : 0xe1a00000);  // msr cpsr_f, r2 / nop
      m.bus.set_words(kCode, code);
      m.bus.set_words(0x08, std::vector<uint32_t>{0xe14f3000, 0xeafffffe});  // mrs r3, spsr; b .
      m.core.invalidate(0, kRamSize);
      m.start(kSvcArm | (by_msr ? ~flags & kFlags : flags), {{2, flags}});
      m.core.add_breakpoint(0x0c);
      ASSERT_EQ(m.core.run(~0ull), StopReason::Breakpoint);
      uint32_t expect = 0;
      for (unsigned cond = 0; cond < 14; ++cond) expect = expect << 1 | passes(cond, nzcv);
      EXPECT_EQ(m.core.reg(1), expect);
      EXPECT_EQ(m.core.reg(0) & kFlags, flags) << "MRS";
      EXPECT_EQ(m.core.reg(3) & kFlags, flags) << "the SPSR read by MRS";
      EXPECT_EQ(m.core.spsr() & kFlags, flags);
      EXPECT_EQ(m.core.cpsr() & kFlags, flags) << "the exception entry keeps them";
      EXPECT_EQ(m.core.state().cpsr & kFlags, flags);
      EXPECT_EQ(m.core.cpsr() & 0x1f, arm7::kSvc);
    }
  }
}

// A store to the register page raises the IRQ line, as a device would.
struct RaisingBus : FlatBus {
  arm7::Core* core = nullptr;
  bool write(uint32_t addr, unsigned size, uint32_t value, unsigned flags, unsigned& cyc) override {
    core->set_irq_line(true);
    return FlatBus::write(addr, size, value, flags, cyc);
  }
};

// An exception entered right after the instruction that set the flags, in
// the same run (SWI next, or an IRQ raised by the store after it): its SPSR
// holds them, with a client asked first or none.
TEST(Flags, ExceptionEntrySavesTheFlagsSetJustBefore) {
  struct Setter {
    const char* name;
    uint32_t instr;
    Regs regs;
    uint32_t flags;
  };
  const Setter cases[] = {
      {"cmp r0, r0", 0xe1500000, {}, arm7::kFlagZ | arm7::kFlagC},
      {"cmn r0, r1: overflow", 0xe1700001, {{0, 0x7fffffff}, {1, 1}}, arm7::kFlagN | arm7::kFlagV},
      {"tst r0, #0x80000000: C from the rotation", 0xe3100102, {{0, 0x80000000}}, arm7::kFlagN | arm7::kFlagC},
      {"adcs r0, r0, r0: carry in and out", 0xe0b00000, {{0, 0x80000000}}, arm7::kFlagC | arm7::kFlagV},
      {"umulls r0, r1, r2, r3", 0xe0910392, {{2, 0}, {3, 5}}, arm7::kFlagZ},
  };
  for (bool irq : {false, true}) {
    for (bool with_client : {true, false}) {
      for (const Setter& k : cases) {
        SCOPED_TRACE(testing::Message() << k.name << (irq ? ", IRQ" : ", SWI") << (with_client ? "" : ", no client"));
        RaisingBus bus;
        Recorder client;
        arm7::Core core{bus, with_client ? &client : nullptr};
        bus.core = &core;
        if (irq)  // msr cpsr_c, #0x13 (I clear); the setter; str r5, [r4]; nop
          bus.set_words(kCode, std::vector<uint32_t>{0xe321f013, k.instr, 0xe5845000, 0xe1a00000});
        else  // the setter; swi 0
          bus.set_words(kCode, std::vector<uint32_t>{k.instr, 0xef000000});
        const uint32_t vector = irq ? 0x18 : 0x08;
        bus.set_words(vector, std::vector<uint32_t>{0xe14f3000, 0xeafffffe});  // mrs r3, spsr; b .
        core.set_cpsr(kSvcArm | (k.instr == 0xe0b00000 ? arm7::kFlagC : 0));
        core.set_reg(15, kCode);
        core.set_reg(4, kIoBase);
        for (auto [n, v] : k.regs) core.set_reg(n, v);
        core.add_breakpoint(vector + 4);
        ASSERT_EQ(core.run(~0ull), StopReason::Breakpoint);
        EXPECT_EQ(core.reg(14), irq ? kCode + 12 + 4 : kCode + 8);
        EXPECT_EQ(core.reg(3) & kFlags, k.flags);
        EXPECT_EQ(core.spsr() & kFlags, k.flags);
        EXPECT_EQ(core.cpsr() & kFlags, k.flags);
        EXPECT_EQ(core.cpsr() & 0x1f, irq ? arm7::kIrq : arm7::kSvc);
      }
    }
  }
}

// A code hook sees in the State the flags the chain set just before it, and
// an edit of them there is what the next conditional instructions test.
struct FlagHook : arm7::Client {
  arm7::Core* core = nullptr;
  std::vector<uint32_t> seen;
  void on_code_hook(uint32_t) override {
    arm7::State& s = core->state();
    seen.push_back(s.cpsr & kFlags);
    seen.push_back(core->cpsr() & kFlags);
    s.cpsr = (s.cpsr & ~kFlags) | arm7::kFlagN;  // Z and C cleared, N set
  }
};

TEST(Flags, ACodeHookSeesAndEditsTheFlagsInTheState) {
  FlatBus bus;
  FlagHook client;
  arm7::Core core{bus, &client};
  client.core = &core;
  bus.set_words(kCode, std::vector<uint32_t>{
                           0xe1500000,  // cmp r0, r0: Z and C
                           0x03a01001,  // moveq r1, #1 (hooked)
                           0x13a02001,  // movne r2, #1
                           0x43a03001,  // movmi r3, #1
                           0xeafffffe,  // b .
                       });
  core.set_cpsr(kSvcArm);
  core.set_reg(15, kCode);
  core.add_code_hook(kCode + 4);
  core.add_breakpoint(kCode + 16);
  ASSERT_EQ(core.run(~0ull), StopReason::Breakpoint);
  ASSERT_EQ(client.seen.size(), 2u);
  EXPECT_EQ(client.seen[0], arm7::kFlagZ | arm7::kFlagC);
  EXPECT_EQ(client.seen[1], arm7::kFlagZ | arm7::kFlagC);
  EXPECT_EQ(core.reg(1), 0u) << "the hook cleared Z";
  EXPECT_EQ(core.reg(2), 1u);
  EXPECT_EQ(core.reg(3), 1u) << "the hook set N";
  EXPECT_EQ(core.cpsr() & kFlags, arm7::kFlagN);
}

// The owner's edit of the State between runs is what the next run tests.
TEST(Flags, AnEditOfTheStateBetweenRunsIsSeen) {
  Machine m;
  m.load_arm({0x03a01001, 0x13a02001, 0xeafffffe});  // moveq r1, #1; movne r2, #1; b .
  m.start(kSvcArm | arm7::kFlagZ);
  m.core.state().cpsr &= ~arm7::kFlagZ;
  m.core.add_breakpoint(kCode + 8);
  ASSERT_EQ(m.core.run(~0ull), StopReason::Breakpoint);
  EXPECT_EQ(m.core.reg(1), 0u);
  EXPECT_EQ(m.core.reg(2), 1u);
}

}  // namespace
}  // namespace arm7_test
