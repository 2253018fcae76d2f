#include "firmware_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/touch_panel.h"
#include "bootrom/bootrom_layout.h"
#include "chip/iis.h"
#include "chip/uart.h"
#include "fastforward/loop_analysis.h"
#include "machine/media_preload.h"
#include "unicorn_engine.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr uint32_t kTrackSize = 48, kSaddr = 0, kCaddr = 8, kOn = 12, kPlaying = 13;
const char* const kBannerEnd = "\n*******************************************\n";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(2);
}

uint32_t sym(sim::Board& b, const char* name) {
  auto a = b.symbol(name);
  if (!a) die(std::string("the firmware has no symbol ") + name);
  return *a;
}

std::pair<uint32_t, uint32_t> function_range(sim::Board& b, const std::string& name) {
  for (const sim::ElfSymbol& s : b.elf().symbols())
    if (s.name == name) return {s.value, s.value + s.size};
  die("the firmware has no function " + name);
}

// Pad i's centre on the screen (the default calibration touches the glass's
// corners, so a pixel reads as itself).
constexpr struct { int xleft, yup, xright, ydown; } kPads[16] = {
    {9, 213, 77, 240},  {87, 213, 155, 240},  {165, 213, 233, 240}, {243, 213, 311, 240},
    {53, 36, 99, 82},   {109, 36, 155, 82},   {165, 36, 211, 82},   {221, 36, 267, 82},
    {53, 92, 99, 138},  {109, 92, 155, 138},  {165, 92, 211, 138},  {221, 92, 267, 138},
    {53, 148, 99, 194}, {109, 148, 155, 194}, {165, 148, 211, 194}, {221, 148, 267, 194},
};

void touch_pad(sim::Board& b, int i) {
  int x = (kPads[i].xleft + kPads[i].xright) / 2, y = (kPads[i].yup + kPads[i].ydown) / 2;
  b.peripherals().touch_panel.tap(x, y, b.now() + sim::ms(1), sim::ms(100));
  b.run_for(sim::ms(250));
}

double median(std::vector<uint64_t> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? double(v[n / 2]) : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

BootedFirmware boot_to_main_screen(const std::string& elf, const std::string& media, sim::BoardConfig config) {
  auto t0 = Clock::now();
  BootedFirmware r;
  config.log = [](const std::string&) {};
  r.board = std::make_unique<sim::Board>(std::move(config));
  sim::Board& b = *r.board;
  std::string error;
  if (!b.load_firmware(elf, error) || !sim::preload_media(b, media, error)) die(error);
  uint32_t screen = sym(b, "current_screen"), main_screen = sym(b, "zorvel_screen");
  auto loop = function_range(b, "controller_loop");
  bool armed = false;
  while (b.now() < sim::seconds(30)) {
    if (b.run_for(sim::ms(1)) == sim::StopReason::Fault) die("fault during boot: " + b.fault()->message);
    // As the front end does: the calibration answers once the banner is out.
    if (!armed && b.peripherals().uart0.transcript().find(kBannerEnd) != std::string::npos) {
      b.peripherals().touch_panel.auto_calibrate();
      armed = true;
    }
    uint32_t pc = b.cpu().pc();
    if (b.read32(screen) == main_screen && pc >= loop.first && pc < loop.second) {
      r.wall_s = since(t0);
      r.virtual_s = b.now() / 1e12;
      return r;
    }
  }
  die("the firmware did not reach its main screen within 30 s of virtual time");
}

void boot_time(const std::string& elf, const std::string& media) {
  std::printf("\nBoot (headless, load + media preload + start-up to the main screen, auto-calibration):\n");
  for (bool ff : {true, false}) {
    BootedFirmware f = boot_to_main_screen(elf, media, sim::BoardConfig{.fast_forward = ff});
    std::printf("  fast-forward %-3s  %6.3f s wall for %.3f s virtual (%llu instructions, %llu fast-forwarded)\n",
                ff ? "on" : "off", f.wall_s, f.virtual_s, (unsigned long long)f.board->instructions(),
                (unsigned long long)f.board->fast_forwarded_instructions());
  }
}

// Per tick of isr_timer0Asm: instructions executed in the routine, counted
// one by one by a code hook, minus those in its FIFO wait loop (all of its
// passes, also the single pass when the FIFO has room); and the cycles of
// the tick from the IRQ vector to the return, the boot ROM's dispatch and
// the wait apart.
void tick_cost(const std::string& elf, const std::string& media) {
  // Fast-forward off: the hook below counts every instruction of the wait.
  BootedFirmware f = boot_to_main_screen(elf, media, sim::BoardConfig{.fast_forward = false});
  sim::Board& b = *f.board;
  auto routine = function_range(b, "isr_timer0Asm");
  auto idle = function_range(b, "controller_loop");
  // The FIFO wait: the routine's polling loop (a block that branches to itself).
  uint32_t wait_begin = 0, wait_end = 0;
  for (uint32_t a = routine.first; a < routine.second && !wait_begin; a += 4) {
    uint32_t w = b.read32(a);
    if ((w & 0x0f000000) != 0x0a000000) continue;
    uint32_t target = a + 8 + (static_cast<int32_t>(w << 8) >> 6);
    if (target >= a || a - target > 64 || target < routine.first) continue;
    std::vector<uint32_t> words;
    for (uint32_t p = target; p <= a; p += 4) words.push_back(b.read32(p));
    if (sim::is_poll_loop_block(target, words.data(), words.size())) wait_begin = target, wait_end = a;
  }
  if (!wait_begin) die("no FIFO wait loop found in isr_timer0Asm");

  struct Tick {
    uint64_t work = 0, wait = 0;                        // instructions in the routine
    uint64_t entry = 0, routine = 0, wait_cycles = 0;   // cycles: at the vector, at the routine
    uint64_t wait_from = 0, total = 0;
    bool in_wait = false, done = false;
  };
  std::vector<Tick> ticks;
  bool counting = false;
  uint64_t rom = 0;
  // Ticks that interrupt the controller loop: the vector opens one, the
  // first instruction back in the loop closes it.
  int h0 = b.cpu().add_code_hook(0x18, 0x18, [&](uint32_t) {
    if (counting) ticks.push_back({.entry = b.cycles()});
  });
  int h1 = b.cpu().add_code_hook(routine.first, routine.second - 4, [&](uint32_t pc) {
    if (!counting || ticks.empty() || ticks.back().done) return;
    Tick& t = ticks.back();
    if (pc == routine.first) t.routine = b.cycles();
    bool waiting = pc >= wait_begin && pc <= wait_end;
    if (waiting && !t.in_wait) t.wait_from = b.cycles();
    if (!waiting && t.in_wait) t.wait_cycles += b.cycles() - t.wait_from;
    t.in_wait = waiting;
    ++(waiting ? t.wait : t.work);
  });
  int h2 = b.cpu().add_code_hook(idle.first, idle.second - 4, [&](uint32_t) {
    if (!counting || ticks.empty() || ticks.back().done) return;
    ticks.back().total = b.cycles() - ticks.back().entry;
    ticks.back().done = true;
  });
  int h3 = b.cpu().add_code_hook(sim::kRomBase, sim::kRomBase + 0xfff, [&](uint32_t) {
    if (counting) ++rom;
  });

  uint32_t tracks = sym(b, "tracks"), ticks_var = sym(b, "ticks"), slot_var = sym(b, "slot_number");
  double fs = b.peripherals().iis.frame_rate();
  double budget = b.mclk() / fs;
  std::printf("\nTick cost: isr_timer0Asm on the whole firmware after boot, 1000 ticks per row across a slot start\n"
              "(slot 4: loops 12, 14, 15 restart); instructions in the routine without its FIFO wait loop at "
              "0x%08x-0x%08x;\ncycles from the IRQ vector to the return, the FIFO wait taken out. Budget: %.1f MHz / "
              "%.0f fps = %.0f cycles per frame.\n",
              wait_begin, wait_end, b.mclk() / 1e6, fs, budget);
  std::printf("  sounding  instructions min/median/max  cycles min/median/max (with dispatch)  of budget (max)"
              "  dispatch cycles  FIFO wait instr/tick\n");
  const int order[14] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1};  // loops first, then the one-shots
  double dispatch_instr = 0;
  uint64_t max14 = 0, max14_cycles = 0;
  for (int n : {0, 4, 12, 14}) {
    for (int k = 0; k < 16; ++k) {
      b.write8(tracks + kTrackSize * k + kOn, 0);
      b.write8(tracks + kTrackSize * k + kPlaying, 0);
    }
    for (int i = 0; i < n; ++i) {
      uint32_t t = tracks + kTrackSize * order[i];
      b.write32(t + kCaddr, b.read32(t + kSaddr) + 40);
      b.write8(t + kPlaying, 1);
      b.write8(t + kOn, 1);
    }
    b.write16(ticks_var, 500);  // the next slot starts 500 ticks in
    b.write8(slot_var, 5);      // ... and is slot 4
    ticks.clear();
    rom = 0;
    counting = true;
    while (ticks.size() < 1001) b.run_for(sim::ms(1));
    counting = false;
    std::vector<uint64_t> work, cycles, dispatch;
    uint64_t wait = 0;
    for (auto& t : ticks) {
      if (!t.done || !t.routine) continue;  // interrupted other code, or still running
      work.push_back(t.work);
      cycles.push_back(t.total - t.wait_cycles);
      dispatch.push_back(t.routine - t.entry);
      wait += t.wait;
    }
    if (work.empty()) die("no complete tick measured");
    auto lo = [](const std::vector<uint64_t>& v) { return *std::min_element(v.begin(), v.end()); };
    auto hi = [](const std::vector<uint64_t>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("  %8d  %6llu / %6.1f / %4llu  %6llu / %6.1f / %6llu     %8.1f %%       %6.1f       %8.1f\n", n,
                (unsigned long long)lo(work), median(work), (unsigned long long)hi(work),
                (unsigned long long)lo(cycles), median(cycles), (unsigned long long)hi(cycles),
                100.0 * hi(cycles) / budget, median(dispatch), double(wait) / work.size());
    dispatch_instr = double(rom) / ticks.size();
    if (n == 14) max14 = hi(work), max14_cycles = hi(cycles);
  }
  for (int h : {h0, h1, h2, h3}) b.cpu().remove_code_hook(h);
  std::printf("  boot ROM IRQ dispatch: %.1f instructions per tick\n", dispatch_instr);
  std::printf("  goal <= 400 instructions per tick with 14 sounding tracks: %s (max %llu)\n",
              max14 <= 400 ? "met" : "NOT met", (unsigned long long)max14);
  std::printf("  budget %.0f cycles per frame with 14 sounding tracks: %s (max %llu cycles, %.1f %%)\n", budget,
              max14_cycles <= budget ? "met" : "NOT met", (unsigned long long)max14_cycles,
              100.0 * max14_cycles / budget);
}

namespace {
sim::BoardConfig engine_config(Engine e, bool ff) {
  sim::BoardConfig c{.fast_forward = ff};
  if (e == Engine::Unicorn) c.engine = engine_ref::make_unicorn_engine;
  return c;
}
const char* engine_name(Engine e) { return e == Engine::Unicorn ? "Unicorn ref" : "ARM7TDMI"; }

}  // namespace

void all_loops_on(sim::Board& b) {
  for (int i = 4; i < 16; ++i) touch_pad(b, i);
}

// Headless, 12 loops switched on by touching their pads, then `virtual_s`
// seconds of virtual time in one run (a sixth of it on the reference engine).
void simulator_speed(const std::string& elf, const std::string& media, double virtual_s, const Engines& engines) {
  std::printf("\nSimulator speed: whole firmware headless after boot, the 12 grid loops on (touched), one run:\n");
  for (Engine e : engines) {
    for (bool ff : {true, false}) {
      BootedFirmware f = boot_to_main_screen(elf, media, engine_config(e, ff));
      sim::Board& b = *f.board;
      uint32_t tracks = sym(b, "tracks");
      all_loops_on(b);
      int on = 0;
      for (int i = 4; i < 16; ++i) on += b.read8(tracks + kTrackSize * i + kOn) != 0;
      double secs = ff ? virtual_s : virtual_s / 6;
      if (e == Engine::Unicorn) secs /= 6;
      uint64_t i0 = b.instructions(), f0 = b.fast_forwarded_instructions();
      auto t0 = Clock::now();
      sim::StopReason why = b.run_for(static_cast<sim::Picos>(secs * 1e12));
      double wall = since(t0);
      if (why == sim::StopReason::Fault) die("fault: " + b.fault()->message);
      uint64_t instr = b.instructions() - i0, skipped = b.fast_forwarded_instructions() - f0;
      std::printf("  %-11s fast-forward %-3s %2d loops on: %5.1f s virtual in %6.2f s wall = %6.2fx real time; "
                  "%6.1f M instr/s accounted (%.1f M/s executed, %.1f %% fast-forwarded)\n",
                  engine_name(e), ff ? "on" : "off", on, secs, wall, secs / wall, instr / wall / 1e6,
                  (instr - skipped) / wall / 1e6, 100.0 * skipped / std::max<uint64_t>(instr, 1));
    }
  }
}

// Wall time per mixer tick: the whole board (tick, dispatch, the controller
// loop between ticks, every model) with the 14 tracks sounding, fast-forward
// on, over 2 s of virtual time.
void tick_wall(const std::string& elf, const std::string& media, const Engines& engines) {
  std::printf("\nOne mixer tick with 14 sounding tracks, wall time (whole board, fast-forward on, 2 s virtual):\n");
  for (Engine e : engines) {
    BootedFirmware f = boot_to_main_screen(elf, media, engine_config(e, true));
    sim::Board& b = *f.board;
    uint32_t tracks = sym(b, "tracks");
    for (int k : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
      uint32_t t = tracks + kTrackSize * k;
      b.write32(t + kCaddr, b.read32(t + kSaddr) + 40);
      b.write8(t + kPlaying, 1);
      b.write8(t + kOn, 1);
    }
    double secs = e == Engine::Unicorn ? 0.5 : 2.0;
    uint64_t irq0 = b.interrupts_taken(), c0 = b.cycles();
    auto t0 = Clock::now();
    b.run_for(static_cast<sim::Picos>(secs * 1e12));
    double wall = since(t0);
    uint64_t n = b.interrupts_taken() - irq0;
    std::printf("  %-11s %8llu ticks in %.3f s wall: %.3f us per tick (%.1f cycles of CPU time per tick, all code)\n",
                engine_name(e), (unsigned long long)n, wall, wall / n * 1e6, double(b.cycles() - c0) / n);
  }
}

// The tick handler alone, many times on the booted board: the CPU enters
// isr_timer0Asm in IRQ mode as the boot ROM's dispatch leaves it (LR the
// interrupted PC + 4, SPSR the interrupted CPSR) and is timed from there to
// its return, the board and its models running as usual meanwhile. Between
// two ticks one frame period passes with the firmware's own tick masked at
// INTMSK, so the FIFO has the room it has in a real frame.
void tick_alone(const std::string& elf, const std::string& media, const Engines& engines) {
  std::printf("\nThe tick handler alone (isr_timer0Asm entry to return, 14 sounding tracks, fast-forward on, "
              "one tick per frame):\n");
  constexpr uint32_t kIntmsk = 0x01e0000c, kTimer0 = 1u << 13, kModeIrq = 0x12;
  for (Engine e : engines) {
    BootedFirmware f = boot_to_main_screen(elf, media, engine_config(e, true));
    sim::Board& b = *f.board;
    uint32_t tracks = sym(b, "tracks"), isr = sym(b, "isr_timer0Asm");
    const sim::Picos frame = b.peripherals().iis.frame_period();
    const int n = e == Engine::Unicorn ? 2000 : 20000;
    double wall = 0, clock_cost = 0;
    uint64_t instr = 0, cycles = 0;
    for (int i = 0; i < n; ++i) {
      b.write32(kIntmsk, b.read32(kIntmsk) | kTimer0);
      b.run_for(frame);
      for (int k : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {  // a track that ended starts again
        uint32_t t = tracks + kTrackSize * k;
        if (b.read8(t + kPlaying) && b.read8(t + kOn)) continue;
        b.write32(t + kCaddr, b.read32(t + kSaddr) + 40);
        b.write8(t + kPlaying, 1);
        b.write8(t + kOn, 1);
      }
      sim::CpuEngine& cpu = b.cpu();
      uint32_t pc = cpu.pc(), cpsr = cpu.cpsr();
      cpu.set_cpsr((cpsr & ~0x3fu) | kModeIrq | sim::kCpsrI);  // ARM state, IRQ mode, as the vector enters it
      cpu.set_spsr(cpsr | sim::kCpsrI | sim::kCpsrF);          // no interrupt is taken after the return
      cpu.set_reg(14, ROM_TRAP_CALL_RETURN + 4);
      cpu.set_pc(isr);
      uint64_t i0 = b.instructions(), c0 = b.cycles();
      auto t0 = Clock::now();
      sim::StopReason why = b.run_for(sim::ms(1));
      auto t1 = Clock::now();
      if (why != sim::StopReason::CallReturned) die(std::string("the tick did not return: ") + sim::stop_reason_name(why));
      wall += std::chrono::duration<double>(t1 - t0).count();
      clock_cost += std::chrono::duration<double>(Clock::now() - t1).count();
      instr += b.instructions() - i0;
      cycles += b.cycles() - c0;
      cpu.set_cpsr(cpsr);
      cpu.set_pc(pc);
    }
    std::printf("  %-11s %6d ticks: %.3f us wall per tick (clock reading %.3f us), %.1f instructions and %.1f cycles "
                "per tick; goal <= 1.3 us: %s\n",
                engine_name(e), n, (wall - clock_cost) / n * 1e6, clock_cost / n * 1e6, double(instr) / n,
                double(cycles) / n, (wall - clock_cost) / n <= 1.3e-6 ? "met" : "NOT met");
  }
}

}  // namespace bench
