// The profiler on a program whose cycles are counted by hand
// (target/profile_probe.S): a bare core, every memory access one cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "arm7/arm7.h"
#include "core/elf.h"
#include "profile/profiler.h"

namespace {

constexpr uint32_t kRamSize = 0x100000;
constexpr uint32_t kLines = 0x00f00000;  // bit 0: the IRQ line, bit 1: FIQ

class ProbeBus : public arm7::Bus {
 public:
  std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize);
  arm7::Core* core = nullptr;
  arm7::Region region(uint32_t addr) override {
    if (addr < kRamSize) return {.base = 0, .size = kRamSize, .host = ram.data(), .writable = true};
    return {.base = addr & ~0xfffu, .size = 4096, .host = nullptr, .writable = false};
  }
  bool read(uint32_t, unsigned, unsigned, uint32_t&, unsigned& cycles) override {
    cycles = 1;
    return false;
  }
  bool write(uint32_t addr, unsigned, uint32_t value, unsigned, unsigned& cycles) override {
    cycles = 1;
    if (addr != kLines) return false;
    core->set_irq_line(value & 1);
    core->set_fiq_line(value & 2);
    return true;
  }
};

struct HandlerLog : sim::ProfileListener {
  std::vector<sim::HandlerRun> runs;
  int entered = 0;
  void exception_entered(arm7::Exception, size_t, uint64_t) override { ++entered; }
  void exception_left(const sim::HandlerRun& r) override { runs.push_back(r); }
};

// The probe run to `done` under the profiler; `budget`: the overrun budget.
struct ProfiledRun {
  sim::ElfImage elf;
  sim::FunctionMap map;
  ProbeBus bus;
  arm7::Core core{bus};
  std::unique_ptr<sim::Profiler> profiler;
  HandlerLog log;

  ProfiledRun(sim::ElfImage image, uint64_t budget) : elf(std::move(image)) {
    for (const sim::ElfSegment& s : elf.segments()) std::memcpy(&bus.ram[s.paddr], s.data.data(), s.data.size());
    bus.core = &core;
    map.add_elf(elf);
    core.reset();
    core.set_reg(15, *elf.symbol("_start"));
    profiler = std::make_unique<sim::Profiler>(map, core.reg(15), core.cycles(), map.at(*elf.symbol("vectors")));
    profiler->set_overrun_budget(budget);
    profiler->add_listener(&log);
    core.set_observer(profiler.get());
    core.add_breakpoint(*elf.symbol("done"));
    stop = core.run(100000);
    profiler->flush(core.cycles());
  }
  arm7::StopReason stop;
};

sim::ElfImage load_probe() {
  std::string error;
  auto elf = sim::ElfImage::load(PROFILE_PROBE_ELF, error);
  if (!elf) ADD_FAILURE() << error;
  return elf ? std::move(*elf) : sim::ElfImage();
}

// Which function an address belongs to, from the probe's symbols.
TEST(FunctionMap, NamesAddressesByTheElfsFunctions) {
  sim::ElfImage elf = load_probe();
  sim::FunctionMap map;
  map.add_elf(elf);
  map.add_range(0x80000, 0x90000, "[rom]");
  uint32_t thumb_fn = *elf.symbol("thumb_fn") & ~1u;
  struct Case {
    uint32_t addr;
    const char* name;
  } cases[] = {
      {*elf.symbol("vectors") + 0x18, "vectors"},
      {*elf.symbol("done"), "_start"},        // a label inside a sized function is part of it
      {thumb_fn, "thumb_fn"},                  // a Thumb symbol's bit 0 dropped
      {thumb_fn + 2, "thumb_fn"},
      {*elf.symbol("irq_work") + 8, "irq_work"},
      {0x80010, "[rom]"},                      // a range no symbol covers
      {0x70000, "[unknown]"},
  };
  for (const Case& c : cases) EXPECT_EQ(map.name(map.at(c.addr)), c.name) << std::hex << c.addr;
}

TEST(Profiler, CountsEachFunctionsCyclesAsCountedByHand) {
  ProfiledRun run(load_probe(), 0);
  ASSERT_EQ(run.stop, arm7::StopReason::Breakpoint);
  ASSERT_EQ(run.core.reg(15), *run.elf.symbol("done"));
  const sim::CallTree& tree = run.profiler->tree();
  // Every cycle of the run is charged somewhere, once.
  EXPECT_EQ(tree.total_cycles(), run.core.cycles());
  EXPECT_EQ(run.core.cycles(), 159u);

  struct Expect {
    uint64_t self, total, calls;
  };
  // Thread: _start 7, main 26, leaf 14 per call (twice from main, once from
  // mid, once through tail's tail call), mid 16, tail 4, thumb_fn 4 (an
  // interworking call: MOV LR,PC + BX). The interrupt raised inside mid:
  // entry 3 + vector branch 3 in [IRQ], irq_handler 22, irq_work 5; none of
  // it in mid. The FIQ raised inside irq_handler: [FIQ] 6, fiq_handler 7;
  // none of it in irq_handler.
  const std::map<std::string, Expect> want = {
      {"_start", {7, 113, 1}},   {"main", {26, 106, 1}},       {"leaf", {56, 56, 4}},
      {"mid", {16, 30, 1}},      {"tail", {4, 4, 1}},          {"thumb_fn", {4, 4, 1}},
      {"[IRQ]", {6, 33, 1}},     {"irq_handler", {22, 27, 1}}, {"irq_work", {5, 5, 1}},
      {"[FIQ]", {6, 13, 1}},     {"fiq_handler", {7, 7, 1}},
  };
  std::map<std::string, Expect> got;
  for (const sim::CallTree::Row& r : tree.functions())
    if (r.self || r.calls) got[run.map.name(r.func)] = {r.self, r.total, r.calls};
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [name, w] : want) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(got.count(name));
    EXPECT_EQ(got[name].self, w.self);
    EXPECT_EQ(got[name].total, w.total);
    EXPECT_EQ(got[name].calls, w.calls);
  }
}

TEST(Profiler, WritesFoldedStacksWithInterruptsUnderTheirHandler) {
  ProfiledRun run(load_probe(), 0);
  std::FILE* f = std::tmpfile();
  run.profiler->tree().write_folded(f, run.map);
  std::rewind(f);
  std::map<std::string, uint64_t> folded;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    std::string s(line);
    size_t sp = s.rfind(' ');
    folded[s.substr(0, sp)] = std::stoull(s.substr(sp + 1));
  }
  std::fclose(f);
  const std::map<std::string, uint64_t> want = {
      {"_start", 7},
      {"_start;main", 26},
      {"_start;main;leaf", 42},
      {"_start;main;mid", 16},
      {"_start;main;mid;leaf", 14},
      {"_start;main;tail", 4},
      {"_start;main;thumb_fn", 4},
      {"[IRQ]", 6},
      {"[IRQ];irq_handler", 22},
      {"[IRQ];irq_handler;irq_work", 5},
      {"[FIQ]", 6},
      {"[FIQ];fiq_handler", 7},
  };
  EXPECT_EQ(folded, want);
}

// The handler runs as the listeners see them (the FIQ ends first, nested in
// the IRQ), and where an overrun of each budget is caught: the path of that
// handler's own stack when the budget ran out. From the IRQ's entry: [IRQ]
// 0..6, irq_handler 6..17, the FIQ 17..30 ([FIQ] 17..23, fiq_handler
// 23..30), irq_handler 30..33, irq_work 33..38, irq_handler 38..46.
TEST(Profiler, ReportsNestedHandlerRunsAndThePathWhereEachOverran) {
  struct Case {
    uint64_t budget;
    const char *irq_path, *fiq_path;  // "" : no overrun
  } cases[] = {
      {0, "", ""},                                            // no budget
      {46, "", ""},                                           // the IRQ takes exactly 46
      {45, "[IRQ];irq_handler", ""},                          // out at its return
      {35, "[IRQ];irq_handler;irq_work", ""},                 // in irq_work
      {20, "[IRQ];irq_handler", ""},                          // during the FIQ: its own stack's
      {10, "[IRQ];irq_handler", "[FIQ];fiq_handler"},
      {3, "[IRQ]", "[FIQ]"},                                  // still in the vectors
  };
  sim::ElfImage elf = load_probe();
  for (const Case& c : cases) {
    SCOPED_TRACE("budget " + std::to_string(c.budget));
    ProfiledRun run(elf, c.budget);
    EXPECT_EQ(run.log.entered, 2);
    ASSERT_EQ(run.log.runs.size(), 2u);
    const sim::HandlerRun &fiq = run.log.runs[0], &irq = run.log.runs[1];
    auto path = [&](const sim::HandlerRun& r) {
      return r.overrun_at == sim::CallTree::kRoot ? std::string() : run.profiler->tree().path(r.overrun_at, run.map);
    };
    EXPECT_EQ(fiq.exception, arm7::Exception::Fiq);
    EXPECT_EQ(fiq.depth, 2u);
    EXPECT_EQ(fiq.left - fiq.entered, 13u);
    EXPECT_EQ(fiq.nested, 0u);
    EXPECT_EQ(run.map.name(fiq.handler), "fiq_handler");
    EXPECT_EQ(path(fiq), c.fiq_path);
    EXPECT_EQ(irq.exception, arm7::Exception::Irq);
    EXPECT_EQ(irq.depth, 1u);
    EXPECT_EQ(irq.left - irq.entered, 46u);
    EXPECT_EQ(irq.nested, 13u);
    EXPECT_EQ(run.map.name(irq.handler), "irq_handler");
    EXPECT_EQ(path(irq), c.irq_path);
  }
}

}  // namespace
