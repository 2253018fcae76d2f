// Board snapshots: which sections make up the machine, in what order they
// load. The layout of each is in docs/snapshot-format.md.
#include <cstring>

#include "chip/intc.h"
#include "machine/board.h"
#include "core/snapshot_format.h"

namespace sim {

namespace {

constexpr uint32_t kPage = 4096;

// Memory as its non-zero 4 KB pages: most of SDRAM is empty or media.
void memory_io(StateIo& io, std::vector<uint8_t>& mem) {
  uint32_t page = kPage, pages = static_cast<uint32_t>(mem.size() / kPage);
  io(page, pages);
  if (io.loading() && (page != kPage || uint64_t(pages) * kPage != mem.size())) {
    io.fail("memory of " + std::to_string(uint64_t(pages) * page) + " bytes, the board has " +
            std::to_string(mem.size()));
    return;
  }
  std::vector<uint32_t> used;
  if (io.saving()) {
    static const uint8_t zero[kPage] = {};
    for (uint32_t i = 0; i < pages; ++i)
      if (std::memcmp(mem.data() + size_t(i) * kPage, zero, kPage) != 0) used.push_back(i);
  }
  io(used);
  if (io.loading()) std::memset(mem.data(), 0, mem.size());
  for (uint32_t i : used) {
    if (i >= pages) return io.fail("page " + std::to_string(i) + " lies outside the memory");
    io.bytes(mem.data() + size_t(i) * kPage, kPage);
  }
}

// Registers of every mode through the engine's own interface, so any
// engine's state saves the same way.
constexpr uint32_t kModes[] = {kModeUsr, kModeFiq, kModeIrq, kModeSvc, kModeAbt, kModeUnd};

void cpu_io(StateIo& io, CpuEngine& cpu, bool& halted) {
  uint32_t cpsr = cpu.cpsr();
  uint32_t r[16];
  for (int i = 0; i < 16; ++i) r[i] = cpu.reg(i);
  uint32_t banked[6][7], spsr[6];
  for (int m = 0; m < 6; ++m) {
    for (int i = 0; i < 7; ++i) banked[m][i] = cpu.banked_reg(kModes[m], 8 + i);
    // The SPSR of a mode is reached by entering it (the T bit kept, so the
    // PC stays where it is).
    cpu.set_cpsr((cpsr & ~0x1fu) | kModes[m]);
    spsr[m] = cpu.spsr();
    cpu.set_cpsr(cpsr);
  }
  uint64_t cycles = cpu.cycles(), instructions = cpu.instructions();
  halted = cpu.halted();
  io(cpsr, r, banked, spsr, halted, cycles, instructions);
  if (!io.loading() || !io.ok()) return;
  for (int m = 0; m < 6; ++m) {
    cpu.set_cpsr((cpsr & ~0x1fu) | kModes[m]);
    for (int i = 0; i < 7; ++i) cpu.set_reg(8 + i, banked[m][i]);
    if (kModes[m] != kModeUsr) cpu.set_spsr(spsr[m]);
  }
  cpu.set_cpsr(cpsr);
  for (int i = 0; i < 16; ++i) cpu.set_reg(i, r[i]);
  // Counts are only ever added to: the difference (mod 2^64) sets them.
  cpu.add_cycles(cycles - cpu.cycles(), instructions - cpu.instructions());
}

struct Part {
  const char* name;
  std::function<void(StateIo&)> io;
};

template <class M>
void part(std::vector<Part>& parts, const char* name, M& m) {
  parts.push_back({name, [&m](StateIo& io) { m.serialize(io); }});
}

// Every model's section, in load order (the order they were made in).
std::vector<Part> model_parts(Peripherals& p) {
  std::vector<Part> parts;
  part(parts, "syscfg", p.syscfg);
  part(parts, "sbuscon", p.sbuscon);
  part(parts, "clock_power", p.clock_power);
  part(parts, "gpio", p.gpio);
  part(parts, "uart0", p.uart0);
  part(parts, "uart1", p.uart1);
  part(parts, "watchdog", p.watchdog);
  part(parts, "timers", p.timers);
  part(parts, "leds", p.leds);
  part(parts, "segs", p.segs);
  part(parts, "iis", p.iis);
  part(parts, "bdma", p.bdma);
  part(parts, "codec", p.codec);
  part(parts, "adc", p.adc);
  part(parts, "keypad", p.keypad);
  part(parts, "touch_panel", p.touch_panel);
  part(parts, "lcd", p.lcd);
  return parts;
}

}  // namespace

uint64_t Board::firmware_id() const {
  uint64_t h = fnv1a64(nullptr, 0);
  if (!elf_) return h;
  for (const ElfSegment& s : elf_->segments()) {
    uint32_t where[2] = {s.paddr, s.memsz};
    h = fnv1a64(where, sizeof where, h);
    h = fnv1a64(s.data.data(), s.data.size(), h);
  }
  return h;
}

// The image read at construction: hashed once (snapshots are taken often).
uint64_t Board::rom_id() const {
  if (!rom_id_) rom_id_ = fnv1a64(rom_.data(), rom_.size()) | 1;
  return rom_id_;
}

bool Board::save_state(std::vector<uint8_t>& out, std::string& error, bool sdram) {
  if (fault_) {
    error = "the board has stopped (" + fault_->kind + "): a snapshot of it could not run on";
    return false;
  }
  if (in_segment_) {
    error = "a snapshot is taken between runs, not inside one";
    return false;
  }
  SnapshotWriter w;
  w.section("meta", [&](StateIo& io) {
    uint64_t fw = firmware_id(), rom = rom_id(), t = now(), n = instructions();
    io(fw, rom, t, n);
  });
  w.section("board", [&](StateIo& io) {
    auto& ff = ff_.counts();
    io(mclk_, irq_line_, fiq_line_, rise_pending_, rise_time_, worst_latency_cycles_, irqs_taken_, ff.line_rises,
       misaligned_, misaligned_pcs_, ff.skipped);
    for (StackUse& s : stacks_) io(s.deepest);
  });
  w.section("cpu", [&](StateIo& io) {
    bool halted;
    cpu_io(io, *cpu_, halted);
  });
  if (sdram) w.section("sdram", [&](StateIo& io) { memory_io(io, sdram_); });
  w.section("sram", [&](StateIo& io) { memory_io(io, sram_); });
  w.section("pins", [&](StateIo& io) { pins_.serialize(io); });
  w.section("unmodelled", [&](StateIo& io) { unmodelled_.serialize(io); });
  w.section("intc", [&](StateIo& io) { intc_->serialize(io); });
  w.section("memctl", [&](StateIo& io) { memctl_->serialize(io); });
  for (Part& pt : model_parts(*periph_)) w.section(pt.name, pt.io);
  w.section("events", [&](StateIo& io) { sched_.serialize(io); });
  out = w.finish();
  return true;
}

bool Board::load_state(const std::vector<uint8_t>& data, std::string& error, bool sdram) {
  SnapshotReader r;
  if (!r.parse(data, error)) return false;
  if (!elf_) {
    error = "the board has no firmware: load the snapshot's firmware first";
    return false;
  }
  if (in_segment_) {
    error = "a snapshot loads between runs, not inside one";
    return false;
  }
  uint64_t fw = 0, rom = 0, t = 0, n = 0;
  if (!r.load("meta", [&](StateIo& io) { io(fw, rom, t, n); }, error)) return false;
  char b[160];
  if (fw != firmware_id()) {
    std::snprintf(b, sizeof b,
                  "made with another firmware (image %016llx; the one loaded is %016llx): load it with the ELF "
                  "it was taken with",
                  static_cast<unsigned long long>(fw), static_cast<unsigned long long>(firmware_id()));
    error = b;
    return false;
  }
  if (rom != rom_id()) {
    error = "made with another boot ROM image than this simulator's";
    return false;
  }
  bool ok =
      r.load("board", [&](StateIo& io) {
        auto& ff = ff_.counts();
        io(mclk_, irq_line_, fiq_line_, rise_pending_, rise_time_, worst_latency_cycles_, irqs_taken_,
           ff.line_rises, misaligned_, misaligned_pcs_, ff.skipped);
        for (StackUse& s : stacks_) io(s.deepest);
        period_ = period_of(mclk_);
        per_period_ = FixedDivisor(period_);
      }, error) &&
      r.load("cpu", [&](StateIo& io) {
        bool halted = false;
        cpu_io(io, *cpu_, halted);
        if (halted != cpu_->halted()) cpu_->set_halted(halted);
      }, error) &&
      (!sdram || r.load("sdram", [&](StateIo& io) { memory_io(io, sdram_); }, error)) &&
      r.load("sram", [&](StateIo& io) { memory_io(io, sram_); }, error) &&
      r.load("pins", [&](StateIo& io) { pins_.serialize(io); }, error) &&
      r.load("unmodelled", [&](StateIo& io) { unmodelled_.serialize(io); }, error) &&
      r.load("intc", [&](StateIo& io) { intc_->serialize(io); }, error) &&
      r.load("memctl", [&](StateIo& io) { memctl_->serialize(io); }, error);
  if (!ok) return false;
  for (Part& pt : model_parts(*periph_))
    if (!r.load(pt.name, pt.io, error)) return false;
  if (!r.load("events", [&](StateIo& io) { sched_.serialize(io); }, error)) return false;
  cpu_->set_irq_line(irq_line_);
  cpu_->set_fiq_line(fiq_line_);
  // Memory, wait states and code all changed behind the core's back.
  cpu_->invalidate_regions();
  cpu_->invalidate(kSdramBase, kSdramSize);
  cpu_->invalidate(kSramBase, kSramSize);
  // What the board ran before is forgotten: fault, stop, watch hit.
  fault_.reset();
  stop_ = false;
  external_stop_.store(false, std::memory_order_relaxed);
  ff_.state_loaded();
  return true;
}

}  // namespace sim
