// Interrupt controller registers, without a CPU.
#include <gtest/gtest.h>

#include "chip/intc.h"
#include "core/state_io.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

enum : uint32_t { kIntcon = 0x00, kIntpnd = 0x04, kIntmod = 0x08, kIntmsk = 0x0c, kIspr = 0x20, kIspc = 0x24, kFispc = 0x3c };

struct Lines {
  bool irq = false, fiq = false;
};

TEST(InterruptController, ResetStateMasksEverything) {
  Lines l;
  sim::InterruptController ic([&](bool i, bool f) { l = {i, f}; });
  EXPECT_EQ(ic.read(kIntcon, 4), 0x7u);
  EXPECT_EQ(ic.read(kIntmsk, 4), 0x07ffffffu);
  ic.request(13);
  EXPECT_EQ(ic.read(kIntpnd, 4), 1u << 13);
  EXPECT_FALSE(l.irq);
}

TEST(InterruptController, IrqLineFollowsMaskIntconAndClear) {
  Lines l;
  sim::InterruptController ic([&](bool i, bool f) { l = {i, f}; });
  ic.write(kIntcon, 1, 4);  // vectored, IRQ on, FIQ off
  ic.write(kIntmsk, ~((1u << 24) | (1u << 26)) & 0x07ffffff, 4);
  ic.request(24);
  EXPECT_TRUE(l.irq);
  EXPECT_EQ(ic.acknowledge_irq(), 24);
  EXPECT_EQ(ic.read(kIspr, 4), 1u << 24);
  ic.write(kIspc, 1u << 24, 4);
  EXPECT_FALSE(l.irq);
  EXPECT_EQ(ic.read(kIspr, 4), 0u);
  EXPECT_EQ(ic.read(kIntpnd, 4), 0u);
}

TEST(InterruptController, HighestBitWinsTheAcknowledge) {
  sim::InterruptController ic(nullptr);
  ic.write(kIntcon, 1, 4);
  ic.write(kIntmsk, 0, 4);
  ic.request(0);   // ADC, lowest
  ic.request(13);  // timer 0
  ic.request(25);  // EINT0, highest
  EXPECT_EQ(ic.acknowledge_irq(), 25);
  ic.write(kIspc, 1u << 25, 4);
  EXPECT_EQ(ic.acknowledge_irq(), 13);
}

TEST(InterruptController, FiqSourcesUseFiqLineAndFIspc) {
  Lines l;
  sim::InterruptController ic([&](bool i, bool f) { l = {i, f}; });
  ic.write(kIntcon, 0, 4);  // FIQ enabled at the controller
  ic.write(kIntmod, 1u << 17, 4);
  ic.write(kIntmsk, 0, 4);
  ic.request(17);
  EXPECT_TRUE(l.fiq);
  EXPECT_FALSE(l.irq);
  ic.write(kIspc, 1u << 17, 4);  // I_ISPC does not clear FIQ sources
  EXPECT_TRUE(l.fiq);
  ic.write(kFispc, 1u << 17, 4);
  EXPECT_FALSE(l.fiq);
}

}  // namespace

namespace {

enum : uint32_t { kIpslv = 0x10, kIpmst = 0x14, kIcslv = 0x18, kIcmst = 0x1c, kFispr = 0x38 };

// The chip's register table: reset value, what a write of all ones (and of
// a second pattern) reads back as.
struct RegisterCase {
  const char* name;
  uint32_t offset, reset, write, reads_after;
};

void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }

class IntcRegisters : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(IntcRegisters, ResetValueAndWriteMask) {
  const RegisterCase& c = GetParam();
  std::vector<std::string> log;
  sim::InterruptController ic(nullptr);
  ic.set_log([&](const std::string& l) { log.push_back(l); });
  EXPECT_EQ(ic.read(c.offset, 4), c.reset) << std::hex << c.name;
  ic.write(c.offset, c.write, 4);
  EXPECT_EQ(ic.read(c.offset, 4), c.reads_after) << std::hex << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IntcRegisters,
    ::testing::Values(RegisterCase{"INTCON", kIntcon, 0x7, 0xffffffff, 0x7},
                      RegisterCase{"INTPND_read_only", kIntpnd, 0, 0xffffffff, 0},
                      RegisterCase{"INTMOD", kIntmod, 0, 0xffffffff, 0x03ffffff},
                      RegisterCase{"INTMSK", kIntmsk, 0x07ffffff, 0xffffffff, 0x07ffffff},
                      RegisterCase{"I_PSLV", kIpslv, 0x1b1b1b1b, 0xe4e41b1b, 0xe4e41b1b},
                      RegisterCase{"I_PMST", kIpmst, 0x1f1b, 0xffff1fe4, 0x1fe4},
                      RegisterCase{"I_CSLV_read_only", kIcslv, 0x1b1b1b1b, 0, 0x1b1b1b1b},
                      RegisterCase{"I_CMST_read_only", kIcmst, 0x1b, 0, 0x1b},
                      RegisterCase{"I_ISPR_read_only", kIspr, 0, 0xffffffff, 0},
                      RegisterCase{"F_ISPR_read_only", kFispr, 0, 0xffffffff, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Priority: which source each acknowledge serves, for a priority setting and
// a set of pending sources (all re-requested after each service).
struct PriorityCase {
  const char* name;
  uint32_t pslv, pmst;
  std::vector<int> pending;
  std::vector<int> served;  // in order
};

void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }

class IntcPriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(IntcPriority, ServiceOrder) {
  const PriorityCase& c = GetParam();
  sim::InterruptController ic(nullptr);
  ic.write(kIntcon, 1, 4);
  ic.write(kIntmsk, 0, 4);
  ic.write(kIpslv, c.pslv, 4);
  ic.write(kIpmst, c.pmst, 4);
  for (int b : c.pending) ic.request(b);
  for (size_t i = 0; i < c.served.size(); ++i) {
    SCOPED_TRACE(i);
    int bit = ic.acknowledge_irq();
    EXPECT_EQ(bit, c.served[i]);
    if (bit >= 0) ic.write(kIspc, 1u << bit, 4);
  }
  EXPECT_EQ(ic.acknowledge_irq(), -1);
}

constexpr uint32_t kFixed = 0x1f00;  // M and FxA..FxD: every unit fixed

INSTANTIATE_TEST_SUITE_P(
    Table, IntcPriority,
    ::testing::Values(
        // After reset: EINT0 first, ADC last, the fixed sources after sGA..sGD.
        PriorityCase{"reset_order", 0x1b1b1b1b, 0x1f1b, {0, 1, 13, 20, 21, 25, 9, 10}, {25, 21, 20, 13, 10, 9, 1, 0}},
        // mGC's four timers ranked in reverse: timer 3 first.
        PriorityCase{"slave_ranks", 0x1b1be41b, kFixed | 0x1b, {13, 12, 11, 10}, {10, 11, 12, 13}},
        // mGC ranked first, 0 beats 3 in a slave unit even after a reorder.
        PriorityCase{"fixed_sources_stay_last", 0x1b1be41b, kFixed | 0x1b, {8, 9, 13}, {13, 9, 8}},
        // The master ranks mGD first, mGA last; RTC and ADC stay below all.
        PriorityCase{"master_ranks", 0x1b1b1b1b, kFixed | 0xe4, {25, 19, 7, 0}, {7, 19, 25, 0}},
        // Equal ranks everywhere (a programming error the chip leaves
        // undefined): the earlier unit, and in a unit the earlier slot.
        PriorityCase{"equal_ranks", 0, kFixed, {7, 18, 24, 25}, {25, 24, 18, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

// Any fixed priority setting, any pending set: the acknowledge serves the
// source the documented order puts first (worked out here the long way:
// units by master rank, then in the unit its four programmable sources by
// slave rank, then its two fixed ones; ties by position; RTC, ADC last).
TEST(InterruptController, AcknowledgeServesTheFirstPendingSourceOfTheOrder) {
  std::mt19937 rng(12);
  for (int round = 0; round < 2000; ++round) {
    // About half the sources pending, or two.
    const uint32_t pending = round % 2 ? (1u << (rng() % 26)) | (1u << (rng() % 26)) : rng() & 0x3ffffff;
    const uint32_t pslv = rng(), master = rng() & 0xff;
    std::vector<int> order;
    std::vector<int> units = {0, 1, 2, 3};
    std::stable_sort(units.begin(), units.end(),
                     [&](int a, int b) { return ((master >> (6 - 2 * a)) & 3) < ((master >> (6 - 2 * b)) & 3); });
    for (int unit : units) {
      std::vector<int> slots = {0, 1, 2, 3};
      auto rank = [&](int slot) { return (pslv >> (8 * (3 - unit) + 6 - 2 * slot)) & 3; };
      std::stable_sort(slots.begin(), slots.end(), [&](int a, int b) { return rank(a) < rank(b); });
      slots.push_back(4);
      slots.push_back(5);
      for (int slot : slots) order.push_back(25 - 6 * unit - slot);
    }
    order.push_back(1);
    order.push_back(0);
    int expected = -1;
    for (int bit : order)
      if ((pending >> bit) & 1) {
        expected = bit;
        break;
      }
    sim::InterruptController ic(nullptr);
    ic.write(kIntcon, 1, 4);
    ic.write(kIntmsk, 0, 4);
    ic.write(kIpslv, pslv, 4);
    ic.write(kIpmst, kFixed | master, 4);
    for (int bit = 0; bit < 26; ++bit)
      if ((pending >> bit) & 1) ic.request(bit);
    ASSERT_EQ(ic.acknowledge_irq(), expected) << std::hex << "I_PSLV " << pslv << " master " << master << " pending " << pending;
  }
}

TEST(InterruptController, RotatingSlaveServesTheOtherSourceNext) {
  sim::InterruptController ic(nullptr);
  ic.write(kIntcon, 1, 4);
  ic.write(kIntmsk, 0, 4);
  ic.write(kIpmst, 0x171b, 4);  // FxA 0: mGA rotates
  std::vector<int> served;
  for (int i = 0; i < 4; ++i) {
    ic.request(25);
    ic.request(24);
    int bit = ic.acknowledge_irq();
    served.push_back(bit);
    ic.write(kIspc, 1u << bit, 4);
    ic.write(kIspc, 3u << 24, 4);  // drop the other request too
  }
  EXPECT_EQ(served, (std::vector<int>{25, 24, 25, 24}));
  // After EINT1 (sGB) was served last: sGA 2, sGB 3, sGC 0, sGD 1.
  EXPECT_EQ(ic.read(kIcslv, 4), 0xb11b1b1bu);
  EXPECT_EQ(ic.read(kIpslv, 4), 0x1b1b1b1bu) << "the programmed ranks stay";
  ic.write(kIpslv, 0x1b1b1b1b, 4);
  EXPECT_EQ(ic.read(kIcslv, 4), 0x1b1b1b1bu) << "a write reloads the current ranks";
}

TEST(InterruptController, RotatingMasterServesTheOtherUnitNext) {
  sim::InterruptController ic(nullptr);
  ic.write(kIntcon, 1, 4);
  ic.write(kIntmsk, 0, 4);
  ic.write(kIpmst, 0x0f1b, 4);  // M 0: the master rotates
  ic.request(25);
  ic.request(19);
  EXPECT_EQ(ic.acknowledge_irq(), 25);
  EXPECT_EQ(ic.read(kIcmst, 4), 0xc6u) << "mGA to the lowest rank";
  ic.write(kIspc, 1u << 25, 4);
  ic.request(25);
  EXPECT_EQ(ic.acknowledge_irq(), 19);
}

// The ranks in force come back with a snapshot, rotated ones included: a
// copy loaded from it serves in the same order as the original goes on to.
TEST(InterruptController, LoadedStateServesInTheSameOrder) {
  auto serve_all = [](sim::InterruptController& ic) {
    std::vector<int> served;
    for (int round = 0; round < 3; ++round) {
      for (int b : {25, 24, 23, 22, 13, 12, 11, 10}) ic.request(b);
      for (int bit; (bit = ic.acknowledge_irq()) >= 0;) {
        served.push_back(bit);
        ic.write(kIspc, 1u << bit, 4);
      }
    }
    return served;
  };
  sim::InterruptController a(nullptr);
  a.write(kIntcon, 1, 4);
  a.write(kIntmsk, 0, 4);
  a.write(kIpslv, 0x1b1be41b, 4);  // mGC ranked in reverse
  a.write(kIpmst, 0x02e4, 4);      // mGA and mGB rotate, the master rotates; mGD first
  a.request(24);
  ASSERT_EQ(a.acknowledge_irq(), 24);  // mGA rotates: EINT1 to its lowest rank
  a.write(kIspc, 1u << 24, 4);
  std::vector<uint8_t> snap;
  sim::StateIo saver = sim::StateIo::saver(snap);
  a.serialize(saver);
  sim::InterruptController b(nullptr);
  sim::StateIo loader = sim::StateIo::loader(snap.data(), snap.size());
  b.serialize(loader);
  EXPECT_EQ(b.read(kIcslv, 4), a.read(kIcslv, 4));
  std::vector<int> from_a = serve_all(a), from_b = serve_all(b);
  EXPECT_EQ(from_b, from_a);
  EXPECT_EQ(from_a.size(), 24u);
}

TEST(InterruptController, ReservedOffsetsAndConflictingRanksAreReportedOnce) {
  std::vector<std::string> log;
  sim::InterruptController ic(nullptr);
  ic.set_log([&](const std::string& l) { log.push_back(l); });
  ic.write(0x28, 0x1234, 4);
  ic.write(0x28, 0x1234, 4);
  ic.write(0x30, 0x55, 4);
  EXPECT_EQ(ic.read(0x28, 4), 0u);
  ASSERT_GE(log.size(), 2u);
  EXPECT_NE(log[0].find("0x1234"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("0x28"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("0x30"), std::string::npos) << log[1];
  size_t before = log.size();
  ic.write(kIpslv, 0x1b1b1b00, 4);  // mGD: every source rank 0
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_NE(log.back().find("mGD"), std::string::npos) << log.back();
  ic.write(kIpslv, 0x1b1b1b00, 4);
  EXPECT_EQ(log.size(), before + 1);
}

TEST(InterruptController, FiqPendingShowsInFIspr) {
  sim::InterruptController ic(nullptr);
  ic.write(kIntmod, 1u << 13, 4);
  ic.request(13);
  ic.request(12);
  EXPECT_EQ(ic.read(kFispr, 4), 1u << 13);
}

// What a write to INTMSK does must follow from the registers the model names
// for it (fast-forward relies on it to keep a pass that masks and unmasks a
// source): two controllers alike in those and in INTMSK, and different in
// everything else (priorities, the source in service, whatever is not
// named), answer the same writes with the same lines.
TEST(InterruptController, IntmskWritesFollowFromTheNamedRegistersAlone) {
  std::span<const uint32_t> named = sim::InterruptController(nullptr).plain_register_inputs(kIntmsk);
  ASSERT_FALSE(named.empty());
  auto is_named = [&](uint32_t reg) { return std::find(named.begin(), named.end(), reg) != named.end(); };
  std::mt19937 rng(12);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<std::pair<bool, bool>> heard[2];
    sim::InterruptController a([&](bool i, bool f) { heard[0].push_back({i, f}); });
    sim::InterruptController b([&](bool i, bool f) { heard[1].push_back({i, f}); });
    // A register (or the pending sources, or the one in service) the same
    // in both if named, else chosen for each.
    auto set = [&](uint32_t reg, const auto& apply) {
      uint32_t v = rng();
      apply(a, v);
      apply(b, is_named(reg) ? v : uint32_t(rng()));
    };
    set(kIpslv, [](auto& ic, uint32_t v) { ic.write(kIpslv, v, 4); });
    set(kIpmst, [](auto& ic, uint32_t v) { ic.write(kIpmst, v, 4); });
    set(kIntmod, [](auto& ic, uint32_t v) { ic.write(kIntmod, v & (v >> 5), 4); });  // a few FIQ sources
    set(kIntcon, [](auto& ic, uint32_t v) { ic.write(kIntcon, v & 7, 4); });
    set(kIntpnd, [](auto& ic, uint32_t v) {
      for (int bit = 0; bit < sim::kIntSources; ++bit)
        if ((v >> bit) & (v >> 7) & 1) ic.request(bit);
    });
    set(kIspr, [](auto& ic, uint32_t v) {
      ic.write(kIntmsk, v & 0x03ffffff, 4);
      ic.acknowledge_irq();
    });
    uint32_t mask = rng() & 0x07ffffff;
    a.write(kIntmsk, mask, 4);
    b.write(kIntmsk, mask, 4);
    ASSERT_EQ(a.irq_line(), b.irq_line());
    ASSERT_EQ(a.fiq_line(), b.fiq_line());
    heard[0].clear(), heard[1].clear();
    for (int w = 0; w < 8; ++w) {
      unsigned size = 1u << (rng() % 3);
      uint32_t offset = kIntmsk + (rng() % (4 / size)) * size, v = rng();
      a.write(offset, v, size);
      b.write(offset, v, size);
    }
    EXPECT_EQ(heard[0], heard[1]);
    EXPECT_EQ(a.mask(), b.mask());
  }
}

}  // namespace
