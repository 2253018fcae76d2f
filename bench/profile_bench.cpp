// The profiler's overhead: the same 10 s of virtual time at the main screen
// with 14 tracks sounding, headless, plain, with --profile's machinery, and
// with the trace too (the goal: a profiled run at least 0.5x as fast).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "firmware_bench.h"
#include "profile/board_profile.h"

namespace bench {

namespace {
using Clock = std::chrono::steady_clock;
// The track records (zorvel.h): 48 bytes each; saddr, caddr, on, playing.
constexpr uint32_t kTrackSize = 48, kSaddr = 0, kCaddr = 8, kOn = 12, kPlaying = 13;

enum class Mode { Plain, Profile, ProfileTrace };

double timed_run(const std::string& elf, const std::string& media, Mode mode, double virtual_s) {
  BootedFirmware f = boot_to_main_screen(elf, media, sim::BoardConfig{});
  sim::Board& b = *f.board;
  uint32_t tracks = *b.symbol("tracks");
  for (int k : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
    uint32_t t = tracks + kTrackSize * k;
    b.write32(t + kCaddr, b.read32(t + kSaddr) + 40);
    b.write8(t + kPlaying, 1);
    b.write8(t + kOn, 1);
  }
  std::unique_ptr<sim::BoardProfile> p;
  std::string trace = (std::filesystem::temp_directory_path() / "s3cev40-bench-trace.json").string(), error;
  if (mode != Mode::Plain) p = std::make_unique<sim::BoardProfile>(b);
  if (mode == Mode::ProfileTrace && !p->open_trace(trace, error)) std::fprintf(stderr, "%s\n", error.c_str());
  auto t0 = Clock::now();
  b.run_for(static_cast<sim::Picos>(virtual_s * 1e12));
  if (p) p->flush();
  if (mode == Mode::ProfileTrace) p->close_trace(error);
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  std::filesystem::remove(trace);
  return wall;
}
}  // namespace

void profiler_overhead(const std::string& elf, const std::string& media) {
  const double secs = 10;
  std::printf("\nProfiler overhead: %g s virtual at the main screen, 14 tracks sounding, headless, best of 3:\n", secs);
  double base = 0;
  for (Mode m : {Mode::Plain, Mode::Profile, Mode::ProfileTrace}) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) best = std::min(best, timed_run(elf, media, m, secs));
    if (m == Mode::Plain) base = best;
    const char* name = m == Mode::Plain ? "plain" : m == Mode::Profile ? "--profile/--irq-report" : "--profile --trace";
    std::printf("  %-24s %6.3f s wall = %6.2fx real time, %.2fx the plain run's speed\n", name, best, secs / best,
                base / best);
  }
}

}  // namespace bench
