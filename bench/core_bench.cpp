// The bench: the firmware's tick cost, boot time and headless speed (see
// firmware_bench.h); emulated instructions per wall second on a busy loop in
// SDRAM with a 16 kHz interrupt source running and the worst interrupt
// latency; our CPU engine against qemu-arm on the same loops. Prints what it
// measured on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "chip/intc.h"
#include "cli_conventions.h"
#include "machine/board.h"
#include "firmware_bench.h"
#include "unicorn_engine.h"

namespace {

struct Result {
  double wall_s, mips, virtual_s;
  uint64_t instructions, interrupts, latency;
};

Result run_busy_loop(const std::string& image, bool with_irq, uint32_t loops) {
  sim::Board board(sim::BoardConfig{.fast_forward = false, .log = [](const std::string&) {}});  // the engine itself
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

constexpr uint32_t kCompareLoops = 200000000;  // the count built into the qemu images

// One loop of bench_loops.elf on our board (its own core, or the Unicorn
// reference engine in the same flat cost): wall seconds and instructions.
std::pair<double, uint64_t> our_loop(const std::string& dir, const char* fn, bool unicorn, uint32_t loops) {
  sim::BoardConfig config{.fast_forward = false, .log = [](const std::string&) {}};  // the engine itself
  if (unicorn) config.engine = engine_ref::make_unicorn_engine;
  sim::Board board(std::move(config));
  std::string error;
  if (!board.load_firmware(dir + "/bench_loops.elf", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  board.write32(0x01d30000, 0);
  uint32_t buffer = *board.symbol("store_buffer");
  auto t0 = std::chrono::steady_clock::now();
  board.call(*board.symbol(fn), {loops, buffer}, sim::seconds(36000));
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), board.instructions()};
}

// The same loop under qemu-arm (user mode): wall seconds, or -1 if qemu-arm is missing.
double qemu_loop(const std::string& image) {
  auto t0 = std::chrono::steady_clock::now();
  std::string cmd = "qemu-arm " + image + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void compare_with_qemu(const std::string& dir) {
  const struct { const char* fn; const char* image; const char* what; } loops[] = {
      {"busy_loop", "qemu_busy.elf", "busy loop (subs/bne)"},
      {"store_loop", "qemu_store.elf", "store loop (str/add/and/subs/bne)"},
      {"alu_loop", "qemu_alu.elf", "ALU loop (add/eor/orr ror/adds/sub/subs/bne)"}};
  std::printf("\nCPU engines on the same ARM loops, %u iterations (the Unicorn reference engine %u): guest "
              "instructions per wall second\n", kCompareLoops, kCompareLoops / 20);
  for (auto& l : loops) {
    auto [ours_s, instr] = our_loop(dir, l.fn, false, kCompareLoops);
    auto [uc_s, uc_instr] = our_loop(dir, l.fn, true, kCompareLoops / 20);
    double ours = instr / ours_s / 1e6, uc = uc_instr / uc_s / 1e6;
    double q = qemu_loop(dir + "/" + l.image);
    std::printf("  %-46s ARM7TDMI core %7.1f M/s   Unicorn ref %6.1f M/s (x%.1f)", l.what, ours, uc, ours / uc);
    if (q < 0)
      std::printf("   qemu-arm: not installed (apt install qemu-user)\n");
    else
      std::printf("   qemu-arm %7.1f M/s (x%.2f)\n", instr / q / 1e6, ours / (instr / q / 1e6));
  }
}

}  // namespace

void core_loops(const std::string& image);

int main(int argc, char** argv) {
  const std::vector<std::string> kParts{"tick",  "tickwall", "tickalone", "boot",    "speed",
                                        "core",  "qemu",     "profile",   "snapshot", "reverse"};
  std::vector<std::string> parts;
  CLI::App app("Measures the simulator and the firmware (figures in docs/performance.md).", "s3cev40-bench");
  cli::conventions(app);
  app.add_option("PART", parts,
                 "what to measure, any of: tick (the firmware's tick cost\n"
                 "per sounding-track count), tickwall (wall time per tick),\n"
                 "tickalone (wall time of the tick handler alone),\n"
                 "boot (time to the main screen),\n"
                 "speed (headless speed, fast-forward on and off), core\n"
                 "(the CPU engine on a busy loop), qemu (the loops on both\n"
                 "engines and qemu-arm), profile (the profiler's overhead),\n"
                 "snapshot (load to the main screen), reverse\n"
                 "(reverse-stepi over the last 10 s);\n"
                 "default: all of them")
      ->type_name("")
      ->check(CLI::IsMember(kParts));
  std::string engine = "both";
  app.add_option("--engine", engine, "tickwall and speed on arm7 (our core), unicorn (the reference) or both")
      ->check(CLI::IsMember({"arm7", "unicorn", "both"}));
  std::string text;
  int parsed = cli::finish_parse("s3cev40-bench", cli::parse(app, argc, argv, text), text);
  if (parsed >= 0) return parsed;
  std::string image = CORE_PROBE_ELF;
  auto want = [&](const char* p) { return parts.empty() || std::find(parts.begin(), parts.end(), p) != parts.end(); };
  utsname u{};
  uname(&u);
  std::printf("s3cev40 bench on %s %s, %ld cores, %s\n", u.machine, u.release, sysconf(_SC_NPROCESSORS_ONLN),
              sim::Board(sim::BoardConfig{.log = [](const std::string&) {}}).cpu().name());
  if (want("tick")) bench::tick_cost(ZORVEL_ELF, MEDIA_DIR);
  bench::Engines engines;
  if (engine != "unicorn") engines.push_back(bench::Engine::Arm7);
  if (engine != "arm7") engines.push_back(bench::Engine::Unicorn);
  if (want("tickwall")) bench::tick_wall(ZORVEL_ELF, MEDIA_DIR, engines);
  if (want("tickalone")) bench::tick_alone(ZORVEL_ELF, MEDIA_DIR, engines);
  if (want("boot")) bench::boot_time(ZORVEL_ELF, MEDIA_DIR);
  if (want("speed")) bench::simulator_speed(ZORVEL_ELF, MEDIA_DIR, 60, engines);
  if (want("profile")) bench::profiler_overhead(ZORVEL_ELF, MEDIA_DIR);
  if (want("snapshot")) bench::snapshot_load(ZORVEL_ELF, MEDIA_DIR);
  if (want("reverse")) bench::reverse_step(ZORVEL_ELF, MEDIA_DIR);
  if (want("core")) core_loops(image);
  std::string dir = image.substr(0, image.rfind('/'));
  if (want("qemu")) compare_with_qemu(dir);
}

void core_loops(const std::string& image) {
  std::printf("\nSimulator core (probe image):\n");
  for (bool irq : {false, true}) {
    Result r = run_busy_loop(image, irq, 100'000'000);
    std::printf("busy loop in SDRAM%-22s %6.1f M instr/s  (%llu instr in %.2f s wall, %.2f s virtual, "
                "%llu interrupts, worst latency %llu cycles)\n",
                irq ? " + 16 kHz interrupt:" : ":", r.mips, static_cast<unsigned long long>(r.instructions),
                r.wall_s, r.virtual_s, static_cast<unsigned long long>(r.interrupts),
                static_cast<unsigned long long>(r.latency));
  }
}
