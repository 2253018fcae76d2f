// The register window: what it keeps of each device's answers (stable,
// plain, read directly from storage) and what it does with them.
#include <gtest/gtest.h>

#include "core/mmio.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t kBase = 0x01c00000, kSize = 0x4000;

// Four registers at 0x0..0xc, then nothing: 0x0 is read from storage, 0x4 is
// stable, 0x8 plain, 0xc none of these (a read counts, as a FIFO would).
// Every word from 0x10 on answers "stable", so the window keeps five slots
// and the fifth must answer for all the rest of the page.
class FakeDevice : public sim::MmioDevice {
 public:
  const char* name() const override { return "fake"; }
  uint32_t read(uint32_t offset, unsigned size) override {
    reads.push_back(offset);
    return sim::narrow_read(0xa0000000u | offset, offset, size);
  }
  void write(uint32_t offset, uint32_t value, unsigned) override { writes.push_back({offset, value}); }
  bool stable_between_events(uint32_t offset) const override {
    uint32_t w = offset & ~3u;
    return w == 0x0 || w == 0x4 || w == 0x8 || w >= 0x10;
  }
  bool plain_register(uint32_t offset) const override { return (offset & ~3u) == 0x8; }
  const uint32_t* read_storage(uint32_t offset) const override { return (offset & ~3u) == 0 ? &stored : nullptr; }
  // 0x8 (plain) and 0xc (not) have writes the CPU may make itself.
  DirectWrite direct_write(uint32_t offset) const override {
    uint32_t w = offset & ~3u;
    if (w != 0x8 && w != 0xc) return nullptr;
    return [](void* dev, uint32_t addr, unsigned, uint32_t value) {
      static_cast<FakeDevice*>(static_cast<sim::MmioDevice*>(dev))->writes.push_back({addr, value});
    };
  }

  // The window's entries of the direct-read table handed to the device.
  void bind_direct_read(uint32_t offset, const uint32_t** entry) override { bound.push_back({offset, entry}); }

  uint32_t stored = 0x11223344;
  std::vector<std::pair<uint32_t, const uint32_t**>> bound;
  std::vector<uint32_t> reads;
  std::vector<std::pair<uint32_t, uint32_t>> writes;
};

struct Fixture {
  std::vector<std::string> log;
  sim::UnmodelledRegisters fallback{[this](const std::string& l) { log.push_back(l); }};
  sim::MmioWindow window{kBase, kSize, &fallback};
  bool unstable = false;
  Fixture() { window.set_unstable_flag(&unstable); }
  // Whether the access set the flag.
  template <class F>
  bool sets_flag(F access) {
    unstable = false;
    access();
    return unstable;
  }
};

TEST(MmioWindow, StableAndPlainAnswersDecideTheUnstableFlag) {
  Fixture f;
  FakeDevice dev;
  f.window.attach(kBase + 0x1000, 0x1000, &dev);
  struct Case {
    uint32_t offset;
    bool read_sets, write_sets;
  };
  const Case cases[] = {
      {0x0, false, true}, {0x4, false, true}, {0x8, false, false}, {0xc, true, true},
      {0x10, false, true}, {0xffc, false, true},  // past the last distinct word
      {0xe, true, true},                          // a halfword of 0xc
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    unsigned size = (c.offset & 3) ? 2 : 4;
    EXPECT_EQ(f.sets_flag([&] { f.window.read(0x1000 + c.offset, size); }), c.read_sets);
    EXPECT_EQ(f.sets_flag([&] { f.window.write(0x1000 + c.offset, 1, size); }), c.write_sets);
  }
  // A set flag stays set: only its owner clears it.
  f.unstable = true;
  f.window.read(0x1004, 4);
  EXPECT_TRUE(f.unstable);
  // A page without a device: plain storage, never stable.
  EXPECT_TRUE(f.sets_flag([&] { f.window.read(0x2000, 4); }));
  EXPECT_TRUE(f.sets_flag([&] { f.window.write(0x2000, 5, 4); }));
  EXPECT_EQ(f.window.read(0x2000, 4), 5u);
}

TEST(MmioWindow, StorageIsReadLiveWithoutCallingTheDevice) {
  Fixture f;
  FakeDevice dev;
  f.window.attach(kBase + 0x1000, 0x1000, &dev);
  EXPECT_EQ(f.window.read(0x1000, 4), 0x11223344u);
  dev.stored = 0xcafef00d;  // the model changed it: the next read sees it
  EXPECT_EQ(f.window.read(0x1000, 4), 0xcafef00du);
  EXPECT_EQ(f.window.read(0x1002, 2), 0xcafeu);
  EXPECT_EQ(f.window.read(0x1001, 1), 0xf0u);
  EXPECT_TRUE(dev.reads.empty());
  // The other registers go to the device, with offsets from its base.
  EXPECT_EQ(f.window.read(0x1004, 4), 0xa0000004u);
  EXPECT_EQ(f.window.read(0x100d, 1), 0x00u);
  EXPECT_EQ(dev.reads, (std::vector<uint32_t>{0x4, 0xd}));
  // Writes always reach the device, storage or not.
  f.window.write(0x1000, 7, 4);
  ASSERT_EQ(dev.writes.size(), 1u);
  EXPECT_EQ(dev.writes[0], (std::pair<uint32_t, uint32_t>{0x0, 7}));
}

TEST(MmioWindow, AnswersFollowTheDeviceBaseAndTheLastAttach) {
  Fixture f;
  FakeDevice a, b;
  // Attached in the middle of a page: its offsets count from its own base,
  // and the words below it are not its registers.
  f.window.attach(kBase + 0x3100, 0x100, &a);
  EXPECT_EQ(f.window.read(0x3100, 4), 0x11223344u);
  EXPECT_FALSE(f.sets_flag([&] { f.window.read(0x3104, 4); }));
  EXPECT_TRUE(f.sets_flag([&] { f.window.read(0x310c, 4); }));
  EXPECT_TRUE(f.sets_flag([&] { f.window.read(0x3000, 4); })) << "below the device: unmodelled";
  EXPECT_EQ(a.reads, (std::vector<uint32_t>{0x4, 0xc}));
  // A device attached over another takes the page with its own answers.
  b.stored = 0x55;
  f.window.attach(kBase + 0x3100, 0x100, &b);
  EXPECT_EQ(f.window.read(0x3100, 4), 0x55u);
  EXPECT_EQ(f.window.device_at(kBase + 0x3100), &b);
}

TEST(MmioWindow, DirectReadsAndWritesFollowTheSlots) {
  Fixture f;
  FakeDevice dev;
  f.window.attach(kBase + 0x1000, 0x1000, &dev);
  const uint32_t* const* reads = f.window.direct_reads(0x1000);
  const arm7::RegisterWrite* writes = f.window.direct_writes(0x1000);
  // Loaded directly: storage that is stable (0x0); 0x4 is stable without
  // storage, the rest are not stable.
  EXPECT_EQ(reads[0], &dev.stored);
  EXPECT_EQ(reads[1], nullptr);
  EXPECT_EQ(reads[3], nullptr);
  EXPECT_EQ(writes[0].fn, nullptr);
  // A direct write of a register that is not plain raises the unstable
  // flag first, through the window: also a flag watched only from now on.
  ASSERT_NE(writes[2].fn, nullptr);
  ASSERT_NE(writes[3].fn, nullptr);
  EXPECT_EQ(writes[2].changed, nullptr) << "plain";
  ASSERT_NE(writes[3].changed, nullptr);
  bool later = false;
  f.window.set_unstable_flag(&later);
  **writes[3].changed = true;
  writes[3].fn(writes[3].dev, kBase + 0x100e, 2, 9);
  EXPECT_TRUE(later);
  ASSERT_EQ(dev.writes.size(), 1u);
  EXPECT_EQ(dev.writes[0], (std::pair<uint32_t, uint32_t>{kBase + 0x100e, 9}));
  // A page without a device has none; a device attached over another
  // brings its own.
  EXPECT_EQ(f.window.direct_reads(0x2000)[0], nullptr);
  EXPECT_EQ(f.window.direct_writes(0x2000)[2].fn, nullptr);
  FakeDevice other;
  f.window.attach(kBase + 0x1000, 0x1000, &other);
  EXPECT_EQ(f.window.direct_reads(0x1000)[0], &other.stored);
  EXPECT_EQ(f.window.direct_writes(0x1000)[2].dev, static_cast<void*>(static_cast<sim::MmioDevice*>(&other)));
}

// A stable register without storage gets its entry of the direct-read
// table: what the device points it at is what the CPU loads (and the
// window's own reads still ask the device).
TEST(MmioWindow, StableRegistersWithoutStorageGetTheirDirectReadEntry) {
  Fixture f;
  FakeDevice dev;
  f.window.attach(kBase + 0x1000, 0x1000, &dev);
  const uint32_t* const* reads = f.window.direct_reads(0x1000);
  // 0x4, 0x8 (plain, so stable) and every word from 0x10 on: stable, no
  // storage. Not 0x0 (its storage is the entry) nor 0xc (not stable).
  std::vector<uint32_t> offsets;
  for (auto& [offset, entry] : dev.bound) {
    offsets.push_back(offset);
    EXPECT_EQ(entry, const_cast<const uint32_t**>(&reads[offset / 4])) << offset;
  }
  ASSERT_GE(offsets.size(), 3u);
  EXPECT_EQ(offsets[0], 0x4u);
  EXPECT_EQ(offsets[1], 0x8u);
  EXPECT_EQ(offsets[2], 0x10u);
  EXPECT_EQ(offsets.size(), 2u + (0x1000 - 0x10) / 4);
  uint32_t word = 0x77;
  *dev.bound[0].second = &word;
  EXPECT_EQ(reads[1], &word);
  EXPECT_EQ(f.window.read(0x1004, 4), 0xa0000004u);
  *dev.bound[0].second = nullptr;
  EXPECT_EQ(reads[1], nullptr);
}

}  // namespace
