// The CPU's way to the registers: it calls the window's port straight, and
// loads a register kept in plain storage itself while no event is due. Each
// case runs the same program twice, once with the device's register in
// storage (the CPU may load it) and once answered by read() (every access
// goes through the board's time keeping), and the two runs must agree on
// every value read, the cycles and the time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory_map.h"
#include "machine/board.h"

namespace {

using sim::Picos;

constexpr uint32_t kCode = sim::kSramBase, kBuffer = sim::kSramBase + 0x1000;
constexpr uint32_t kChipDev = 0x01d60000;  // a chip page without a model
constexpr uint32_t kBankDev = 0x08000000;  // bank 4: a board device page of its own

// Offset 0: scratch; offset 4: a counter an event steps; both plain (read
// from storage and written by the CPU itself when `direct`). Offset 8: a
// write arms the event `value` ns on.
class StepDevice : public sim::MmioDevice {
 public:
  StepDevice(sim::Board& board, bool direct, uint32_t start = 0) : board_(board), direct_(direct) {
    regs[1] = start;
    slot_ = board.scheduler().add_slot("step " + std::to_string(start), [this] {
      ++regs[1];
      if (period) board_.scheduler().arm(slot_, board_.scheduler().fire_time() + period);
    });
  }
  const char* name() const override { return "step device"; }
  uint32_t read(uint32_t offset, unsigned size) override {
    ++reads;
    return sim::narrow_read(offset < 8 ? regs[offset / 4] : 0, offset, size);
  }
  void write(uint32_t offset, uint32_t v, unsigned size) override {
    if (offset < 8) regs[offset / 4] = sim::merge_write(regs[offset / 4], offset, v, size);
    if (offset == 8) arm_in(Picos(v) * 1000);
  }
  bool stable_between_events(uint32_t offset) const override { return offset < 8; }
  bool plain_register(uint32_t offset) const override { return offset < 8; }
  const uint32_t* read_storage(uint32_t offset) const override {
    return direct_ && offset < 8 ? &regs[offset / 4] : nullptr;
  }
  DirectWrite direct_write(uint32_t offset) const override {
    if (!direct_ || offset >= 8) return nullptr;
    return [](void* dev, uint32_t addr, unsigned size, uint32_t v) {
      auto& d = static_cast<StepDevice&>(*static_cast<sim::MmioDevice*>(dev));
      uint32_t& r = d.regs[(addr >> 2) & 1];
      r = sim::merge_write(r, addr, v, size);
      ++d.direct_writes;
    };
  }
  void arm_in(Picos d) { board_.scheduler().arm(slot_, board_.now() + d); }

  uint32_t regs[2] = {};
  Picos period = 0;  // re-armed this long after each firing; 0: once
  int reads = 0, direct_writes = 0;

 private:
  sim::Board& board_;
  bool direct_;
  sim::Scheduler::Slot slot_;
};

// r0 = device, r1 = buffer, r2 = count, r3 = delay (ns) written to r0 + 8
// first: the buffer gets one read of the counter per loop. From kBump on,
// each loop reads both registers with one LDM (the counter second), adds 16
// to the counter and writes both back with one STM, and keeps the sum.
const uint32_t kProgram[] = {
    0xe5803008,  // str   r3, [r0, #8]
    0xe5903004,  // ldr   r3, [r0, #4]
    0xe4813004,  // str   r3, [r1], #4
    0xe2522001,  // subs  r2, r2, #1
    0x1afffffb,  // bne   the ldr
    0xe12fff1e,  // bx    lr
    // kBump:
    0xe5803008,  // str   r3, [r0, #8]
    0xe8900018,  // ldmia r0, {r3, r4}
    0xe2844010,  // add   r4, r4, #16
    0xe1a03004,  // mov   r3, r4
    0xe8800018,  // stmia r0, {r3, r4}
    0xe4814004,  // str   r4, [r1], #4
    0xe2522001,  // subs  r2, r2, #1
    0x1afffff8,  // bne   the ldmia
    0xe12fff1e,  // bx    lr
};
constexpr uint32_t kLoopStore = kCode + 8, kBump = kCode + 24;
constexpr uint32_t kCounter = 4;  // the counter's offset

struct Outcome {
  std::vector<uint32_t> seen;
  uint64_t cycles = 0;
  Picos now = 0;
  int device_reads = 0, direct_writes = 0;
};

struct Case {
  const char* what;
  uint32_t addr;
  Picos period;    // the event's period (0: once)
  uint32_t delay;  // ns from the program's first write to the event
  bool hook;       // a code hook arms the event at the 40th loop instead
  bool bump;       // the loop from kBump: the CPU writes the register too
};

Outcome run(const Case& c, bool direct) {
  sim::Board board;
  StepDevice dev(board, direct);
  dev.period = c.period;
  board.attach(c.addr, 0x1000, &dev);
  for (size_t i = 0; i < std::size(kProgram); ++i) board.write32(kCode + 4 * uint32_t(i), kProgram[i]);
  int loops = 0;
  if (c.hook)
    board.add_watch(kLoopStore, [&](uint32_t) {
      if (++loops == 40) dev.arm_in(sim::us(1) / 3);
    });
  constexpr uint32_t kReads = 300;
  auto r = board.call(c.bump ? kBump : kCode, {c.addr, kBuffer, kReads, c.hook ? 1000000u : c.delay});
  EXPECT_TRUE(r.has_value()) << c.what;
  Outcome out;
  for (uint32_t i = 0; i < kReads; ++i) out.seen.push_back(board.read32(kBuffer + 4 * i));
  out.cycles = board.cycles();
  out.now = board.now();
  out.device_reads = dev.reads;
  out.direct_writes = dev.direct_writes;
  return out;
}

TEST(RegisterPath, StorageReadsSeeEveryEventAsTheDeviceWould) {
  const Case cases[] = {
      {"periodic event, chip page", kChipDev, sim::us(1), 500, false, false},
      {"periodic event, bank page (slow wait states)", kBankDev, sim::us(20) + 7, 500, false, false},
      {"event armed by a register write", kChipDev, 0, 2000, false, false},
      {"event armed by a code hook", kChipDev, 0, 0, true, false},
      {"periodic event inside an LDM and an STM", kChipDev, sim::us(1) + 3, 100, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome direct = run(c, true), called = run(c, false);
    EXPECT_EQ(direct.seen, called.seen);
    EXPECT_EQ(direct.cycles, called.cycles);
    EXPECT_EQ(direct.now, called.now);
    // The case means something: the value moved during the loop, the CPU
    // loaded it itself, the other run asked every time.
    EXPECT_GT(called.seen.back(), called.seen.front());
    EXPECT_EQ(direct.device_reads, 0);
    EXPECT_EQ(called.device_reads, c.bump ? 600 : 300);
    EXPECT_EQ(called.direct_writes, 0);
    if (c.bump) EXPECT_GT(direct.direct_writes, 0);
  }
}

// Byte and halfword loads of a register, plain and sign-extended, each
// lane: loaded from storage they give what the device's read() gives.
TEST(RegisterPath, NarrowReadsFromStoragePickTheLanes) {
  const uint32_t program[] = {
      0xe5d03004, 0xe4813004,  // ldrb  r3, [r0, #4]; str r3, [r1], #4
      0xe5d03005, 0xe4813004,  // ldrb  r3, [r0, #5]
      0xe5d03006, 0xe4813004,  // ldrb  r3, [r0, #6]
      0xe5d03007, 0xe4813004,  // ldrb  r3, [r0, #7]
      0xe1d030b4, 0xe4813004,  // ldrh  r3, [r0, #4]
      0xe1d030b6, 0xe4813004,  // ldrh  r3, [r0, #6]
      0xe1d030f6, 0xe4813004,  // ldrsh r3, [r0, #6]
      0xe1d030d7, 0xe4813004,  // ldrsb r3, [r0, #7]
      0xe5903004, 0xe4813004,  // ldr   r3, [r0, #4]
      0xe12fff1e,              // bx    lr
  };
  const std::vector<uint32_t> expected = {0x5d,       0x6c,       0x7b,       0x8a,      0x6c5d,
                                          0x8a7b,     0xffff8a7b, 0xffffff8a, 0x8a7b6c5d};
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "loaded from storage" : "read() answers");
    sim::Board board;
    StepDevice dev(board, direct, 0x8a7b6c5d);
    board.attach(kChipDev, 0x1000, &dev);
    for (size_t i = 0; i < std::size(program); ++i) board.write32(kCode + 4 * uint32_t(i), program[i]);
    ASSERT_TRUE(board.call(kCode, {kChipDev, kBuffer}).has_value());
    std::vector<uint32_t> seen;
    for (size_t i = 0; i < expected.size(); ++i) seen.push_back(board.read32(kBuffer + 4 * uint32_t(i)));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(dev.reads, direct ? 0 : int(expected.size()));
  }
}

// The read loop without its first write.
TEST(RegisterPath, ADeviceAttachedOverAnotherAnswersTheNextRead) {
  sim::Board board;
  StepDevice a(board, true, 0x1111), b(board, true, 0x2222);
  board.attach(kChipDev, 0x1000, &a);
  for (size_t i = 0; i < std::size(kProgram); ++i) board.write32(kCode + 4 * uint32_t(i), kProgram[i]);
  ASSERT_TRUE(board.call(kCode + 4, {kChipDev, kBuffer, 1}).has_value());
  EXPECT_EQ(board.read32(kBuffer), 0x1111u);
  board.attach(kChipDev, 0x1000, &b);
  ASSERT_TRUE(board.call(kCode + 4, {kChipDev, kBuffer, 1}).has_value());
  EXPECT_EQ(board.read32(kBuffer), 0x2222u);
}

TEST(RegisterPath, AWatchpointSetAfterTheCpuReadTheRegisterStillStops) {
  sim::Board board;
  StepDevice dev(board, true, 0x33);
  board.attach(kChipDev, 0x1000, &dev);
  for (size_t i = 0; i < std::size(kProgram); ++i) board.write32(kCode + 4 * uint32_t(i), kProgram[i]);
  ASSERT_TRUE(board.call(kCode + 4, {kChipDev, kBuffer, 1}).has_value());
  board.add_watchpoint(kChipDev + kCounter, 4, sim::WatchKind::Read);
  EXPECT_FALSE(board.call(kCode + 4, {kChipDev, kBuffer, 1}).has_value());
  EXPECT_EQ(board.watch_hit().addr, kChipDev + kCounter);
  EXPECT_FALSE(board.watch_hit().write);
}

}  // namespace
