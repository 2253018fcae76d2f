// The ARM7TDMI core alone on flat memory: guest instructions per wall
// second on a busy loop, a store loop and an ALU loop, ARM and Thumb.
// No board, no wait states: the core's own speed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arm7.h"

namespace {

struct FlatBus : arm7::Bus {
  std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 20);
  arm7::Region region(uint32_t addr) override {
    arm7::Region r;
    if (addr < ram.size())
      r.base = 0, r.size = uint32_t(ram.size()), r.host = ram.data(), r.writable = true;
    else
      r.base = addr & ~0xfffu, r.size = 4096;
    return r;
  }
  bool read(uint32_t, unsigned, unsigned, uint32_t&, unsigned&) override { return false; }
  bool write(uint32_t, unsigned, uint32_t, unsigned, unsigned&) override { return false; }
};

struct Loop {
  const char* name;
  bool thumb;
  std::vector<uint32_t> code;  // at 0x1000; r0 counts down the turns
};

const Loop kLoops[] = {
    {"busy (ARM: subs; bne)", false, {0xe2500001, 0x1afffffd}},
    {"store (ARM: str; str; add; subs; bne)", false, {0xe5821000, 0xe5821004, 0xe2811001, 0xe2500001, 0x1afffffa}},
    {"ALU (ARM: add; eor lsl; orr; subs; bne)", false, {0xe0811002, 0xe0222181, 0xe1833001, 0xe2500001, 0x1afffffa}},
    {"busy (Thumb: subs; bne)", true, {0x3801, 0xd1fd}},
    {"store (Thumb: str; str; adds; subs; bne)", true, {0x6011, 0x6051, 0x3101, 0x3801, 0xd1fa}},
    {"ALU (Thumb: adds; eors; orrs; subs; bne)", true, {0x1889, 0x404a, 0x430b, 0x3801, 0xd1fa}},
};

double run_loop(const Loop& l, uint32_t turns, uint64_t& instructions) {
  FlatBus bus;
  uint32_t addr = 0x1000;
  for (uint32_t w : l.code) {
    if (l.thumb) {
      uint16_t h = uint16_t(w);
      std::memcpy(&bus.ram[addr], &h, 2), addr += 2;
    } else {
      std::memcpy(&bus.ram[addr], &w, 4), addr += 4;
    }
  }
  uint32_t after = addr;
  arm7::Core core(bus);
  core.set_cpsr(arm7::kSvc | arm7::kFlagI | arm7::kFlagF | (l.thumb ? arm7::kFlagT : 0));
  core.set_reg(15, 0x1000);
  core.set_reg(0, turns);
  core.set_reg(2, 0x8000);
  core.add_breakpoint(after);
  auto t0 = std::chrono::steady_clock::now();
  while (core.run(~0ull) != arm7::StopReason::Breakpoint) {
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  instructions = core.instructions();
  return wall;
}

}  // namespace

// Optional arguments: turns per loop (20 000 000), repetitions (3, the best
// is reported) and one loop's index in kLoops (all); a small count of one
// loop suits callgrind.
int main(int argc, char** argv) {
  const uint32_t turns = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 0)) : 20000000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  const int only = argc > 3 ? std::atoi(argv[3]) : -1;
  std::printf("arm7 core on flat memory, no wait states\n");
  for (const Loop& l : kLoops) {
    if (only >= 0 && &l != &kLoops[only]) continue;
    uint64_t n = 0;
    double best = 1e9;
    for (int rep = 0; rep < reps; ++rep) best = std::min(best, run_loop(l, turns, n));
    std::printf("  %-44s %8.1f M instructions/s (%llu in %.3f s)\n", l.name, n / best / 1e6,
                static_cast<unsigned long long>(n), best);
  }
  return 0;
}
