// The loop analysis of fast-forward on hand-assembled loops (ARM encodings
// from GNU as): which blocks qualify, their stores and exits.
#include <gtest/gtest.h>

#include <vector>

#include "loop_analysis.h"

namespace {

struct BlockCase {
  const char* what;
  std::vector<uint32_t> words;
  bool pure;
};

TEST(CountdownBlock, RecognisesTheTwoDelayFormsOnly) {
  using K = sim::Countdown;
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    K::Kind kind;
  };
  const Case cases[] = {
      {"subs r0, r0, #1; bne self", {0xe2500001, 0x1afffffd}, K::Register},
      {"volatile counter at [sp, #4] (sw_delay's loop)",
       {0xe59d3004, 0xe2433001, 0xe58d3004, 0xe59d3004, 0xe3530000, 0x1afffff9}, K::Memory},
      {"sub without S: the flags never change", {0xe2400001, 0x1afffffd}, K::None},
      {"subs by 2", {0xe2500002, 0x1afffffd}, K::None},
      {"subs r0, r1, #1", {0xe2510001, 0x1afffffd}, K::None},
      {"beq instead of bne", {0xe2500001, 0x0afffffd}, K::None},
      {"counter stored elsewhere", {0xe59d3004, 0xe2433001, 0xe58d3008, 0xe59d3004, 0xe3530000, 0x1afffff9}, K::None},
      {"compared with 1", {0xe59d3004, 0xe2433001, 0xe58d3004, 0xe59d3004, 0xe3530001, 0x1afffff9}, K::None},
  };
  for (const Case& c : cases) {
    sim::Countdown d = sim::countdown_block(0x1000, c.words.data(), c.words.size());
    EXPECT_EQ(d.kind, c.kind) << c.what;
    if (c.kind == K::Memory) EXPECT_TRUE(d.counter == 3 && d.base == 13 && d.offset == 4) << c.what;
  }
}

TEST(PollLoopBlock, AcceptsOnlyLoopsWhoseIterationsDoNotDependOnEachOther) {
  const BlockCase cases[] = {
      {"FIFO wait: ldr; and; cmp; bhi self", {0xe590100c, 0xe20110f0, 0xe3510060, 0x8afffffb}, true},
      {"status wait: ldr; tst #2; beq self", {0xe5901010, 0xe3110002, 0x0afffffc}, true},
      {"flags from before the loop: ldr; bne self", {0xe5901000, 0x1afffffd}, true},
      {"carry made in the block, then adc", {0xe5901000, 0xe1b02081, 0xe2a13000, 0xe3530000, 0x0afffffa}, true},
      {"ldm without writeback, ldrh, orrs", {0xe8900006, 0xe1d030b4, 0xe1811002, 0xe1911003, 0x0afffffa}, true},
      {"tst of an unshifted register keeps C: bcs", {0xe5901000, 0xe1110001, 0x2afffffc}, true},
      {"b . (waits for an interrupt)", {0xeafffffe}, true},
      {"countdown: subs r0; bne", {0xe2500001, 0x1afffffd}, false},
      {"store in the loop", {0xe5901000, 0xe5821000, 0xe3510000, 0x0afffffb}, false},
      {"conditional write keeps the old value", {0xe5901000, 0xe3510000, 0x13a02001, 0x0afffffb}, false},
      {"load with writeback", {0xe5b01004, 0xe3510000, 0x0afffffc}, false},
      {"branch to another block", {0xe5901000, 0xe3510000, 0x0affffe8}, false},
      {"bl to itself", {0xe5901000, 0xe3510000, 0x0bfffffc}, false},
      {"adc of the previous iteration's carry", {0xe5901000, 0xe2a13000, 0xe3530000, 0x0afffffb}, false},
      {"swp", {0xe1001092, 0xe3510000, 0x0afffffc}, false},
      {"msr", {0xe321f013, 0xeafffffd}, false},
      {"load into pc", {0xe5901000, 0xe590f000, 0xeafffffc}, false},
      {"shift by register may keep the carry: bcs", {0xe5901000, 0xe1b02311, 0x2afffffc}, false},
  };
  for (const BlockCase& c : cases)
    EXPECT_EQ(sim::is_poll_loop_block(0x1000, c.words.data(), c.words.size()), c.pure) << c.what;
  // The branch must land on the block's own first instruction.
  std::vector<uint32_t> fifo = {0xe590100c, 0xe20110f0, 0xe3510060, 0x8afffffb};
  EXPECT_FALSE(sim::is_poll_loop_block(0x1000, fifo.data() + 1, 3));
}

TEST(PollLoopPass, StoresNeedBasesTheLoopDoesNotWrite) {
  // ldr r0, [r5]; cmp r0, #0; blne X (0xffc); str r1, [r5, #8]; b head
  const std::vector<uint32_t> loop = {0xe5950000, 0xe3500000, 0x1bfffffb, 0xe5851008, 0xeafffffa};
  sim::LoopInfo info = sim::analyse_loop(0x1000, loop.data(), loop.size());
  EXPECT_EQ(info.kind, sim::LoopInfo::Pass);
  ASSERT_EQ(info.stores.size(), 1u);
  EXPECT_EQ(info.stores[0].base, 5);
  EXPECT_EQ(info.stores[0].offset, 8);
  EXPECT_EQ(info.exits, std::vector<uint32_t>{0xffc}) << "the call leaves the loop";
  struct Case {
    const char* what;
    size_t at;
    uint32_t word;
  };
  const Case rejected[] = {
      {"the base written in the loop: ldr r5, [r5]", 0, 0xe5955000},
      {"a call always taken: bl", 2, 0xebfffffb},
      {"a store with writeback", 3, 0xe5a51008},
      {"closed by a branch elsewhere", 4, 0xeafffff0},
      {"closed by bl to the head", 4, 0xebfffffa},
  };
  for (const Case& c : rejected) {
    std::vector<uint32_t> w = loop;
    w[c.at] = c.word;
    EXPECT_EQ(sim::analyse_loop(0x1000, w.data(), w.size()).kind, sim::LoopInfo::None) << c.what;
  }
  // A conditional closing branch also leaves at its fall-through; a forward
  // branch inside the loop is no exit.
  std::vector<uint32_t> w = {0xe5950000, 0xe3500000, 0x0a000000, 0xe5851008, 0x1afffffa};
  info = sim::analyse_loop(0x1000, w.data(), w.size());
  EXPECT_EQ(info.kind, sim::LoopInfo::Pass);
  EXPECT_EQ(info.exits, std::vector<uint32_t>{0x1014});
}

}  // namespace

namespace {

// What a pass reads: the registers and flags it depends on at the head
// (inputs), those it always makes (outputs), and whether every word it loads
// is known from the registers (closed).
TEST(PollLoopPass, InputsOutputsAndLoadedWords) {
  using sim::PassLoad;
  constexpr uint32_t kNZCV = 0xf0000000u, kNZ = 0xc0000000u;
  constexpr uint32_t kCV = 3u << 28;  // tst keeps them; a condition reads every flag
  auto regs = [](std::initializer_list<int> rs) {
    uint32_t m = 0;
    for (int r : rs) m |= 1u << r;
    return m;
  };
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    uint32_t inputs, outputs;
    bool closed;
    std::vector<PassLoad> loads;
  };
  const Case cases[] = {
      {"FIFO wait: r1 and the flags are made in the pass",
       {0xe590100c, 0xe20110f0, 0xe3510060, 0x8afffffb}, regs({0}), regs({1}) | kNZCV, true, {{0, 12}}},
      {"a conditional write keeps the old value: movne r2",
       {0xe5901000, 0xe3510000, 0x13a02001, 0xe5852000, 0xeafffffa}, regs({0, 2, 5}), regs({1}) | kNZCV, true,
       {{0, 0}}},
      {"a forward branch may jump over the write: mov r3 after beq",
       {0xe5901000, 0xe3510000, 0x0a000000, 0xe3a03005, 0xe5853000, 0xeafffff9}, regs({0, 3, 5}),
       regs({1}) | kNZCV, true, {{0, 0}}},
      {"an inner loop: everything counts",
       {0xe5901000, 0xe2511001, 0x1afffffd, 0xe5902004, 0xe3520000, 0x0afffff9}, sim::kAllInputs, 0, true,
       {{0, 0}, {0, 4}}},
      {"tst #1 keeps C and V for bcs", {0xe5901000, 0xe3110001, 0x2afffffc}, regs({0}) | kCV, regs({1}) | kNZ, true,
       {{0, 0}}},
      {"a register offset", {0xe59f1008, 0xe7912000, 0xe3520000, 0x0afffffb}, regs({0}), regs({1, 2}) | kNZCV, false,
       {}},
      {"a base loaded in the pass", {0xe59f1008, 0xe5912000, 0xe3520000, 0x0afffffb}, 0, regs({1, 2}) | kNZCV, false,
       {}},
      {"swpb, ldrh, ldrsb: each word once",
       {0xe1450097, 0xe1d510b2, 0xe15620d3, 0xe1510002, 0xe1d510b2, 0x1afffff9}, regs({5, 6, 7}),
       regs({0, 1, 2}) | kNZCV, true, {{5, 2}, {6, -3}}},
      {"a PC-relative literal", {0xe59f1004, 0xe3510000, 0x0afffffc}, 0, regs({1}) | kNZCV, true, {{15, 0x100c}}},
  };
  for (const Case& c : cases) {
    sim::LoopInfo info = sim::analyse_loop(0x1000, c.words.data(), c.words.size());
    ASSERT_EQ(info.kind, sim::LoopInfo::Pass) << c.what;
    EXPECT_EQ(info.inputs, c.inputs) << c.what;
    EXPECT_EQ(info.outputs, c.outputs) << c.what;
    EXPECT_EQ(info.closed, c.closed) << c.what;
    EXPECT_EQ(info.loads, c.loads) << c.what;
  }
}

}  // namespace
