#include "core/board.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "bootrom/bootrom_layout.h"
#include "core/arm_decode.h"
#include "chip/intc.h"

namespace sim {

namespace {
constexpr uint32_t kCyclesRom = 4, kCyclesSdram = 3, kCyclesSram = 1;
// Lowest address that counts as stack: the supervisor stack may grow this far
// down through the user region (the media lie below it).
constexpr uint32_t kStackFloor = 0x0c700000;

const char* const kSlotNames[ROM_TRAP_SLOT_COUNT] = {
    "pISR_RESET", "pISR_UNDEF", "pISR_SWI", "pISR_PABORT", "pISR_DABORT", "(reserved)", "pISR_IRQ",
    "pISR_FIQ", "pISR_ADC", "pISR_RTC", "pISR_UTXD1", "pISR_UTXD0", "pISR_SIO", "pISR_IIC",
    "pISR_URXD1", "pISR_URXD0", "pISR_TIMER5", "pISR_TIMER4", "pISR_TIMER3", "pISR_TIMER2",
    "pISR_TIMER1", "pISR_TIMER0", "pISR_UERR01", "pISR_WDT", "pISR_BDMA1", "pISR_BDMA0",
    "pISR_ZDMA1", "pISR_ZDMA0", "pISR_TICK", "pISR_PB", "pISR_ETHERNET", "pISR_TS", "pISR_KEYPAD",
    "pISR_USB"};

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

#ifndef S3CEV40_BOOTROM
#define S3CEV40_BOOTROM "bootrom.bin"
#endif
}  // namespace

const char* stop_reason_name(StopReason r) {
  switch (r) {
    case StopReason::TimeLimit: return "time limit";
    case StopReason::Requested: return "stop requested";
    case StopReason::Fault: return "fault";
    case StopReason::CallReturned: return "call returned";
    case StopReason::Breakpoint: return "breakpoint";
  }
  return "?";
}

Board::Board(BoardConfig config)
    : config_(std::move(config)),
      rom_(kRomSize, 0),
      sdram_(kSdramSize, 0),
      sram_(kSramSize, 0),
      unmodelled_([this](const std::string& l) { log(l); }) {
  cpu_ = std::make_unique<CpuEngine>(static_cast<CpuClient*>(this), config_.check_alignment);
  cpu_->map_memory(kRomBase, kRomSize, rom_.data(), false);
  cpu_->map_memory(kSdramBase, kSdramSize, sdram_.data(), true);
  cpu_->map_memory(kSramBase, kSramSize, sram_.data(), true);
  windows_.push_back(std::make_unique<MmioWindow>(kChipRegsBase, kChipRegsSize, &unmodelled_));
  windows_.back()->set_unstable_flag(&ff_unstable_);
  cpu_->map_mmio(kChipRegsBase, kChipRegsSize, windows_.back().get());

  std::string rom_path = config_.bootrom_path;
  if (rom_path.empty()) {
    const char* env = std::getenv("S3CEV40_BOOTROM");
    rom_path = env && *env ? env : S3CEV40_BOOTROM;
  }
  std::ifstream f(rom_path, std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), {});
  if (!f.good() && image.empty()) {
    std::fprintf(stderr, "%s: cannot read the boot ROM image\n", rom_path.c_str());
    std::exit(2);
  }
  std::memcpy(rom_.data(), image.data(), std::min<size_t>(image.size(), kRomSize));

  update_exits();
  intc_ = std::make_unique<InterruptController>([this](bool i, bool f) { interrupt_lines(i, f); });
  attach(InterruptController::kBase, 0x1000, intc_.get());
  update_costs();
  stacks_ = {StackUse{"supervisor", kSvcStack, kStackFloor, kSvcStack},
             StackUse{"undefined", kUndStack, kUndStack - 256, kUndStack},
             StackUse{"abort", kAbtStack, kAbtStack - 256, kAbtStack},
             StackUse{"IRQ", kIrqStack, kIrqStack - 256, kIrqStack},
             StackUse{"FIQ", kFiqStack, kFiqStack - 256, kFiqStack},
             StackUse{"user", kUsrStack, kStackFloor, kUsrStack}};
  install_peripherals(*this, periph_);

  // Until the loader runs: supervisor mode, interrupts off, at the reset vector.
  cpu_->set_cpsr(kModeSvc | kCpsrI | kCpsrF);
}

Board::~Board() = default;

void Board::log(const std::string& line) const {
  if (config_.log)
    config_.log(line);
  else
    std::fprintf(stderr, "[sim] %s\n", line.c_str());
}

void Board::update_costs() {
  Picos period = period_of(mclk_);
  cost_rom_ = kCyclesRom * period;
  cost_sdram_ = kCyclesSdram * period;
  cost_sram_ = kCyclesSram * period;
}

void Board::set_mclk(uint32_t hz) {
  if (hz == 0 || hz == mclk_) return;
  mclk_ = hz;
  update_costs();
  for (auto& fn : mclk_listeners_) fn(hz);
}

MmioWindow* Board::window_for(uint32_t addr) {
  for (auto& w : windows_)
    if (addr >= w->base() && addr - w->base() < w->size()) return w.get();
  return nullptr;
}

void Board::attach(uint32_t addr, uint32_t size, MmioDevice* dev) {
  MmioWindow* w = window_for(addr);
  if (!w) {
    uint32_t base = addr & ~0xfffu;
    uint32_t len = ((addr + size + 0xfff) & ~0xfffu) - base;
    windows_.push_back(std::make_unique<MmioWindow>(base, len, &unmodelled_));
    w = windows_.back().get();
    w->set_unstable_flag(&ff_unstable_);
    cpu_->map_mmio(base, len, w);
  }
  w->attach(addr, size, dev);
}

uint8_t* Board::host_ptr(uint32_t addr, uint32_t len) {
  auto in = [&](uint32_t base, uint32_t size) { return addr >= base && addr - base <= size && len <= size - (addr - base); };
  if (in(kSdramBase, kSdramSize)) return sdram_.data() + (addr - kSdramBase);
  if (in(kSramBase, kSramSize)) return sram_.data() + (addr - kSramBase);
  if (in(kRomBase, kRomSize)) return rom_.data() + (addr - kRomBase);
  return nullptr;
}

// Host-side accesses: memory directly, registers through their models.
uint32_t Board::read32(uint32_t addr) {
  if (uint8_t* p = host_ptr(addr, 4)) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  if (MmioWindow* w = window_for(addr)) return w->read(addr - w->base(), 4);
  raise_fault("unmapped access", "host read of unmapped address " + hex(addr), addr);
  return 0;
}
uint16_t Board::read16(uint32_t addr) {
  if (uint8_t* p = host_ptr(addr, 2)) return static_cast<uint16_t>(p[0] | p[1] << 8);
  if (MmioWindow* w = window_for(addr)) return static_cast<uint16_t>(w->read(addr - w->base(), 2));
  raise_fault("unmapped access", "host read of unmapped address " + hex(addr), addr);
  return 0;
}
uint8_t Board::read8(uint32_t addr) {
  if (uint8_t* p = host_ptr(addr, 1)) return *p;
  if (MmioWindow* w = window_for(addr)) return static_cast<uint8_t>(w->read(addr - w->base(), 1));
  raise_fault("unmapped access", "host read of unmapped address " + hex(addr), addr);
  return 0;
}
void Board::write32(uint32_t addr, uint32_t v) {
  if (uint8_t* p = host_ptr(addr, 4)) return (void)std::memcpy(p, &v, 4);
  if (MmioWindow* w = window_for(addr)) return w->write(addr - w->base(), v, 4);
  raise_fault("unmapped access", "host write of unmapped address " + hex(addr), addr);
}
void Board::write16(uint32_t addr, uint16_t v) {
  if (uint8_t* p = host_ptr(addr, 2)) return (void)std::memcpy(p, &v, 2);
  if (MmioWindow* w = window_for(addr)) return w->write(addr - w->base(), v, 2);
  raise_fault("unmapped access", "host write of unmapped address " + hex(addr), addr);
}
void Board::write8(uint32_t addr, uint8_t v) {
  if (uint8_t* p = host_ptr(addr, 1)) return (void)(*p = v);
  if (MmioWindow* w = window_for(addr)) return w->write(addr - w->base(), v, 1);
  raise_fault("unmapped access", "host write of unmapped address " + hex(addr), addr);
}
bool Board::write_block(uint32_t addr, const std::vector<uint8_t>& bytes) {
  uint8_t* p = host_ptr(addr, static_cast<uint32_t>(bytes.size()));
  if (!p) return false;
  std::memcpy(p, bytes.data(), bytes.size());
  return true;
}

std::optional<uint32_t> Board::symbol(const std::string& name) const {
  if (!elf_) return std::nullopt;
  return elf_->symbol(name);
}

std::string Board::describe_pc(uint32_t pc) const {
  if (pc < kRomSize) return hex(pc) + " (boot ROM)";
  if (elf_) return hex(pc) + " (" + elf_->describe(pc) + ")";
  return hex(pc);
}

bool Board::load_firmware(const std::string& path, std::string& error) {
  auto img = ElfImage::load(path, error);
  if (!img) return false;
  for (const ElfSegment& s : img->segments()) {
    uint8_t* p = host_ptr(s.paddr, s.memsz);
    if (!p || s.paddr < kSdramBase) {
      error = path + ": segment at " + hex(s.paddr) + " (" + std::to_string(s.memsz) +
              " bytes) lies outside SDRAM and on-chip SRAM";
      return false;
    }
    std::memcpy(p, s.data.data(), s.data.size());
    std::memset(p + s.data.size(), 0, s.memsz - s.data.size());  // .bss
  }
  auto main_addr = img->symbol("main");
  uint32_t entry = main_addr ? *main_addr : img->entry();
  elf_ = std::move(img);

  // Every handler slot starts at its ROM default, which reports itself.
  for (uint32_t n = 0; n < ROM_TRAP_SLOT_COUNT; ++n) write32(kIsrTable + 4 * n, ROM_TRAP_SLOT_DEFAULT(n));
  const struct { uint32_t mode, top; } stacks[] = {
      {kModeUnd, kUndStack}, {kModeAbt, kAbtStack}, {kModeIrq, kIrqStack},
      {kModeFiq, kFiqStack}, {kModeSys, kUsrStack}, {kModeSvc, kSvcStack}};
  for (auto s : stacks) {
    cpu_->set_cpsr(s.mode | kCpsrI | kCpsrF);
    cpu_->set_reg(13, s.top);
  }
  cpu_->set_cpsr(kModeSvc | kCpsrI | kCpsrF);
  for (int r = 0; r < 13; ++r) cpu_->set_reg(r, 0);
  cpu_->set_reg(14, ROM_TRAP_MAIN_RETURN);
  cpu_->set_pc(entry);
  return true;
}

// ---------------------------------------------------------------------------
// Execution

void Board::on_block(uint32_t addr, uint32_t bytes) {
  block_addr_ = addr;  // for locating a bad data access inside the block
  block_bytes_ = bytes;
  bool fired = false;
  if (sched_.next_due() <= sched_.now()) {
    sched_.run_due();
    fired = true;
  }
  if ((irq_line_ || fiq_line_) && !stop_ && take_interrupt(addr)) return break_poll_sequence();
  // To stop between blocks the CPU is sent to the ROM's park trap (an exit)
  // instead of this block, which then runs when the board resumes. Stopping
  // with uc_emu_stop instead lets the block run and leaves a stale PC when
  // code hooks are installed.
  if (stop_ || external_stop_.load(std::memory_order_relaxed) || sched_.now() >= deadline_) {
    if (!stop_)
      stop_reason_ = external_stop_.load(std::memory_order_relaxed) ? StopReason::Requested : StopReason::TimeLimit;
    stop_ = true;
    park_pc_ = addr;
    cpu_->redirect(ROM_TRAP_PARK);
    return break_poll_sequence();
  }

  uint32_t n = bytes >> 2;
  Picos per = addr >= kSramBase ? cost_sram_ : addr >= kSdramBase ? cost_sdram_ : cost_rom_;
  uint32_t cyc = addr >= kSramBase ? kCyclesSram : addr >= kSdramBase ? kCyclesSdram : kCyclesRom;
  if (config_.fast_forward) {
    // The same block again, and nothing but it ran since its last start.
    bool clean = !fired && !ff_unstable_ && !stepping_;
    bool again = addr == ff_last_addr_ && bytes == ff_last_bytes_ && clean;
    if (!again) ff_regs_valid_ = false;
    ff_last_addr_ = addr;
    ff_last_bytes_ = bytes;
    ff_unstable_ = false;
    if (again) {
      ff_pass_len_ = 0;  // a self-loop is not part of a longer pass
      fast_forward(addr, bytes, per * n, n * cyc);
    } else {
      track_pass(addr, bytes, per * n, n * cyc, clean);
    }
  }
  instret_ += n;
  cycles_ += uint64_t(n) * cyc;
  sched_.advance_to(sched_.now() + per * n);
}

// The block at `addr` is about to run again after an iteration in which
// nothing it read could change. If it is a pure polling loop whose registers
// came back the same, every further iteration until the next event (or the
// end of the run) computes the same again: account them without running them.
// Iteration k of the skipped ones would start at now + k x period and read
// at the end of its charged time, so only those that end before the next
// event are skipped; the next one runs for real.
void Board::fast_forward(uint32_t addr, uint32_t bytes, Picos period, uint32_t cycles_per_iteration) {
  const PollLoopCache::Info& info = ff_cache_.analyse(addr, host_ptr(addr, bytes), bytes);
  if (!info.pure && info.countdown.kind == Countdown::None) return;
  for (uint32_t b : breakpoints_)
    if (b - addr < bytes) return;
  if (cpu_->code_hook_in(addr, addr + bytes - 1)) return;
  if (!info.pure) return skip_countdown(info.countdown, bytes, period, cycles_per_iteration);
  uint32_t regs[17];
  for (int r = 0; r < 16; ++r) regs[r] = cpu_->reg(r);
  regs[16] = cpu_->cpsr();
  bool same = ff_regs_valid_ && std::memcmp(regs, ff_regs_, sizeof regs) == 0;
  std::memcpy(ff_regs_, regs, sizeof regs);
  ff_regs_valid_ = true;
  if (!same || (regs[16] & kCpsrT) || period == 0) return;
  Picos t = sched_.now();
  // A loop with nothing scheduled is skipped a second at a time.
  Picos limit = std::min({sched_.next_due(), deadline_, t + seconds(1)});
  if (limit <= t) return;
  uint64_t k = (limit - t - 1) / period;
  if (k == 0) return;
  account_skipped(k, bytes, period, cycles_per_iteration);
}

// Follows the blocks run since the last event; when the CPU comes back to
// the first of them, that cycle is a candidate idle pass.
void Board::track_pass(uint32_t addr, uint32_t bytes, Picos period, uint32_t cycles, bool clean) {
  if (!clean) {
    ff_pass_len_ = 0;
    ff_pass_state_.clear();
  }
  if (ff_pass_len_ >= 2 && ff_pass_[0].addr == addr && ff_pass_[0].bytes == bytes) {
    try_pass();
    ff_pass_len_ = 1;
    return;
  }
  if (ff_pass_len_ == kMaxPass) {
    std::copy(ff_pass_ + 1, ff_pass_ + kMaxPass, ff_pass_);
    --ff_pass_len_;
    ff_pass_state_.clear();
  }
  ff_pass_[ff_pass_len_++] = {addr, bytes, period, cycles};
}

// At the head of a candidate pass, before it runs again. The state the pass
// can change (registers, flags and mode, the interrupt lines, every word it
// stores to) is compared with the previous visit; equal means the pass
// changed nothing, and the passes up to the next event are accounted.
void Board::try_pass() {
  std::vector<PathBlock> path;
  Picos period = 0;
  uint64_t cycles = 0, instructions = 0;
  for (int i = 0; i < ff_pass_len_; ++i) {
    path.push_back({ff_pass_[i].addr, ff_pass_[i].bytes});
    period += ff_pass_[i].period;
    cycles += ff_pass_[i].cycles;
    instructions += ff_pass_[i].bytes >> 2;
  }
  PollLoopCache::Pass* pass =
      ff_cache_.analyse_pass(path, [this](uint32_t a, uint32_t n) -> const uint8_t* { return host_ptr(a, n); });
  if (!pass || !pass->ok || period == 0) return;
  if (pass->backoff) {
    --pass->backoff;
    return;
  }
  for (const PathBlock& b : path) {
    for (uint32_t bp : breakpoints_)
      if (bp - b.addr < b.bytes) return;
    if (cpu_->code_hook_in(b.addr, b.addr + b.bytes - 1)) return;
  }
  std::vector<uint32_t> state;
  for (int r = 0; r < 16; ++r) state.push_back(cpu_->reg(r));
  state.push_back(cpu_->cpsr());
  if (state.back() & kCpsrT) return;
  state.push_back(uint32_t(irq_line_) | uint32_t(fiq_line_) << 1);
  state.push_back(static_cast<uint32_t>(line_rises_));
  for (const PassStore& s : pass->stores) {
    uint32_t at = (state[s.base] + static_cast<uint32_t>(s.offset)) & ~3u;
    if (uint8_t* p = at >= kSdramBase ? host_ptr(at, 4) : nullptr) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      state.push_back(v);
      continue;
    }
    MmioWindow* w = window_for(at);
    MmioDevice* dev = w ? w->device_at(at) : nullptr;
    if (!dev || !dev->plain_register(at & 0xfff)) return;
    bool saved = ff_unstable_;
    state.push_back(w->read(at - w->base(), 4));
    ff_unstable_ = saved;
  }
  bool same = path == ff_pass_path_ && state == ff_pass_state_;
  ff_pass_path_ = path;
  ff_pass_state_ = state;
  if (!same) {
    // A pass that keeps changing state (a loop doing work): look again later.
    if (++pass->failures >= 8) pass->backoff = 256, pass->failures = 0;
    return;
  }
  pass->failures = 0;
  Picos t = sched_.now();
  Picos limit = std::min({sched_.next_due(), deadline_, t + seconds(1)});
  if (limit <= t) return;
  uint64_t k = (limit - t - 1) / period;
  if (k == 0) return;
  instret_ += k * instructions;
  cycles_ += k * cycles;
  ff_instructions_ += k * instructions;
  sched_.advance_to(t + k * period);
}

void Board::account_skipped(uint64_t k, uint32_t bytes, Picos period, uint32_t cycles_per_iteration) {
  uint32_t n = bytes >> 2;
  instret_ += k * n;
  cycles_ += k * cycles_per_iteration;
  ff_instructions_ += k * n;
  sched_.advance_to(sched_.now() + k * period);
}

// A countdown at the start of an iteration with the counter at v: the next
// v - 1 iterations loop back, the v-th leaves. Skips up to v - 1 of them
// (and not past the next event) and leaves the counter, the register and the
// flags as the last skipped iteration would.
void Board::skip_countdown(const Countdown& c, uint32_t bytes, Picos period, uint32_t cycles_per_iteration) {
  if ((cpu_->cpsr() & kCpsrT) || period == 0) return;
  uint8_t* mem = nullptr;
  uint32_t v;
  if (c.kind == Countdown::Memory) {
    uint32_t at = cpu_->reg(c.base) + static_cast<uint32_t>(c.offset);
    mem = (at & 3) || at < kSdramBase ? nullptr : host_ptr(at, 4);
    if (!mem) return;
    std::memcpy(&v, mem, 4);
  } else {
    v = cpu_->reg(c.counter);
  }
  if (v <= 1) return;
  Picos t = sched_.now();
  Picos limit = std::min({sched_.next_due(), deadline_, t + seconds(1)});
  if (limit <= t) return;
  uint64_t k = std::min<uint64_t>((limit - t - 1) / period, v - 1);
  if (k == 0) return;
  uint32_t left = v - static_cast<uint32_t>(k);  // >= 1
  cpu_->set_reg(c.counter, left);
  uint32_t n = left >> 31, vflag = 0;
  if (mem) {
    std::memcpy(mem, &left, 4);  // flags of cmp left, #0: C set, V clear
  } else {
    vflag = (left + 1) == 0x80000000u;  // of subs from left + 1 (>= 2: no borrow)
  }
  uint32_t flags = n << 31 | 1u << 29 | vflag << 28;
  uint32_t cpsr = cpu_->cpsr();
  if ((cpsr >> 28) != (flags >> 28)) cpu_->set_cpsr((cpsr & 0x0fffffffu) | flags);
  account_skipped(k, bytes, period, cycles_per_iteration);
}

bool Board::take_interrupt(uint32_t addr) {
  uint32_t cpsr = cpu_->cpsr();
  if (fiq_line_ && !(cpsr & kCpsrF)) {
    cpu_->enter_exception(kModeFiq, 0x1c, addr + 4, true);
  } else if (irq_line_ && !(cpsr & kCpsrI)) {
    intc_->acknowledge_irq();
    cpu_->enter_exception(kModeIrq, 0x18, addr + 4, false);
  } else {
    rise_pending_ = false;  // masked by the firmware: not a latency sample
    return false;
  }
  if (rise_pending_) {
    uint64_t cycles = cycles_in(sched_.now() - rise_time_, mclk_);
    if (cycles > worst_latency_cycles_) worst_latency_cycles_ = cycles;
    rise_pending_ = false;
  }
  ++irqs_taken_;
  return true;
}

void Board::interrupt_lines(bool irq, bool fiq) {
  if ((irq && !irq_line_) || (fiq && !fiq_line_)) {
    ++line_rises_;
    // A request raised by an event counts from the event's due time.
    rise_time_ = sched_.in_event() ? sched_.fire_time() : sched_.now();
    rise_pending_ = true;
  }
  irq_line_ = irq;
  fiq_line_ = fiq;
}

void Board::on_swi(uint32_t next_pc) { cpu_->enter_exception(kModeSvc, 0x08, next_pc, false); }

void Board::on_undefined(uint32_t pc) { cpu_->enter_exception(kModeUnd, 0x04, pc + 4, false); }

void Board::on_bad_access(AccessKind kind, uint32_t addr, unsigned size, bool misaligned) {
  const char* what = kind == AccessKind::Fetch ? "instruction fetch from"
                     : kind == AccessKind::Write ? "write to"
                                                 : "read from";
  uint32_t pc = cpu_->pc();
  if (kind != AccessKind::Fetch) pc = locate_access(addr);
  std::string msg;
  if (misaligned)
    msg = std::string("misaligned ") + std::to_string(size) + "-byte " + what + " " + hex(addr);
  else if (kind == AccessKind::Write && addr < kRomSize)
    msg = std::string("write to ROM at ") + hex(addr);
  else
    msg = std::string(what) + " unmapped address " + hex(addr);
  raise_fault(misaligned ? "misaligned access" : "bad access", msg, addr, pc);
  cpu_->stop();
}

// Unicorn gives the PC of the block's start for a bad access; the registers
// are those just before the faulting instruction, which finds it.
uint32_t Board::locate_access(uint32_t addr) {
  uint32_t regs[16];
  for (int r = 0; r < 16; ++r) regs[r] = cpu_->reg(r);
  const uint8_t* code = host_ptr(block_addr_, block_bytes_);
  if (!code) return block_addr_;
  return find_faulting_access(code, block_addr_, block_bytes_, addr, regs).value_or(block_addr_);
}

void Board::on_data_access(AccessKind kind, uint32_t addr, unsigned size) {
  if (addr & (size - 1)) return on_bad_access(kind, addr, size, true);
  if (kind != AccessKind::Write || addr < kStackFloor || addr >= kFiqStack) return;
  uint32_t mode = cpu_->cpsr() & 0x1f;
  for (StackUse& s : stacks_) {
    bool owner = (mode == kModeUsr || mode == kModeSys) ? s.top == kUsrStack
                                                         : std::strcmp(s.mode, mode_name(mode)) == 0;
    if (!owner) continue;
    if (addr >= s.top) return;  // above its own stack: some other region's data
    if (addr < s.limit) {
      raise_fault("stack overrun", std::string(s.mode) + " stack overrun: write at " + hex(addr) +
                                       ", below its region " + hex(s.limit) + "-" + hex(s.top), addr);
      return;
    }
    if (addr < s.deepest) s.deepest = addr;
    return;
  }
}

void Board::raise_fault(const std::string& kind, const std::string& message, uint32_t addr) {
  raise_fault(kind, message, addr, cpu_->pc());
}

void Board::raise_fault(const std::string& kind, const std::string& message, uint32_t addr, uint32_t pc) {
  if (!fault_) {
    Fault f;
    f.kind = kind;
    f.pc = pc;
    f.cpsr = cpu_->cpsr();
    f.addr = addr;
    f.message = message + " at pc " + describe_pc(f.pc) + " in " + mode_name(f.cpsr) + " mode";
    fault_ = f;
  }
  stop_ = true;
  stop_reason_ = StopReason::Fault;
  cpu_->stop();
}

void Board::on_trap(uint32_t addr) {
  uint32_t n = (addr - ROM_TRAP_BASE) / 4;
  if (addr == ROM_TRAP_CALL_RETURN) {
    call_returned_ = true;
    stop_ = true;
    stop_reason_ = StopReason::CallReturned;
  } else if (addr == ROM_TRAP_MAIN_RETURN) {
    raise_fault("main returned", "main returned to the boot ROM");
  } else if (n < ROM_TRAP_SLOT_COUNT) {
    // Reached through a slot still holding its ROM default: the exception's
    // own mode holds the return address of the code that caused it.
    // LR points 4 past the instruction concerned (8 for a data abort).
    uint32_t lr = cpu_->reg(14), spsr = cpu_->spsr();
    uint32_t at = lr - (n == 4 ? 8 : 4);
    raise_fault("unhandled exception",
                std::string("unhandled exception: ") + kSlotNames[n] + " holds its ROM default (at " +
                    describe_pc(at) + ", " + mode_name(spsr) + " mode)");
    fault_->addr = at;
  } else {
    raise_fault("unhandled exception", "execution reached unused ROM trap " + hex(addr));
  }
}

int Board::add_watch(uint32_t addr, std::function<void(uint32_t)> fn) {
  return cpu_->add_code_hook(addr, addr, std::move(fn));
}

void Board::remove_watch(int id) { cpu_->remove_code_hook(id); }

void Board::update_exits() {
  std::vector<uint32_t> exits;
  for (uint32_t n = 0; n < ROM_TRAP_COUNT; ++n) exits.push_back(ROM_TRAP_BASE + 4 * n);
  exits.insert(exits.end(), breakpoints_.begin(), breakpoints_.end());
  cpu_->set_exits(exits);
}

void Board::add_breakpoint(uint32_t addr) {
  for (uint32_t b : breakpoints_)
    if (b == addr) return;
  breakpoints_.push_back(addr);
  update_exits();
}

void Board::remove_breakpoint(uint32_t addr) {
  std::erase(breakpoints_, addr);
  update_exits();
}

StopReason Board::handle_exit() {
  uint32_t pc = cpu_->pc();
  if (pc == ROM_TRAP_PARK) {
    cpu_->set_pc(park_pc_);
    return fault_ ? StopReason::Fault : stop_reason_;
  }
  if (pc >= ROM_TRAP_BASE && pc < ROM_TRAP_BASE + 4 * ROM_TRAP_COUNT) {
    on_trap(pc);
    return fault_ ? StopReason::Fault : stop_reason_;
  }
  return StopReason::Breakpoint;
}

StopReason Board::step() {
  if (fault_) return StopReason::Fault;
  uint32_t pc = cpu_->pc();
  bool at_bp = std::find(breakpoints_.begin(), breakpoints_.end(), pc) != breakpoints_.end();
  if (at_bp) {
    std::erase(breakpoints_, pc);
    update_exits();
  }
  deadline_ = kNever;
  stop_ = false;
  break_poll_sequence();
  stepping_ = true;
  CpuEngine::RunEnd end = cpu_->run(1);
  stepping_ = false;
  if (at_bp) add_breakpoint(pc);
  if (end == CpuEngine::RunEnd::Error) {
    raise_fault("engine error", std::string("CPU engine stopped: ") + cpu_->last_error());
    return StopReason::Fault;
  }
  if (fault_) return StopReason::Fault;
  if (end == CpuEngine::RunEnd::Exit) return handle_exit();
  return StopReason::Requested;
}

StopReason Board::run_until(Picos t) {
  if (fault_) return StopReason::Fault;
  deadline_ = t;
  stop_ = false;
  external_stop_.store(false, std::memory_order_relaxed);
  if (sched_.now() >= deadline_) return StopReason::TimeLimit;
  break_poll_sequence();  // the host may have changed anything since
  CpuEngine::RunEnd end = cpu_->run();
  if (end == CpuEngine::RunEnd::Exit && cpu_->pc() == ROM_TRAP_PARK) {
    cpu_->set_pc(park_pc_);
    return fault_ ? StopReason::Fault : stop_reason_;
  }
  if (end == CpuEngine::RunEnd::Error && !fault_)
    raise_fault("engine error", std::string("CPU engine stopped: ") + cpu_->last_error());
  if (fault_) return StopReason::Fault;
  if (end == CpuEngine::RunEnd::Exit) return handle_exit();
  return stop_reason_;
}

std::optional<uint32_t> Board::call(uint32_t addr, std::initializer_list<uint32_t> args, Picos limit) {
  uint32_t saved[16];
  for (int r = 0; r < 16; ++r) saved[r] = cpu_->reg(r);
  uint32_t saved_cpsr = cpu_->cpsr();
  int r = 0;
  for (uint32_t a : args) {
    if (r == 4) break;
    cpu_->set_reg(r++, a);
  }
  cpu_->set_reg(14, ROM_TRAP_CALL_RETURN);
  cpu_->set_pc(addr);
  call_returned_ = false;
  Picos until = now() + limit;
  StopReason why;
  do {
    why = run_until(until);
  } while (why == StopReason::Requested && !call_returned_);
  if (why != StopReason::CallReturned) return std::nullopt;
  uint32_t result = cpu_->reg(0);
  // The function's effect on the status flags (sys_init enables IRQs) stays;
  // the interrupted code's registers come back if it is still the same mode.
  if ((cpu_->cpsr() & 0x1f) == (saved_cpsr & 0x1f))
    for (int i = 0; i < 16; ++i) cpu_->set_reg(i, saved[i]);
  else
    cpu_->set_pc(saved[15]);
  return result;
}

std::optional<uint32_t> Board::call(const std::string& fn, std::initializer_list<uint32_t> args, Picos limit) {
  auto a = symbol(fn);
  if (!a) {
    raise_fault("missing symbol", "no firmware symbol named " + fn);
    return std::nullopt;
  }
  return call(*a, args, limit);
}

}  // namespace sim
