// Going back in a run by replaying from the ring of snapshots: the board
// reached by stepping back, by travelling to an earlier position and by
// continuing back to a breakpoint or watchpoint is the one the run passed
// through (registers, memory, counts), inputs included; a replay that does
// not come back to the live board's state is refused.
#include <cstring>

#include "board/keypad.h"
#include "board/touch_panel.h"
#include "chip/uart.h"
#include "machine/history.h"
#include "machine/media_preload.h"
#include "sim_test.h"

namespace {

using namespace simtest;

// What identifies a place in the run.
struct Place {
  uint64_t cycles = 0, instructions = 0;
  uint32_t regs[17] = {};
  size_t memory = 0;
  bool operator==(const Place& o) const {
    return cycles == o.cycles && instructions == o.instructions && std::memcmp(regs, o.regs, sizeof regs) == 0 &&
           memory == o.memory;
  }
};

Place place(sim::Board& b) {
  Place p;
  p.cycles = b.cycles();
  p.instructions = b.instructions();
  b.cpu().registers(p.regs);
  const uint8_t* m = b.host_ptr(sim::kSdramBase, sim::kSdramSize);
  p.memory = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(m), sim::kSdramSize));
  return p;
}

std::ostream& operator<<(std::ostream& o, const Place& p) {
  return o << "cycle " << p.cycles << " pc 0x" << std::hex << p.regs[15] << std::dec;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live = fresh();
    std::string error;
    ASSERT_TRUE(sim::preload_media(*live, MEDIA_DIR, error)) << error;
    history = std::make_unique<sim::History>(
        [this](std::string& error) -> std::unique_ptr<sim::Board> {
          auto b = fresh();
          if (!b) error = "no board";
          return b;
        },
        sim::History::Config{.interval = ms(20), .capacity = 64});
  }
  std::unique_ptr<sim::Board> fresh() {
    auto b = std::make_unique<sim::Board>(sim::BoardConfig{.log = [](const std::string&) {}});
    std::string error;
    if (!b->load_firmware(firmware_elf(), error)) return nullptr;
    return b;
  }
  // Runs the live board in slices of `slice`, the history noting each end,
  // until virtual time `until`; `between` may give inputs at a slice end.
  void run(Picos until, Picos slice = us(700), const std::function<void()>& between = {}) {
    while (live->now() < until) {
      history->note(*live);
      if (between) between();
      ASSERT_NE(live->run_until(std::min(until, live->now() + slice)), sim::StopReason::Fault)
          << live->fault()->message;
    }
    history->note(*live);
  }
  // A key tap given to the live board, logged for replays.
  void tap_key(int key) {
    Picos at = live->now() + ms(1);
    auto apply = [key, at](sim::Board& b) { b.peripherals().keypad.tap(key, at, ms(80)); };
    apply(*live);
    history->input(*live, apply);
  }
  void boot_to_main_screen() {
    bool armed = false;
    run(seconds(4), ms(1), [&] {
      if (!armed && live->peripherals().uart0.transcript().find("\n****") != std::string::npos) {
        live->peripherals().touch_panel.auto_calibrate();
        history->input(*live, [](sim::Board& b) { b.peripherals().touch_panel.auto_calibrate(); });
        armed = true;
      }
    });
  }

  std::unique_ptr<sim::Board> live;
  std::unique_ptr<sim::History> history;
};

TEST_F(HistoryTest, StepBackRetracesEveryStepAcrossSnapshotsAndInputs) {
  boot_to_main_screen();
  tap_key(3);
  run(live->now() + ms(30));
  // Forward by steps, then back by steps: each place comes again, in reverse.
  std::vector<Place> forward;
  for (int i = 0; i < 60; ++i) {
    forward.push_back(place(*live));
    live->step();
  }
  for (int i = 59; i >= 0; --i) {
    std::string error;
    ASSERT_EQ(history->step_back(*live, error), sim::History::Result::Done) << error;
    ASSERT_EQ(place(*live), forward[i]) << "step " << i;
  }
  // The board runs on from there.
  EXPECT_NE(live->run_for(ms(5)), sim::StopReason::Fault);
}

TEST_F(HistoryTest, TravelReachesPlacesTheRunPassedWithItsInputs) {
  boot_to_main_screen();
  // Places at slice ends, some right after an input.
  std::vector<Place> seen;
  int n = 0;
  run(live->now() + ms(400), us(900), [&] {
    if (++n % 97 == 0) tap_key(n / 97 % 4);
    if (n % 41 == 0) seen.push_back(place(*live));
  });
  ASSERT_GE(seen.size(), 8u);
  // Newest first: travelling forgets what came after.
  for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
    std::string error;
    ASSERT_EQ(history->travel_to(*live, it->cycles, error), sim::History::Result::Done) << error;
    EXPECT_EQ(place(*live), *it);
  }
}

TEST_F(HistoryTest, ContinueBackStopsAtThePreviousBreakpointOrWatchpointHit) {
  boot_to_main_screen();
  uint32_t tick = *live->symbol("isr_timer0Asm"), ticks = *live->symbol("ticks");
  struct Case {
    const char* what;
    sim::History::Points points;
    bool watch;
  };
  const Case cases[] = {
      {"breakpoint at the tick routine", {{tick}, {}}, false},
      {"watchpoint on the tick counter", {{}, {{ticks, 2, sim::WatchKind::Write}}}, true},
  };
  for (const Case& c : cases) {
    // Forward: the hits as the debugger would see them.
    for (uint32_t a : c.points.breakpoints) live->add_breakpoint(a);
    for (const auto& w : c.points.watchpoints) live->add_watchpoint(w.addr, w.len, w.kind);
    std::vector<Place> hits;
    while (hits.size() < 4) {
      history->note(*live);
      sim::StopReason why = live->run_for(ms(3));
      if (why == sim::StopReason::Breakpoint || why == sim::StopReason::Watchpoint) {
        hits.push_back(place(*live));
        live->step();  // over it
      }
    }
    for (uint32_t a : c.points.breakpoints) live->remove_breakpoint(a);
    for (const auto& w : c.points.watchpoints) live->remove_watchpoint(w.addr, w.len, w.kind);
    for (int i = 3; i >= 0; --i) {
      std::optional<sim::WatchHit> hit;
      std::string error;
      ASSERT_EQ(history->continue_back(*live, c.points, hit, error), sim::History::Result::Done) << c.what << error;
      EXPECT_EQ(place(*live), hits[i]) << c.what << ", hit " << i;
      EXPECT_EQ(hit.has_value(), c.watch) << c.what;
      if (hit) EXPECT_EQ(hit->addr, ticks) << c.what;
    }
  }
}

TEST_F(HistoryTest, WithoutAHitGoesToTheOldestPlaceKept) {
  run(ms(300));
  ASSERT_EQ(history->snapshots(), 15u);  // every 20 ms, each kept
  uint64_t oldest = *history->oldest();
  std::optional<sim::WatchHit> hit;
  std::string error;
  sim::History::Points never{{0x0c000000}, {}};  // nothing executes there
  EXPECT_EQ(history->continue_back(*live, never, hit, error), sim::History::Result::AtOldest) << error;
  EXPECT_EQ(live->cycles(), oldest);
  EXPECT_EQ(history->step_back(*live, error), sim::History::Result::AtOldest) << error;
}

TEST_F(HistoryTest, ARingKeepsOnlyItsCapacityAndSharesUnchangedPages) {
  run(seconds(2));  // 100 snapshots made, 64 kept
  EXPECT_EQ(history->snapshots(), 64u);
  EXPECT_GE(history->oldest_time(), ms(2000 - 64 * 20 - 20));
  // Far less than 64 copies of SDRAM: the unchanged pages are shared.
  EXPECT_LT(history->bytes(), 4 * sim::kSdramSize);
}

TEST_F(HistoryTest, AReplayThatDoesNotComeBackToTheBoardIsRefused) {
  boot_to_main_screen();
  // A write the history does not see (as a debugger's), where nothing else writes.
  live->write32(0x0c780000, 0x55);
  live->run_for(ms(1));  // no snapshot since
  ASSERT_EQ(live->read32(0x0c780000), 0x55u);
  std::string error;
  EXPECT_EQ(history->step_back(*live, error), sim::History::Result::Failed);
  EXPECT_NE(error.find("does not come back"), std::string::npos) << error;
  EXPECT_EQ(history->snapshots(), 0u);
}

// Further back, each stretch replayed must end at the snapshot after it.
TEST_F(HistoryTest, AnOlderStretchThatDoesNotMeetItsSnapshotEndsTheHistoryThere) {
  run(ms(200));
  live->write32(0x0c780000, 0x55);  // unseen, then in every snapshot after
  Picos written = live->now();
  run(ms(400));
  std::optional<sim::WatchHit> hit;
  std::string error;
  sim::History::Points never{{0x0c000000}, {}};
  EXPECT_EQ(history->continue_back(*live, never, hit, error), sim::History::Result::Failed);
  EXPECT_NE(error.find("does not come back to the snapshot"), std::string::npos) << error;
  EXPECT_GE(history->oldest_time(), written);
  // What is left replays: back to its start.
  EXPECT_EQ(history->continue_back(*live, never, hit, error), sim::History::Result::AtOldest) << error;
  EXPECT_EQ(live->read32(0x0c780000), 0x55u);
}

}  // namespace
