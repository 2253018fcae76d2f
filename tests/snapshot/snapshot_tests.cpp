// Snapshots of the whole board: a session saved at some point, loaded into a
// fresh board and continued must come out bit-identical to the session that
// ran straight through (IIS stream, console, every model's record, memory,
// registers, counts), with fast-forward on and off; and the container
// refuses what it cannot load, naming the problem.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "chip/uart.h"
#include "core/snapshot_format.h"
#include "session_record.h"
#include "sim_test.h"

namespace {

using namespace simtest;

std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("snapshot_tests_" + std::to_string(::getpid()) + "_" + name)).string();
}

// A fresh board with the firmware, loaded from `data`.
std::unique_ptr<sim::Board> fresh_board(const sim::BoardConfig& config, const std::vector<uint8_t>& data,
                                        std::string& error) {
  auto b = std::make_unique<sim::Board>(config);
  if (!b->load_firmware(firmware_elf(), error) || !b->load_state(data, error)) return nullptr;
  return b;
}

struct Break {
  const char* what;
  Picos at;     // the first checkpoint at or after this time...
  int nth = 1;  // ...or the nth one there (2: just after an input was queued)
};

void expect_same(const Record& a, const Record& b, const std::string& what) {
  ASSERT_EQ(a.stream.size(), b.stream.size()) << what;
  size_t diff = 0;
  while (diff < a.stream.size() && a.stream[diff].frame == b.stream[diff].frame &&
         a.stream[diff].time == b.stream[diff].time && a.stream[diff].dry == b.stream[diff].dry)
    ++diff;
  EXPECT_EQ(diff, a.stream.size()) << what << ": the IIS streams differ from frame " << diff;
  EXPECT_EQ(a.console, b.console) << what;
  EXPECT_EQ(a.models, b.models) << what;
  EXPECT_EQ(a.memory_and_cpu, b.memory_and_cpu) << what;
  EXPECT_EQ(a.instructions, b.instructions) << what;
  EXPECT_EQ(a.cycles, b.cycles) << what;
  EXPECT_EQ(a.time, b.time) << what;
}

class SnapshotSession : public ::testing::TestWithParam<bool> {};

TEST_P(SnapshotSession, ContinuedFromASnapshotEqualsTheStraightRun) {
  sim::BoardConfig config{.fast_forward = GetParam()};
  Record straight = run_session(config);
  ASSERT_GT(straight.stream.size(), 50000u);
  Picos main = straight.main_screen_at, pads = main + ms(300);
  const Break breaks[] = {
      {"booting, before the banner", ms(200)},
      {"calibrating, a touch held", straight.main_screen_at - ms(1800)},
      {"at the main screen, a touch queued", pads, 2},
      {"a key queued in the menu", pads + ms(3 * 250 + 200), 2},
  };
  std::string file = temp_path("session.snap");
  for (const Break& br : breaks) {
    int seen = 0;
    bool done = false;
    std::string error;
    Record resumed = run_session(config, {}, [&](sim::Board& b) -> std::unique_ptr<sim::Board> {
      if (done || b.now() < br.at || ++seen < br.nth) return nullptr;
      done = true;
      std::vector<uint8_t> data, back;
      if (!b.save_state(data, error) || !sim::write_snapshot_file(file, data, error) ||
          !sim::read_snapshot_file(file, back, error))
        return nullptr;
      sim::BoardConfig c = config;
      c.log = [](const std::string&) {};
      return fresh_board(c, back, error);
    });
    ASSERT_TRUE(done) << br.what;
    ASSERT_TRUE(error.empty()) << br.what << ": " << error;
    expect_same(straight, resumed, br.what);
  }
  std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(FastForward, SnapshotSession, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// ----------------------------------------------------------------------------
// What the loader refuses.

class SnapshotChecks : public BoardTest {
 protected:
  std::vector<uint8_t> saved() {
    boot();
    advance(ms(50));
    std::vector<uint8_t> data;
    std::string error;
    EXPECT_TRUE(board->save_state(data, error)) << error;
    return data;
  }
  // Loads `data` into a fresh board with `elf`; the error, empty if it loaded.
  std::string load(const std::vector<uint8_t>& data, const std::string& elf = firmware_elf()) {
    sim::Board b(sim::BoardConfig{.log = [](const std::string&) {}});
    std::string error;
    EXPECT_TRUE(b.load_firmware(elf, error)) << error;
    b.load_state(data, error);
    return error;
  }
};

TEST_F(SnapshotChecks, RefusesDamagedSnapshotsNamingTheProblem) {
  std::vector<uint8_t> good = saved();
  ASSERT_EQ(load(good), "");
  auto with = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> d = good;
    change(d);
    return d;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    const char* says;
  };
  const Case cases[] = {
      {"not a snapshot", with([](auto& d) { d[0] = 'X'; }), "not a board snapshot"},
      {"a later format version", with([](auto& d) { d[8] = sim::kSnapshotVersion + 1; }), "format version 3"},
      {"the first format version", with([](auto& d) { d[8] = 1; }), "format version 1"},
      {"cut inside SDRAM", with([](auto& d) { d.resize(d.size() / 2); }), "truncated"},
      {"cut before the end section", with([](auto& d) { d.resize(d.size() - 4); }), "truncated"},
      {"only the header", with([](auto& d) { d.resize(16); }), "truncated"},
  };
  for (const Case& c : cases) EXPECT_NE(load(c.data).find(c.says), std::string::npos) << c.what << ": " << load(c.data);
}

TEST_F(SnapshotChecks, RefusesAnotherFirmware) {
  std::vector<uint8_t> data = saved();
  EXPECT_NE(load(data, test_image("frontend_probe.elf")).find("made with another firmware"), std::string::npos);
}

// A board that has run on (halted or not) forgets it: from the snapshot it
// goes on as a fresh board loaded with it.
TEST_F(SnapshotChecks, ABoardThatHasRunGoesOnAsAFreshOne) {
  std::vector<uint8_t> data = saved();
  advance(ms(700));
  std::string error;
  ASSERT_TRUE(board->load_state(data, error)) << error;
  sim::Board fresh(sim::BoardConfig{.log = [](const std::string&) {}});
  ASSERT_TRUE(fresh.load_firmware(firmware_elf(), error) && fresh.load_state(data, error)) << error;
  for (sim::Board* b : {board.get(), &fresh}) b->run_for(ms(300));
  EXPECT_EQ(board->cycles(), fresh.cycles());
  EXPECT_EQ(board->peripherals().uart0.transcript(), fresh.peripherals().uart0.transcript());
  uint32_t a[17], b[17];
  board->cpu().registers(a);
  fresh.cpu().registers(b);
  EXPECT_EQ(std::vector<uint32_t>(a, a + 17), std::vector<uint32_t>(b, b + 17));
  EXPECT_EQ(std::memcmp(board->host_ptr(sim::kSdramBase, sim::kSdramSize), fresh.host_ptr(sim::kSdramBase, sim::kSdramSize),
                        sim::kSdramSize),
            0);
}

// The CPU's halt (CLKCON's IDLE) is part of the state, set and cleared by a load.
TEST_F(SnapshotChecks, TheHaltComesAndGoesWithTheSnapshot) {
  std::vector<uint8_t> running = saved();
  board->halt_cpu();
  std::vector<uint8_t> halted;
  std::string error;
  ASSERT_TRUE(board->save_state(halted, error)) << error;
  sim::Board other(sim::BoardConfig{.log = [](const std::string&) {}});
  ASSERT_TRUE(other.load_firmware(firmware_elf(), error) && other.load_state(halted, error)) << error;
  EXPECT_TRUE(other.cpu().halted());
  // Into the halted boards: both go on as a board that never halted.
  sim::Board never(sim::BoardConfig{.log = [](const std::string&) {}});
  ASSERT_TRUE(never.load_firmware(firmware_elf(), error) && never.load_state(running, error)) << error;
  ASSERT_TRUE(board->load_state(running, error) && other.load_state(running, error)) << error;
  EXPECT_FALSE(board->cpu().halted());
  for (sim::Board* b : {board.get(), &other, &never}) b->run_for(ms(20));
  for (sim::Board* b : {board.get(), &other}) {
    EXPECT_EQ(b->instructions(), never.instructions());
    EXPECT_EQ(b->cpu().pc(), never.cpu().pc());
  }
}

TEST_F(SnapshotChecks, SkipsSectionsItDoesNotKnowAndFailsOnMissingOnes) {
  std::vector<uint8_t> good = saved();
  sim::SnapshotReader r;
  std::string error;
  ASSERT_TRUE(r.parse(good, error)) << error;
  // Rebuild the snapshot with an extra section in front and without "lcd".
  sim::SnapshotWriter extra, missing;
  extra.section("from-a-later-version", [](sim::StateIo& io) {
    uint64_t x = 42;
    io(x);
  });
  // Copy every section through the reader's own spans.
  auto copy_all = [&](sim::SnapshotWriter& w, const std::string& leave_out) {
    for (const std::string& name : r.names()) {
      if (name == leave_out) continue;
      std::vector<uint8_t> body;
      r.load(name, [&](sim::StateIo& io) {
        body.resize(io.left());
        io.bytes(body.data(), body.size());
      }, error);
      w.section(name, [&](sim::StateIo& io) { io.bytes(body.data(), body.size()); });
    }
  };
  copy_all(extra, "");
  copy_all(missing, "lcd");
  EXPECT_EQ(load(extra.finish()), "");
  EXPECT_NE(load(missing.finish()).find("section \"lcd\" is missing"), std::string::npos);
}

TEST(SnapshotFile, ErrorsNameTheFile) {
  std::vector<uint8_t> data;
  std::string error;
  EXPECT_FALSE(sim::read_snapshot_file("/nonexistent/dir/x.snap", data, error));
  EXPECT_EQ(error.rfind("/nonexistent/dir/x.snap: cannot open the snapshot", 0), 0u) << error;
  EXPECT_FALSE(sim::write_snapshot_file("/nonexistent/dir/x.snap", {1, 2}, error));
  EXPECT_EQ(error.rfind("/nonexistent/dir/x.snap: cannot create the snapshot", 0), 0u) << error;
}

}  // namespace
