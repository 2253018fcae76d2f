// Snapshots and reverse execution: how long a snapshot at the main screen
// takes to bring a fresh board there, and how long a reverse-stepi takes
// anywhere in the last 10 s of a busy run (what the GDB stub does for bs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "machine/history.h"
#include "core/snapshot_format.h"
#include "firmware_bench.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(2);
}

struct Spread {
  double median, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}

sim::BoardConfig quiet() { return sim::BoardConfig{.log = [](const std::string&) {}}; }

}  // namespace

void snapshot_load(const std::string& elf, const std::string& media) {
  std::printf("\nSnapshot of the main screen (save, then a fresh board loaded from the file, 20 times):\n");
  BootedFirmware f = boot_to_main_screen(elf, media, quiet());
  sim::Board& b = *f.board;
  std::string path = (std::filesystem::temp_directory_path() / "s3cev40-bench-main.snap").string(), error;
  auto t0 = Clock::now();
  std::vector<uint8_t> data;
  if (!b.save_state(data, error) || !sim::write_snapshot_file(path, data, error)) fail(error);
  double save_ms = ms_since(t0);
  uint32_t screen = *b.symbol("current_screen"), main_screen = *b.symbol("zorvel_screen");
  std::vector<double> loads;
  for (int i = 0; i < 20; ++i) {
    t0 = Clock::now();
    sim::Board fresh(quiet());
    std::vector<uint8_t> back;
    if (!fresh.load_firmware(elf, error) || !sim::read_snapshot_file(path, back, error) ||
        !fresh.load_state(back, error))
      fail(error);
    loads.push_back(ms_since(t0));
    if (fresh.read32(screen) != main_screen || fresh.now() != b.now()) fail("the loaded board is not at the main screen");
  }
  std::remove(path.c_str());
  Spread s = spread(loads);
  std::printf("  boot from power-on to the main screen: %.1f ms wall (%.3f s virtual)\n", f.wall_s * 1e3, f.virtual_s);
  std::printf("  save: %.1f ms, %.2f MB; load to the main screen (board, ELF, file, state): median %.1f ms, max %.1f ms\n",
              save_ms, data.size() / 1e6, s.median, s.max);
}

namespace {

void reverse_step_at(const std::string& elf, const std::string& media, sim::Picos interval) {
  std::printf("  snapshots every %llu ms:\n", static_cast<unsigned long long>(interval / sim::ms(1)));
  BootedFirmware f = boot_to_main_screen(elf, media, quiet());
  sim::Board& live = *f.board;
  all_loops_on(live);
  // The same run without the history, for its cost.
  std::vector<uint8_t> start;
  std::string error;
  if (!live.save_state(start, error)) fail(error);
  sim::Board plain(quiet());
  if (!plain.load_firmware(elf, error) || !plain.load_state(start, error)) fail(error);
  const sim::Picos slice = sim::ms(2), length = sim::seconds(12);
  auto t0 = Clock::now();
  for (sim::Picos end = plain.now() + length; plain.now() < end;) plain.run_until(std::min(end, plain.now() + slice));
  double plain_ms = ms_since(t0);

  sim::History history(
      [&elf](std::string& e) -> std::unique_ptr<sim::Board> {
        auto b = std::make_unique<sim::Board>(quiet());
        if (!b->load_firmware(elf, e)) return nullptr;
        return b;
      },
      sim::History::Config{.interval = interval, .capacity = static_cast<size_t>(sim::seconds(10) / interval)});
  std::vector<std::pair<sim::Picos, uint64_t>> ends;  // (time, position) at slice ends
  t0 = Clock::now();
  for (sim::Picos end = live.now() + length; live.now() < end;) {
    history.note(live);
    live.run_until(std::min(end, live.now() + slice));
    ends.push_back({live.now(), live.cycles()});
  }
  history.note(live);
  double history_ms = ms_since(t0);
  std::printf("    the run: %.0f ms wall without the history, %.0f ms with it (%+.0f %%); %zu snapshots, %.1f MB\n",
              plain_ms, history_ms, 100.0 * (history_ms - plain_ms) / plain_ms, history.snapshots(),
              history.bytes() / 1e6);
  // 20 places anywhere in the last 10 s, newest first (going back forgets
  // what came after): travel to a slice end, step a few hundred
  // instructions on, then time one step back.
  sim::Picos now = live.now();
  std::vector<uint64_t> places;
  for (auto& e : ends)
    if (e.first + sim::seconds(10) > now && e.second > *history.oldest() && e.first < now) places.push_back(e.second);
  std::mt19937 rng(7);
  std::shuffle(places.begin(), places.end(), rng);
  places.resize(20);
  std::sort(places.rbegin(), places.rend());
  std::vector<double> back;
  for (uint64_t p : places) {
    if (history.travel_to(live, p, error) != sim::History::Result::Done) fail("travel: " + error);
    for (unsigned n = rng() % 400; n > 0; --n) live.step();
    auto t = Clock::now();
    if (history.step_back(live, error) != sim::History::Result::Done) fail("reverse-stepi: " + error);
    back.push_back(ms_since(t));
  }
  Spread s = spread(back);
  std::printf("    reverse-stepi at 20 places in the last 10 s: median %.1f ms, max %.1f ms\n", s.median, s.max);
}

}  // namespace

void reverse_step(const std::string& elf, const std::string& media) {
  std::printf("\nReverse execution: 12 loops on, a 12 s run in 2 ms slices, a history of 10 s:\n");
  for (sim::Picos interval : {sim::ms(20), sim::ms(50), sim::ms(100)}) reverse_step_at(elf, media, interval);
}

}  // namespace bench
