#include "machine/board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "arm7/state.h"
#include "bootrom/bootrom_layout.h"

namespace sim {

namespace {
// Lowest address that counts as stack: the supervisor stack may grow this far
// down through the user region (the media lie below it).
constexpr uint32_t kStackFloor = 0x0c700000;
// Cycles of a chip register access (the data sheet gives no wait states for
// the special function registers).
constexpr unsigned kRegisterCycles = 1;
// A run goes to the next event (or the deadline) when it is near; a longer
// wait is looked at every kMaxSegment, so fast-forward finds the loop the
// CPU waits in (it does when a run ends) early, also with nothing scheduled.
// Near events end the runs themselves: cutting the frame between two of them
// only made the CPU enter its loop once more.
constexpr Picos kMaxSegment = us(50);
constexpr Picos kNearStop = us(200);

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

bool is_trap(uint32_t pc) { return pc >= ROM_TRAP_BASE && pc < ROM_TRAP_BASE + 4 * ROM_TRAP_COUNT; }

int log2_size(unsigned size) { return size == 4 ? 2 : size == 2 ? 1 : 0; }

#ifndef S3CEV40_BOOTROM
#define S3CEV40_BOOTROM "bootrom.bin"
#endif
}  // namespace

// What fast-forward sees of the board: the CPU, memory, its breakpoints and
// the current segment's end.
class Board::FastForwardView final : public FastForwardHost {
 public:
  explicit FastForwardView(Board& b) : b_(b) {}
  // Once the board has its engine.
  void attach_engine() { state_ = b_.cpu_->core_state(); }
  void registers(uint32_t out[17]) const override { b_.cpu_->registers(out); }
  const uint32_t* live_registers() const override { return state_ ? state_->r : nullptr; }
  const uint32_t* live_cpsr() const override { return state_ ? &state_->cpsr : nullptr; }
  uint32_t reg(int n) const override { return b_.cpu_->reg(n); }
  void set_reg(int n, uint32_t v) override { b_.cpu_->set_reg(n, v); }
  uint32_t cpsr() const override { return b_.cpu_->cpsr(); }
  void set_cpsr(uint32_t v) override { b_.cpu_->set_cpsr(v); }
  uint64_t cycles() const override { return b_.cpu_cycles(); }
  uint64_t instructions() const override { return b_.cpu_->instructions(); }
  void add_cycles(uint64_t cycles, uint64_t instructions) override { b_.cpu_->add_cycles(cycles, instructions); }
  uint64_t segment_end() const override { return b_.seg_target_; }
  uint32_t interrupt_lines() const override { return uint32_t(b_.irq_line_) | uint32_t(b_.fiq_line_) << 1; }
  void hook_address(uint32_t addr) override { b_.cpu_->hook_address(addr); }
  void unhook_address(uint32_t addr) override { b_.cpu_->unhook_address(addr); }
  bool tripwires(uint32_t* word, uint32_t value) override { return b_.cpu_->set_tripwire_word(word, value); }
  void trip_address(uint32_t addr) override { b_.cpu_->trip_address(addr); }
  void untrip_address(uint32_t addr) override { b_.cpu_->untrip_address(addr); }
  bool watched(uint32_t begin, uint32_t end) const override {
    for (uint32_t bp : b_.breakpoints_)
      if (bp >= begin && bp <= end) return true;
    return b_.cpu_->code_hook_in(begin, end);
  }
  bool watching_data() const override { return !b_.watchpoints_.empty(); }
  const uint8_t* code(uint32_t addr, uint32_t len) override { return b_.host_ptr(addr, len); }
  // RAM only: the ROM is no place for a loop's data.
  uint8_t* ram(uint32_t addr, uint32_t len) override { return addr >= kSdramBase ? b_.host_ptr(addr, len) : nullptr; }
  bool plain_register(uint32_t addr, uint32_t& value) override {
    const Known* k = known(addr);
    if (!k || !k->plain) return false;
    value = k->window->read(addr - k->window->base(), 4);
    return true;
  }
  bool stable_register(uint32_t addr, uint32_t& value) override {
    const Known* k = known(addr);
    if (!k || !k->stable) return false;
    value = k->window->read(addr - k->window->base(), 4);
    return true;
  }
  bool plain_register_inputs(uint32_t addr, std::vector<uint32_t>& out) override {
    const Known* k = known(addr);
    if (!k || !k->plain) return false;
    std::span<const uint32_t> inputs = k->dev->plain_register_inputs(addr & 0xfff);
    if (inputs.empty()) return false;
    for (uint32_t offset : inputs) out.push_back((addr & ~0xfffu) + offset);  // as known() takes offsets
    return true;
  }
  const uint32_t* register_storage(uint32_t addr) override {
    const Known* k = known(addr);
    return k && k->stable ? k->dev->read_storage(addr & 0xfff) : nullptr;
  }
  // A device was attached: what known() found may have changed.
  void forget_registers() {
    for (Known& k : known_) k = Known{};
  }

 private:
  // The registers fast-forward reads at each visit of a loop that polls or
  // stores to them, by address: where they are and what they promise.
  struct Known {
    uint32_t addr = 1;  // no register's
    MmioWindow* window = nullptr;
    MmioDevice* dev = nullptr;
    bool plain = false, stable = false;
  };
  const Known* known(uint32_t addr) {
    if (known_[last_known_].addr == addr) return &known_[last_known_];  // a loop polls one register
    for (unsigned i = 0; i < std::size(known_); ++i)
      if (known_[i].addr == addr) {
        last_known_ = i;
        return &known_[i];
      }
    MmioWindow* w = b_.window_for(addr);
    MmioDevice* dev = w ? w->device_at(addr) : nullptr;
    if (!dev) return nullptr;
    last_known_ = next_known_++ % std::size(known_);
    Known& k = known_[last_known_];
    k = {addr, w, dev, dev->plain_register(addr & 0xfff), dev->stable_between_events(addr & 0xfff)};
    return &k;
  }

  Board& b_;
  const arm7::State* state_ = nullptr;
  Known known_[8];
  unsigned next_known_ = 0, last_known_ = 0;
};

// The CPU's data accesses to a register window, without Bus::read/write's
// flags and cycles (the page's Region gives the cycles), and what of each
// page the CPU may read without calling (arm7::RegisterPage).
class Board::WindowPort final : public arm7::RegisterPort {
 public:
  WindowPort(Board& b, MmioWindow& w) : b_(b), w_(w), pages_(w.size() >> 12) {
    for (auto& p : pages_) {
      p.port = this;
      p.quiet = &b.quiet_;
    }
    refresh();
  }
  uint32_t read(uint32_t addr, unsigned size) override {
    b_.enter_port_access();
    const uint32_t v = w_.read(addr - w_.base(), size);
    b_.after_register_access();
    return v;
  }
  void write(uint32_t addr, unsigned size, uint32_t value) override {
    b_.enter_port_access();
    w_.write(addr - w_.base(), value, size);
    b_.after_register_access();
  }
  const arm7::RegisterPage* page(uint32_t addr) const { return &pages_[(addr - w_.base()) >> 12]; }
  // A device was attached: the window's direct reads may have moved.
  void refresh() {
    for (size_t i = 0; i < pages_.size(); ++i) {
      pages_[i].direct = w_.direct_reads(uint32_t(i) << 12);
      pages_[i].writes = w_.direct_writes(uint32_t(i) << 12);
    }
  }

 private:
  Board& b_;
  MmioWindow& w_;
  std::vector<arm7::RegisterPage> pages_;
};

const char* stop_reason_name(StopReason r) {
  switch (r) {
    case StopReason::TimeLimit: return "time limit";
    case StopReason::Requested: return "stop requested";
    case StopReason::Fault: return "fault";
    case StopReason::CallReturned: return "call returned";
    case StopReason::Breakpoint: return "breakpoint";
    case StopReason::Watchpoint: return "watchpoint";
  }
  return "?";
}

Board::Board(BoardConfig config)
    : config_(std::move(config)),
      rom_(kRomSize, 0),
      sdram_(kSdramSize, 0),
      sram_(kSramSize, 0),
      unmodelled_([this](const std::string& l) { log(l); }),
      ff_view_(std::make_unique<FastForwardView>(*this)),
      ff_(*ff_view_, config_.fast_forward) {
  cpu_ = config_.engine ? config_.engine(*this, *this) : make_arm7_engine(*this, *this);
  cycle_counter_ = cpu_->cycle_counter();
  core_state_ = cpu_->core_state();
  core_ = cpu_->arm7_core();
  ff_view_->attach_engine();
  windows_.push_back(std::make_unique<MmioWindow>(kChipRegsBase, kChipRegsSize, &unmodelled_));
  chip_ = windows_.back().get();
  chip_->set_unstable_flag(ff_.unstable_flag());
  ports_.push_back(std::make_unique<WindowPort>(*this, *chip_));

  std::string rom_path = config_.bootrom_path;
  if (rom_path.empty()) {
    const char* env = std::getenv("S3CEV40_BOOTROM");
    rom_path = env && *env ? env : S3CEV40_BOOTROM;
  }
  std::ifstream f(rom_path, std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), {});
  if (!f.good() && image.empty()) {
    // The board stays without its ROM: load_firmware reports it.
    rom_error_ = rom_path + ": cannot read the boot ROM image";
    log(rom_error_);
  }
  std::memcpy(rom_.data(), image.data(), std::min<size_t>(image.size(), kRomSize));

  // The ROM's traps stop the CPU exactly when it arrives at them.
  for (uint32_t n = 0; n < ROM_TRAP_COUNT; ++n) cpu_->add_breakpoint(ROM_TRAP_BASE + 4 * n);
  stacks_ = {StackUse{"supervisor", kSvcStack, kStackFloor, kSvcStack},
             StackUse{"undefined", kUndStack, kUndStack - 256, kUndStack},
             StackUse{"abort", kAbtStack, kAbtStack - 256, kAbtStack},
             StackUse{"IRQ", kIrqStack, kIrqStack - 256, kIrqStack},
             StackUse{"FIQ", kFiqStack, kFiqStack - 256, kFiqStack},
             StackUse{"user", kUsrStack, kStackFloor, kUsrStack}};
  periph_ = std::make_unique<Peripherals>(MachinePorts{
      sched_, model_side_, model_side_, pins_,
      [this](const std::string& l) { log(l); },
      [this](const std::string& kind, const std::string& message) { raise_fault(kind, message); },
      [this](bool irq, bool fiq) { interrupt_lines(irq, fiq); },
      [this](uint32_t hz) { set_mclk(hz); },
      [this] { halt_cpu(); },
      [this] {
        cpu_->invalidate_regions();
        ff_.timing_changed();
      },
      [this](uint32_t addr, uint32_t size, MmioDevice* dev) { attach(addr, size, dev); }});
  intc_ = &periph_->intc;
  intc_->connect_lines([](void* board, bool irq, bool fiq) { static_cast<Board*>(board)->interrupt_lines(irq, fiq); },
                       this);
  memctl_ = &periph_->memctl;
  cpu_->set_access_hook(config_.track_stacks || config_.check_alignment);

  // Until the loader runs: supervisor mode, interrupts off, at the reset vector.
  cpu_->set_cpsr(kModeSvc | kCpsrI | kCpsrF);
  cpu_->set_pc(0);
}

Board::~Board() = default;

void Board::log(const std::string& line) const {
  if (config_.log)
    config_.log(line);
  else
    std::fprintf(stderr, "[sim] %s\n", line.c_str());
}

// ---------------------------------------------------------------------------
// Time

uint64_t Board::cycles_for(Picos t) const {
  if (t == kNever) return ~0ull;
  if (t <= seg_time_) return seg_cycles_;
  return seg_cycles_ + per_period_.divide(t - seg_time_ + period_ - 1);
}

// A run segment: from now to `until` (the next event or the deadline).
void Board::begin_segment(Picos until) {
  seg_time_ = sched_.now();
  seg_cycles_ = cpu_cycles();
  seg_until_ = until;
  seg_target_ = cycles_for(until);
  in_segment_ = true;
  quiet_due_ = sched_.next_due();  // refresh_quiet(), without the call
  quiet_ = quiet_due_ >= seg_until_ ? seg_target_ : cycles_for(quiet_due_);
  ff_.segment_started();
}

void Board::refresh_quiet() {
  quiet_due_ = sched_.next_due();
  // An event after the segment's end: the segment's last cycle will do (the
  // CPU stops there) and costs no division.
  quiet_ = !in_segment_ ? 0 : quiet_due_ >= seg_until_ ? seg_target_ : cycles_for(quiet_due_);
}

Picos Board::now_from_engine() const { return std::max(sched_.now(), time_at(cpu_->cycles())); }


void Board::set_mclk(uint32_t hz) {
  if (hz == 0 || hz == mclk_) return;
  if (in_segment_) {
    // Cycles so far at the old period; the run goes on at the new one.
    sync_time();
    seg_time_ = sched_.now();
    seg_cycles_ = cpu_->cycles();
  }
  mclk_ = hz;
  period_ = period_of(hz);
  per_period_ = FixedDivisor(period_);
  if (in_segment_) {
    seg_target_ = cycles_for(seg_until_);
    refresh_quiet();
    cpu_->request_stop();
  }
  for (auto& fn : mclk_listeners_) fn(hz);
}

// ---------------------------------------------------------------------------
// Memory map

MmioWindow* Board::window_for(uint32_t addr) {
  // Accesses come in runs to one window (mostly the chip's): ask the last
  // one found first.
  if (last_window_ && addr - last_window_->base() < last_window_->size()) return last_window_;
  for (auto& w : windows_)
    if (addr >= w->base() && addr - w->base() < w->size()) return last_window_ = w.get();
  return nullptr;
}

void Board::attach(uint32_t addr, uint32_t size, MmioDevice* dev) {
  MmioWindow* w = window_for(addr);
  if (!w) {
    uint32_t base = addr & ~0xfffu;
    uint32_t len = ((addr + size + 0xfff) & ~0xfffu) - base;
    windows_.push_back(std::make_unique<MmioWindow>(base, len, &unmodelled_));
    w = windows_.back().get();
    w->set_unstable_flag(ff_.unstable_flag());
    ports_.push_back(std::make_unique<WindowPort>(*this, *w));
  }
  w->attach(addr, size, dev);
  port_of(w)->refresh();
  cpu_->invalidate_regions();  // the CPU's pages: a new window, or the old direct reads
  ff_view_->forget_registers();
  ff_.memory_map_changed();
}

MmioDevice* Board::device_at(uint32_t addr) {
  MmioWindow* w = window_for(addr);
  return w ? w->device_at(addr) : nullptr;
}

uint32_t Board::ModelSide::read(uint32_t addr, unsigned size) {
  return size == 1 ? board_.read8(addr) : size == 2 ? board_.read16(addr) : board_.read32(addr);
}

void Board::ModelSide::write(uint32_t addr, uint32_t value, unsigned size) {
  if (size == 1) return board_.write8(addr, static_cast<uint8_t>(value));
  if (size == 2) return board_.write16(addr, static_cast<uint16_t>(value));
  board_.write32(addr, value);
}

std::vector<Board::Span> Board::spans() {
  std::vector<Span> s = {{kRomBase, kRomSize, rom_.data(), false},
                         {kSdramBase, kSdramSize, sdram_.data(), true},
                         {kSramBase, kSramSize, sram_.data(), true}};
  for (auto& w : windows_) s.push_back({w->base(), w->size(), nullptr, true});
  return s;
}

arm7::Region Board::region(uint32_t addr) {
  arm7::Region r;
  auto timed = [&](int bank) {
    MemoryController::Timing t = memctl_->timing(bank);
    std::memcpy(r.cycles, t.cycles, sizeof r.cycles);
  };
  if (addr - kSdramBase < kSdramSize) {
    r = {kSdramBase, kSdramSize, sdram_.data(), true};
    timed(6);
  } else if (addr - kSramBase < kSramSize) {
    r = {kSramBase, kSramSize, sram_.data(), true};  // on-chip: no wait states
  } else if (addr - kRomBase < kRomSize) {
    r = {kRomBase, kRomSize, rom_.data(), false};
    timed(0);
  } else {
    r.base = addr & ~0xfffu;
    r.size = 0x1000;
    MmioWindow* w = window_for(addr);
    if (w && cycle_counter_) {  // an engine that counts its cycles (the ports read the count)
      // Registers: the cycles register_cycles() gives, by width and
      // sequentiality (memctl's changes drop the CPU's regions).
      r.registers = port_of(w)->page(addr);
      for (unsigned seq = 0; seq < 2; ++seq)
        for (unsigned width = 0; width < 3; ++width)
          r.cycles[seq][width] = uint8_t(register_cycles(addr, 1u << width, seq ? unsigned(arm7::kAccessSeq) : 0u));
    }
  }
  return r;
}

Board::WindowPort* Board::port_of(MmioWindow* w) {
  for (size_t i = 0; i < windows_.size(); ++i)
    if (windows_[i].get() == w) return ports_[i].get();
  return nullptr;
}

unsigned Board::register_cycles(uint32_t addr, unsigned size, unsigned flags) const {
  if (addr - kChipRegsBase < kChipRegsSize) return kRegisterCycles;
  int bank = MemoryController::bank_of(addr);  // a board device on the external bus
  if (bank < 0) return kRegisterCycles;
  return memctl_->timing(bank).cycles[(flags & arm7::kAccessSeq) ? 1 : 0][log2_size(size)];
}

// Registers see the exact time of the access; events already due fire first.
void Board::fire_due_events() {
  sched_.run_due();
  ff_.events_fired();
}

// The chip's registers first, straight to their window: nearly every access
// that leaves the core is one of them.
bool Board::read(uint32_t addr, unsigned size, unsigned flags, uint32_t& value, unsigned& cycles) {
  if (addr - kChipRegsBase < kChipRegsSize && !(flags & arm7::kAccessFetch)) [[likely]] {
    cycles = kRegisterCycles;
    enter_register_access();
    value = chip_->read(addr - kChipRegsBase, size);
    after_register_access();
    return true;
  }
  return read_device(addr, size, flags, value, cycles);
}

bool Board::write(uint32_t addr, unsigned size, uint32_t value, unsigned flags, unsigned& cycles) {
  if (addr - kChipRegsBase < kChipRegsSize) [[likely]] {
    cycles = kRegisterCycles;
    enter_register_access();
    chip_->write(addr - kChipRegsBase, value, size);
    after_register_access();
    return true;
  }
  return write_device(addr, size, value, flags, cycles);
}

// The board's own device pages (and nothing: an abort).
bool Board::read_device(uint32_t addr, unsigned size, unsigned flags, uint32_t& value, unsigned& cycles) {
  MmioWindow* w = (flags & arm7::kAccessFetch) ? nullptr : window_for(addr);
  if (!w) {
    bad_ = {addr, size, false, false};
    return false;
  }
  enter_register_access();
  value = w->read(addr - w->base(), size);
  cycles = register_cycles(addr, size, flags);
  after_register_access();
  return true;
}

bool Board::write_device(uint32_t addr, unsigned size, uint32_t value, unsigned flags, unsigned& cycles) {
  MmioWindow* w = window_for(addr);
  if (!w) {
    bad_ = {addr, size, true, addr - kRomBase < kRomSize};
    return false;
  }
  enter_register_access();
  w->write(addr - w->base(), value, size);
  cycles = register_cycles(addr, size, flags);
  after_register_access();
  return true;
}

uint8_t* Board::host_ptr(uint32_t addr, uint32_t len) {
  auto in = [&](uint32_t base, uint32_t size) { return addr >= base && addr - base <= size && len <= size - (addr - base); };
  if (in(kSdramBase, kSdramSize)) return sdram_.data() + (addr - kSdramBase);
  if (in(kSramBase, kSramSize)) return sram_.data() + (addr - kSramBase);
  if (in(kRomBase, kRomSize)) return rom_.data() + (addr - kRomBase);
  return nullptr;
}

void Board::memory_changed(uint32_t addr, uint32_t len) { cpu_->invalidate(addr, len); }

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
  if (uint8_t* p = host_ptr(addr, 4)) {
    std::memcpy(p, &v, 4);
    return memory_changed(addr, 4);
  }
  if (MmioWindow* w = window_for(addr)) return w->write(addr - w->base(), v, 4);
  raise_fault("unmapped access", "host write of unmapped address " + hex(addr), addr);
}
void Board::write16(uint32_t addr, uint16_t v) {
  if (uint8_t* p = host_ptr(addr, 2)) {
    std::memcpy(p, &v, 2);
    return memory_changed(addr, 2);
  }
  if (MmioWindow* w = window_for(addr)) return w->write(addr - w->base(), v, 2);
  raise_fault("unmapped access", "host write of unmapped address " + hex(addr), addr);
}
void Board::write8(uint32_t addr, uint8_t v) {
  if (uint8_t* p = host_ptr(addr, 1)) {
    *p = v;
    return memory_changed(addr, 1);
  }
  if (MmioWindow* w = window_for(addr)) return w->write(addr - w->base(), v, 1);
  raise_fault("unmapped access", "host write of unmapped address " + hex(addr), addr);
}
bool Board::write_block(uint32_t addr, const std::vector<uint8_t>& bytes) {
  uint8_t* p = host_ptr(addr, static_cast<uint32_t>(bytes.size()));
  if (!p) return false;
  std::memcpy(p, bytes.data(), bytes.size());
  memory_changed(addr, static_cast<uint32_t>(bytes.size()));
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
  if (!rom_error_.empty()) {
    error = rom_error_;
    return false;
  }
  auto img = ElfImage::load(path, error);
  if (!img) return false;
  // As the board's boot loader does before it copies anything to SDRAM.
  memctl_->program_boot_values();
  for (const ElfSegment& s : img->segments()) {
    uint8_t* p = host_ptr(s.paddr, s.memsz);
    if (!p || s.paddr < kSdramBase) {
      error = path + ": segment at " + hex(s.paddr) + " (" + std::to_string(s.memsz) +
              " bytes) lies outside SDRAM and on-chip SRAM";
      return false;
    }
    std::memcpy(p, s.data.data(), s.data.size());
    std::memset(p + s.data.size(), 0, s.memsz - s.data.size());  // .bss
    memory_changed(s.paddr, s.memsz);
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
// Interrupts, exceptions, checks

void Board::interrupt_lines(bool irq, bool fiq) {
  const bool irq_rose = irq && !irq_line_, fiq_rose = fiq && !fiq_line_;
  if (irq_rose || fiq_rose) {
    ff_.line_rose();
    // A request raised by an event counts from the event's due time.
    rise_time_ = sched_.in_event() ? sched_.fire_time() : now();
    // Masked by the firmware: the wait is not the simulator's latency.
    const uint32_t mask = (irq_rose ? kCpsrI : 0) | (fiq_rose ? kCpsrF : 0);
    const uint32_t cpsr = core_state_ ? core_state_->cpsr : cpu_->cpsr();  // only I and F are read
    rise_pending_ = (cpsr & mask) != mask;
  }
  // The CPU's lines are these two's (set here and by a snapshot's load):
  // only the one that moved is told, straight to the core where it can be.
  if (irq != irq_line_) core_ ? core_->set_irq_line(irq) : cpu_->set_irq_line(irq);
  if (fiq != fiq_line_) core_ ? core_->set_fiq_line(fiq) : cpu_->set_fiq_line(fiq);
  irq_line_ = irq;
  fiq_line_ = fiq;
}

bool Board::on_exception(arm7::Exception e, uint32_t pc, uint32_t addr) {
  using arm7::Exception;
  if (e == Exception::Irq || e == Exception::Fiq) [[likely]] {
    if (e == Exception::Irq) intc_->acknowledge_irq();
    if (rise_pending_) {
      uint64_t cycles = cycles_in(now() - rise_time_, mclk_);
      if (cycles > worst_latency_cycles_) worst_latency_cycles_ = cycles;
      rise_pending_ = false;
    }
    ++irqs_taken_;
    ff_.interrupt_taken();
    keep_quiet();
    return true;
  }
  return on_trap_exception(e, pc, addr);
}

// The other exceptions: aborts stop the run with a fault, the rest go to
// the firmware (out of the interrupts' way).
bool Board::on_trap_exception(arm7::Exception e, uint32_t pc, uint32_t addr) {
  using arm7::Exception;
  switch (e) {
    case Exception::DataAbort: {
      std::string what = bad_.write ? "write to" : "read from";
      std::string msg = bad_.rom ? "write to ROM at " + hex(addr) : what + " unmapped address " + hex(addr);
      raise_fault("bad access", msg, addr, pc);
      return false;
    }
    case Exception::PrefetchAbort:
      raise_fault("bad access", "instruction fetch from unmapped address " + hex(pc), pc, pc);
      return false;
    default:
      // SWI and undefined instructions go to the firmware's handlers (or the
      // ROM's defaults, which report themselves).
      return true;
  }
}

void Board::on_watchpoint(uint32_t addr, unsigned size, bool write, uint32_t pc) {
  watch_hit_ = {addr, size, write, pc};
}

void Board::on_misaligned(uint32_t addr, unsigned size, bool write, uint32_t pc) {
  ++misaligned_;
  std::string msg = "misaligned " + std::to_string(size) + "-byte " + (write ? "write to " : "read from ") + hex(addr);
  if (config_.check_alignment) return raise_fault("misaligned access", msg, addr, pc);
  if (std::find(misaligned_pcs_.begin(), misaligned_pcs_.end(), pc) != misaligned_pcs_.end()) return;
  misaligned_pcs_.push_back(pc);
  log("warning: " + msg + " at pc " + describe_pc(pc) + " (done as the ARM7TDMI does: rotated or "
      "aligned down; --checked stops here)");
}

void Board::on_data_access(uint32_t addr, unsigned size, bool write, uint32_t pc) {
  (void)size;
  if (!write || !(config_.track_stacks || config_.check_alignment) || addr < kStackFloor || addr >= kFiqStack) return;
  uint32_t mode = cpu_->cpsr() & 0x1f;
  for (StackUse& s : stacks_) {
    bool owner = (mode == kModeUsr || mode == kModeSys) ? s.top == kUsrStack
                                                         : std::strcmp(s.mode, mode_name(mode)) == 0;
    if (!owner) continue;
    if (addr >= s.top) return;  // above its own stack: some other region's data
    if (addr < s.limit) {
      raise_fault("stack overrun", std::string(s.mode) + " stack overrun: write at " + hex(addr) +
                                       ", below its region " + hex(s.limit) + "-" + hex(s.top), addr, pc);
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
  cpu_->request_stop();
}

StopReason Board::on_trap(uint32_t addr) {
  uint32_t n = (addr - ROM_TRAP_BASE) / 4;
  if (addr == ROM_TRAP_CALL_RETURN) return StopReason::CallReturned;
  if (addr == ROM_TRAP_MAIN_RETURN) {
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
  return StopReason::Fault;
}

// ---------------------------------------------------------------------------
// Hooks, breakpoints, watchpoints

void Board::on_code_hook(uint32_t pc) {
  if (cpu_->dispatch_code_hook(pc)) keep_quiet();  // a watch may have armed an event
  ff_.code_hook(pc);
}

int Board::add_watch(uint32_t addr, std::function<void(uint32_t)> fn) {
  return cpu_->add_code_hook(addr, addr, std::move(fn));
}

void Board::remove_watch(int id) { cpu_->remove_code_hook(id); }

void Board::add_breakpoint(uint32_t addr) {
  if (std::find(breakpoints_.begin(), breakpoints_.end(), addr) != breakpoints_.end()) return;
  breakpoints_.push_back(addr);
  if (!is_trap(addr)) cpu_->add_breakpoint(addr);
}

void Board::remove_breakpoint(uint32_t addr) {
  if (std::find(breakpoints_.begin(), breakpoints_.end(), addr) == breakpoints_.end()) return;
  std::erase(breakpoints_, addr);
  if (!is_trap(addr)) cpu_->remove_breakpoint(addr);
}

void Board::add_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) {
  watchpoints_.push_back({addr, len, kind});
  cpu_->add_watchpoint(addr, len, kind);
}

void Board::remove_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) {
  auto it = std::find_if(watchpoints_.begin(), watchpoints_.end(),
                         [&](const Watchpoint& w) { return w.addr == addr && w.len == len && w.kind == kind; });
  if (it == watchpoints_.end()) return;
  watchpoints_.erase(it);
  cpu_->remove_watchpoint(addr, len, kind);
}

inline bool Board::at_stop_address(uint32_t pc) const {
  return is_trap(pc) ||
         (!breakpoints_.empty() && std::find(breakpoints_.begin(), breakpoints_.end(), pc) != breakpoints_.end());
}

inline uint32_t Board::next_pc() const { return core_state_ ? core_state_->pc() : cpu_->pc(); }

// ---------------------------------------------------------------------------
// Running

StopReason Board::step() {
  if (fault_) return StopReason::Fault;
  stop_ = false;
  if (sched_.next_due() <= sched_.now()) sched_.run_due();
  ff_.step_started();
  begin_segment(kNever);
  arm7::StopReason why = cpu_->step();
  sync_time();
  in_segment_ = false;
  ff_.step_ended();
  if (fault_) return StopReason::Fault;
  if (why == arm7::StopReason::Watchpoint) return StopReason::Watchpoint;
  if (is_trap(cpu_->pc())) return on_trap(cpu_->pc());
  return StopReason::Requested;
}

// Between two segments: the events due fired, the checks that end the run
// (false, with `why`), and the next segment begun.
bool Board::next_segment(StopReason& why) {
  if (sched_.next_due() <= sched_.now()) fire_due_events();
  if (fault_) return why = StopReason::Fault, false;
  if (stop_) return why = stop_reason_, false;
  if (external_stop_.load(std::memory_order_relaxed)) return why = StopReason::Requested, false;
  if (sched_.now() >= deadline_) return why = StopReason::TimeLimit, false;
  const uint32_t pc = next_pc();
  if (at_stop_address(pc)) return why = is_trap(pc) ? on_trap(pc) : StopReason::Breakpoint, false;
  Picos until = std::min(sched_.next_due(), deadline_);
  if (until - sched_.now() > kNearStop) until = sched_.now() + kMaxSegment;
  begin_segment(until);
  return true;
}

// The CPU reached the segment's end: the board does here what run_until
// does when run() returns CycleLimit, and the CPU goes on with the next
// segment without leaving its loop. If the run ends, run_until returns
// `why` when run() comes back.
bool Board::on_target(uint64_t& target) {
  if (!in_run_) return false;
  sync_time();
  in_segment_ = false;
  run_ended_ = true;
  if (fault_) return run_end_ = StopReason::Fault, false;
  ff_.segment_ended();
  if (!next_segment(run_end_)) return false;
  run_ended_ = false;
  target = seg_target_;
  return true;
}

StopReason Board::run_until(Picos t) {
  if (fault_) return StopReason::Fault;
  deadline_ = t;
  stop_ = false;
  external_stop_.store(false, std::memory_order_relaxed);
  for (;;) {
    StopReason end;
    if (!next_segment(end)) return end;
    in_run_ = true;
    run_ended_ = false;
    const arm7::StopReason why = cpu_->run(seg_target_);
    in_run_ = false;
    if (run_ended_) return run_end_;
    sync_time();
    in_segment_ = false;
    if (fault_) return StopReason::Fault;
    switch (why) {
      case arm7::StopReason::Breakpoint: {
        const uint32_t pc = cpu_->pc();
        return is_trap(pc) ? on_trap(pc) : StopReason::Breakpoint;
      }
      case arm7::StopReason::Watchpoint:
        return StopReason::Watchpoint;
      case arm7::StopReason::Exception:
        return fault_ ? StopReason::Fault : StopReason::Requested;
      case arm7::StopReason::CycleLimit:
        ff_.segment_ended();
        break;
      case arm7::StopReason::Halted:
      case arm7::StopReason::Requested:
        break;
    }
  }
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
  Picos until = now() + limit;
  StopReason why;
  do {
    why = run_until(until);
  } while (why == StopReason::Requested);
  if (why != StopReason::CallReturned) return std::nullopt;
  uint32_t result = cpu_->reg(0);
  // The caller's mode first: it brings back its register bank.
  cpu_->set_cpsr((saved_cpsr & ~(kCpsrI | kCpsrF)) | (cpu_->cpsr() & (kCpsrI | kCpsrF)));
  for (int i = 0; i < 16; ++i) cpu_->set_reg(i, saved[i]);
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
