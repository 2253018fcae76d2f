// Benchmarks on the whole sampler firmware: boot time, the tick's cost per
// sounding-track count, and the simulator's speed headless with loops on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/board.h"

namespace bench {

// The firmware booted to its main screen with the default media and the
// panel model answering the calibration dialogue.
struct BootedFirmware {
  std::unique_ptr<sim::Board> board;
  double wall_s = 0;  // from creating the board to the main screen
  double virtual_s = 0;
};
BootedFirmware boot_to_main_screen(const std::string& elf, const std::string& media, sim::BoardConfig config);

// The board's own core, or the Unicorn reference engine (tests/engine_ref).
enum class Engine { Arm7, Unicorn };
using Engines = std::vector<Engine>;

void tick_cost(const std::string& elf, const std::string& media);
void simulator_speed(const std::string& elf, const std::string& media, double virtual_s, const Engines& engines);
void boot_time(const std::string& elf, const std::string& media);
void tick_wall(const std::string& elf, const std::string& media, const Engines& engines);
void tick_alone(const std::string& elf, const std::string& media, const Engines& engines);
void profiler_overhead(const std::string& elf, const std::string& media);  // profile_bench.cpp
// The 12 grid loops switched on by touching their pads.
void all_loops_on(sim::Board& b);
// Snapshots: saving at the main screen and loading back to it; reverse
// execution over the last 10 s of a busy run (bench/snapshot_bench.cpp).
void snapshot_load(const std::string& elf, const std::string& media);
void reverse_step(const std::string& elf, const std::string& media);

}  // namespace bench
