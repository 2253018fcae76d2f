// Simulator speed: emulated instructions per wall second on a busy loop in
// SDRAM with a 16 kHz interrupt source running, and the worst interrupt
// latency in instructions. Prints what it measured on.
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/utsname.h>

#include "chip/intc.h"
#include "core/board.h"

namespace {

struct Result {
  double wall_s, mips, virtual_s;
  uint64_t instructions, interrupts, latency;
};

Result run_busy_loop(const std::string& image, bool with_irq, uint32_t loops) {
  sim::Board board(sim::BoardConfig{.log = [](const std::string&) {}});
  std::string error;
  if (!board.load_firmware(image, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  board.set_mclk(64000000);
  board.write32(0x01d30000, 0);  // WTCON: the watchdog runs after reset
  auto sym = [&](const char* s) { return *board.symbol(s); };
  auto& sched = board.scheduler();
  sim::Scheduler::Slot slot = sched.add_slot("16 kHz", [&] {
    board.intc().request(13);
    sched.arm(slot, sched.fire_time() + sim::kPicosPerSecond / 16000);
  });
  if (with_irq) {
    board.write32(0x0c7fff54, sym("torture_irq"));
    board.write32(sym("irq_source_mask"), 1u << 13);
    board.write32(0x01e00000, 1);
    board.write32(0x01e0000c, ~(1u << 13) & ~(1u << 26) & 0x07ffffff);
    board.cpu().set_cpsr(sim::kModeSvc | sim::kCpsrF);
    sched.arm(slot, sim::kPicosPerSecond / 16000);
  }
  auto t0 = std::chrono::steady_clock::now();
  auto r = board.call(sym("spin"), {loops}, sim::seconds(3600));
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r) {
    std::fprintf(stderr, "busy loop did not return\n");
    std::exit(1);
  }
  return {wall, board.instructions() / wall / 1e6, board.now() / 1e12, board.instructions(),
          board.interrupts_taken(), board.worst_irq_latency_cycles()};
}

}  // namespace

int main(int argc, char** argv) {
  std::string image = argc > 1 ? argv[1] : CORE_PROBE_ELF;
  utsname u{};
  uname(&u);
  std::printf("simulator core bench on %s %s, %s\n", u.machine, u.release, sim::CpuEngine::engine_name());
  for (bool irq : {false, true}) {
    Result r = run_busy_loop(image, irq, 100'000'000);
    std::printf("busy loop in SDRAM%-22s %6.1f M instr/s  (%llu instr in %.2f s wall, %.2f s virtual, "
                "%llu interrupts, worst latency %llu cycles)\n",
                irq ? " + 16 kHz interrupt:" : ":", r.mips, static_cast<unsigned long long>(r.instructions),
                r.wall_s, r.virtual_s, static_cast<unsigned long long>(r.interrupts),
                static_cast<unsigned long long>(r.latency));
  }
}
