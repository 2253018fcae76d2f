// The simulated S3CEV40 board: memory map, CPU, virtual clock, interrupt
// delivery, loader and boot ROM, and the peripheral models (built from the
// board table, machine/board_table.h, by machine/peripherals.h).
//
// Memory map
//   0x00000000  2 MB ROM (the boot ROM image; read-only), bank 0
//   0x01c00000-0x01ffffff  chip registers, dispatched to models by 4 KB page;
//               registers without a model keep their value and are reported
//   0x02140000  SEGS latch page (bank 1), 0x06000000 keypad page (bank 3)
//   0x0c000000  8 MB SDRAM (bank 6)
//   0x10000000  8 KB on-chip SRAM (cache disabled)
// Any other address answers nothing: the CPU takes an abort and the run
// stops with a fault naming the address, the exact PC and the mode.
//
// Time: the CPU counts cycles (each instruction its ARM7TDMI cycles, each
// memory access the wait states the memory controller's bank settings give;
// on-chip SRAM none), and virtual time in picoseconds follows the cycle count
// at the master clock's period. The board runs the CPU up to the next
// scheduled event (or the end of the run), fires what is due and goes on;
// a register access first brings the scheduler to the exact current time.
// Interrupt lines are sampled by the CPU at every instruction boundary.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <algorithm>

#include "arm7/arm7.h"
#include "chip/memctl.h"
#include "core/cpu.h"
#include "core/elf.h"
#include "core/memory_map.h"
#include "core/mmio.h"
#include "core/model_context.h"
#include "core/pins.h"
#include "core/scheduler.h"
#include "fastforward/fast_forward.h"
#include "machine/peripherals.h"

namespace sim {


// Stack tops the loader gives each processor mode.
constexpr uint32_t kUsrStack = 0x0c7ff000, kSvcStack = 0x0c7ff100, kUndStack = 0x0c7ff200,
                   kAbtStack = 0x0c7ff300, kIrqStack = 0x0c7ff400, kFiqStack = 0x0c7ff500;

struct BoardConfig {
  std::string bootrom_path;     // raw ROM image; empty: the path the build made
  // Checked mode: every data access is seen (about 30 % slower). A
  // misaligned one stops the run with a fault (it is carried out as the
  // ARM7TDMI does either way), and each mode's stack use is tracked.
  bool check_alignment = false;
  // Stack tracking without checked mode: each mode's stack use against its
  // region, a write below it stops the run with a "stack overrun" fault;
  // misaligned accesses are then reported as warnings.
  bool track_stacks = false;
  // Skip the iterations of pure polling loops up to the next event (see
  // fastforward/fast_forward.h); the run is identical with it on or off.
  bool fast_forward = true;
  LogSink log;                  // diagnostics; default: stderr
  // The CPU engine; empty: the ARM7TDMI core. Tests plug in a reference.
  std::function<std::unique_ptr<CpuEngine>(arm7::Bus&, arm7::Client&)> engine;
};

struct Fault {
  std::string kind;     // "bad access", "unhandled exception", ...
  std::string message;  // one line for the user
  uint32_t pc = 0, cpsr = 0, addr = 0;
};

enum class StopReason { TimeLimit, Requested, Fault, CallReturned, Breakpoint, Watchpoint };
const char* stop_reason_name(StopReason r);

using WatchKind = arm7::WatchKind;

// A data access that matched a watchpoint (StopReason::Watchpoint).
struct WatchHit {
  uint32_t addr = 0;  // the accessed address
  unsigned size = 0;  // 1, 2 or 4
  bool write = false;
  uint32_t pc = 0;    // the instruction that made the access
};

class Board : private arm7::Bus, private arm7::Client {
 public:
  explicit Board(BoardConfig config = {});
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Loads the ELF the way the boot loader does: the memory controller set up
  // for the board's memories, every loadable segment at its address, .bss
  // zeroed, the handler slots set to the ROM's defaults, each mode's stack
  // set, and the CPU at main in supervisor mode, IRQ and FIQ off.
  // Returns false with `error` naming the file and the problem (or the boot
  // ROM image, if the board could not read it).
  bool load_firmware(const std::string& path, std::string& error);
  // Why the boot ROM image could not be read ("PATH: ..."); empty if it was.
  const std::string& boot_rom_error() const { return rom_error_; }
  const ElfImage& elf() const { return *elf_; }
  bool has_firmware() const { return elf_.has_value(); }
  // Address of a firmware symbol; nullopt if there is none of that name (or
  // no firmware).
  std::optional<uint32_t> symbol(const std::string& name) const;

  // --- running ---------------------------------------------------------
  StopReason run_until(Picos t);
  StopReason run_for(Picos d) { return run_until(now() + d); }
  // Stops the run after the current instruction; safe from any thread.
  void request_stop() {
    external_stop_.store(true, std::memory_order_relaxed);
    cpu_->request_stop();
  }
  // Calls a firmware function with up to four arguments and returns r0.
  // Afterwards the caller's mode, registers and CPSR come back, even if the
  // function changed mode; only the interrupt masks (CPSR I and F) keep what
  // the function left (sys_init enables IRQs).
  // nullopt if it did not return within `limit` (or faulted).
  std::optional<uint32_t> call(uint32_t addr, std::initializer_list<uint32_t> args,
                               Picos limit = seconds(2));
  std::optional<uint32_t> call(const std::string& fn, std::initializer_list<uint32_t> args,
                               Picos limit = seconds(2));

  // --- state -------------------------------------------------------------
  // Virtual time; inside a run (a callback, a register access) the exact
  // time of the current instruction.
  Picos now() const {
    if (!in_segment_) return sched_.now();
    if (!cycle_counter_) [[unlikely]] return now_from_engine();  // a tail call: no frame on the way
    return std::max(sched_.now(), time_at(*cycle_counter_));
  }
  uint64_t instructions() const { return cpu_->instructions(); }
  uint64_t cycles() const { return cpu_->cycles(); }
  // Instructions accounted by fast-forward instead of being executed.
  uint64_t fast_forwarded_instructions() const { return ff_.skipped_instructions(); }
  uint32_t mclk() const { return mclk_; }
  void set_mclk(uint32_t hz);
  void on_mclk_change(std::function<void(uint32_t hz)> fn) { mclk_listeners_.push_back(std::move(fn)); }
  // CLKCON's power modes: the CPU stops until an interrupt line rises.
  void halt_cpu() { cpu_->halt(); }

  CpuEngine& cpu() { return *cpu_; }
  Scheduler& scheduler() { return sched_; }
  PinBus& pins() { return pins_; }
  InterruptController& intc() { return *intc_; }
  MemoryController& memctl() { return *memctl_; }
  Peripherals& peripherals() { return *periph_; }
  UnmodelledRegisters& unmodelled() { return unmodelled_; }
  void log(const std::string& line) const;

  // Direct access to RAM/ROM (host pointer), nullptr outside mapped memory.
  // Code written through it must be followed by cpu().invalidate().
  uint8_t* host_ptr(uint32_t addr, uint32_t len);
  // Host accesses: memory directly (decoded code dropped), registers
  // through their models.
  uint32_t read32(uint32_t addr);
  uint16_t read16(uint32_t addr);
  uint8_t read8(uint32_t addr);
  void write32(uint32_t addr, uint32_t v);
  void write16(uint32_t addr, uint16_t v);
  void write8(uint32_t addr, uint8_t v);
  bool write_block(uint32_t addr, const std::vector<uint8_t>& bytes);

  // Attaches a register model at `addr` (inside the chip window or a board
  // device page).
  void attach(uint32_t addr, uint32_t size, MmioDevice* dev);
  // The model whose registers answer at `addr`; nullptr if none does.
  MmioDevice* device_at(uint32_t addr);
  // The memory spans the CPU reaches directly, and the register windows.
  struct Span {
    uint32_t base, size;
    uint8_t* host;  // nullptr: registers
    bool writable;
  };
  std::vector<Span> spans();

  // --- faults and watches ------------------------------------------------
  // Records a fault (the first one wins) and stops the run.
  void raise_fault(const std::string& kind, const std::string& message, uint32_t addr = 0);
  void raise_fault(const std::string& kind, const std::string& message, uint32_t addr, uint32_t pc);
  const std::optional<Fault>& fault() const { return fault_; }
  void clear_fault() { fault_.reset(); }
  // Calls `fn` whenever execution reaches `addr` (the run goes on; `fn` may
  // call request_stop()). Returns an id.
  int add_watch(uint32_t addr, std::function<void(uint32_t)> fn);
  void remove_watch(int id);
  // Stops the run exactly before the instruction at `addr` executes
  // (StopReason::Breakpoint). Resume with step() or after removing it.
  void add_breakpoint(uint32_t addr);
  void remove_breakpoint(uint32_t addr);
  const std::vector<uint32_t>& breakpoints() const { return breakpoints_; }
  // Stops the run after the instruction whose data access touches
  // [addr, addr + len) in the way `kind` says (StopReason::Watchpoint);
  // watch_hit() then tells which access it was.
  void add_watchpoint(uint32_t addr, uint32_t len, WatchKind kind);
  void remove_watchpoint(uint32_t addr, uint32_t len, WatchKind kind);
  const WatchHit& watch_hit() const { return watch_hit_; }
  // Executes exactly one instruction (taking a due interrupt first counts as
  // the step), ignoring breakpoints at the current PC.
  StopReason step();
  // Worst delay between an interrupt request falling due and the CPU
  // entering the exception, in master-clock cycles, over the run. Counted
  // only where the CPU had the interrupt enabled when it fell due (time spent
  // masked by the firmware is not the simulator's latency).
  uint64_t worst_irq_latency_cycles() const { return worst_latency_cycles_; }
  uint64_t interrupts_taken() const { return irqs_taken_; }
  // Misaligned data accesses seen (each PC reported once as a warning;
  // a fault in checked mode).
  uint64_t misaligned_accesses() const { return misaligned_; }

  std::string describe_pc(uint32_t pc) const;

  // --- snapshots (core/board_state.cpp, docs/snapshot-format.md) ----------
  // The whole machine between two runs: CPU, memory, every model, the
  // pending events. False with `error` if the board has stopped on a fault.
  // Without `sdram` the SDRAM is left out (its owner keeps it: History).
  bool save_state(std::vector<uint8_t>& out, std::string& error, bool sdram = true);
  // Loads a snapshot into a board that has loaded the same firmware (fresh
  // or not: what it ran is forgotten, its debugger points and listeners
  // stay). False with `error` (another firmware or boot ROM, a section
  // missing or damaged); the board is then unusable. Without `sdram` the
  // SDRAM is left as it is.
  bool load_state(const std::vector<uint8_t>& data, std::string& error, bool sdram = true);
  // Identifies the firmware image (its loaded segments) and the boot ROM.
  uint64_t firmware_id() const;
  uint64_t rom_id() const;

  // Stack use per processor mode (BoardConfig::track_stacks): the deepest
  // byte written below the mode's stack top. The IRQ, FIQ, abort and
  // undefined stacks have 256 bytes each; supervisor mode starts at SVCSTACK
  // and may grow down through the user-mode region below USRSTACK (which
  // this firmware does not use otherwise); user/system mode owns the region
  // below USRSTACK.
  struct StackUse {
    const char* mode;
    uint32_t top, limit;  // the region is [limit, top)
    uint32_t deepest;     // lowest address written, top if none
    uint32_t used() const { return top - deepest; }
  };
  const std::vector<StackUse>& stack_use() const { return stacks_; }

 private:
  // arm7::Bus
  arm7::Region region(uint32_t addr) override;
  bool read(uint32_t addr, unsigned size, unsigned flags, uint32_t& value, unsigned& cycles) override;
  bool write(uint32_t addr, unsigned size, uint32_t value, unsigned flags, unsigned& cycles) override;
  // arm7::Client
  bool on_exception(arm7::Exception e, uint32_t pc, uint32_t addr) override;
  [[gnu::noinline]] bool on_trap_exception(arm7::Exception e, uint32_t pc, uint32_t addr);
  void on_watchpoint(uint32_t addr, unsigned size, bool write, uint32_t pc) override;
  void on_data_access(uint32_t addr, unsigned size, bool write, uint32_t pc) override;
  void on_misaligned(uint32_t addr, unsigned size, bool write, uint32_t pc) override;
  void on_code_hook(uint32_t pc) override;
  bool on_target(uint64_t& target) override;

  // Time of the current segment: virtual time = base + (cycles - base) x period.
  Picos time_at(uint64_t cycles) const { return seg_time_ + (cycles - seg_cycles_) * period_; }
  uint64_t cycles_for(Picos t) const;
  void begin_segment(Picos until);
  void sync_time() {
    if (in_segment_) sched_.advance_to(time_at(cpu_cycles()));
  }
  // Before a register access: the scheduler at the exact time, due events fired.
  [[gnu::always_inline]] void enter_register_access() {
    if (in_segment_) sched_.advance_to(time_at(cpu_cycles()));
    if (sched_.next_due() <= sched_.now()) [[unlikely]] fire_due_events();
  }
  // The same from the CPU's register ports: always inside a segment, on
  // the core's own counter.
  [[gnu::always_inline]] void enter_port_access() {
    sched_.advance_to(time_at(*cycle_counter_));
    if (sched_.next_due() <= sched_.now()) [[unlikely]] fire_due_events();
  }
  void fire_due_events();
  // After one: a model armed an event before the end of this segment, or
  // changed the clock: the run goes back to the board after this instruction.
  [[gnu::always_inline]] void after_register_access() {
    if (sched_.next_due() < seg_until_) [[unlikely]] cpu_->request_stop();
    keep_quiet();
  }
  bool read_device(uint32_t addr, unsigned size, unsigned flags, uint32_t& value, unsigned& cycles);
  bool write_device(uint32_t addr, unsigned size, uint32_t value, unsigned flags, unsigned& cycles);
  bool next_segment(StopReason& why);
  uint64_t cpu_cycles() const { return cycle_counter_ ? *cycle_counter_ : cpu_->cycles(); }
  [[gnu::noinline]] Picos now_from_engine() const;  // now() for an engine without a cycle counter
  unsigned register_cycles(uint32_t addr, unsigned size, unsigned flags) const;
  void memory_changed(uint32_t addr, uint32_t len);
  bool at_stop_address(uint32_t pc) const;
  // The next instruction's address, from the core's state where it has one.
  uint32_t next_pc() const;
  StopReason on_trap(uint32_t addr);
  void interrupt_lines(bool irq, bool fiq);
  MmioWindow* window_for(uint32_t addr);

  // Fast-forward's view of the board (FastForwardHost).
  class FastForwardView;
  // A register window as the CPU's data accesses reach it (arm7::RegisterPort).
  class WindowPort;
  WindowPort* port_of(MmioWindow* w);
  // The cycle count up to which no event falls due (0 outside a run): below
  // it a read of a register kept in plain storage needs nothing but the load,
  // and the CPU makes it itself (arm7::RegisterPage). Made again whenever the
  // next event, the segment or the clock changes.
  [[gnu::noinline]] void refresh_quiet();
  void keep_quiet() {
    if (sched_.next_due() != quiet_due_) [[unlikely]] refresh_quiet();
  }

  BoardConfig config_;
  std::string rom_error_;  // the boot ROM image could not be read
  mutable uint64_t rom_id_ = 0;  // rom_id(), once made
  std::vector<uint8_t> rom_, sdram_, sram_;
  std::unique_ptr<CpuEngine> cpu_;
  const uint64_t* cycle_counter_ = nullptr;  // cpu_'s, if it has one
  const arm7::State* core_state_ = nullptr;  // cpu_'s, if it keeps one
  arm7::Core* core_ = nullptr;               // cpu_'s, if it is the ARM7TDMI core
  Scheduler sched_;
  PinBus pins_;
  UnmodelledRegisters unmodelled_;
  std::vector<std::unique_ptr<MmioWindow>> windows_;
  std::vector<std::unique_ptr<WindowPort>> ports_;  // ports_[i]: windows_[i]'s
  uint64_t quiet_ = 0;
  Picos quiet_due_ = 0;  // the next event's time quiet_ was made for
  MmioWindow* last_window_ = nullptr;  // window_for()'s last answer
  MmioWindow* chip_ = nullptr;         // the chip's registers, windows_[0]
  // What the models see of the board: the master clock and the bus.
  class ModelSide final : public MasterClock, public SystemBus {
   public:
    explicit ModelSide(Board& board) : board_(board) {}
    Picos now() const override { return board_.now(); }
    uint32_t hz() const override { return board_.mclk(); }
    void on_change(std::function<void(uint32_t)> fn) override { board_.on_mclk_change(std::move(fn)); }
    uint8_t* host_ptr(uint32_t addr, uint32_t len) override { return board_.host_ptr(addr, len); }
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, uint32_t value, unsigned size) override;

   private:
    Board& board_;
  };
  ModelSide model_side_{*this};
  std::unique_ptr<Peripherals> periph_;
  InterruptController* intc_ = nullptr;  // in periph_
  MemoryController* memctl_ = nullptr;   // in periph_
  std::optional<ElfImage> elf_;

  uint32_t mclk_ = kClkin;
  Picos period_ = period_of(kClkin);
  FixedDivisor per_period_{period_};  // cycles_for() without a divide
  std::vector<std::function<void(uint32_t)>> mclk_listeners_;

  // The segment being run: its base, the event or deadline it ends at.
  bool in_segment_ = false;
  // Inside run_until's cpu_->run(): on_target may go on with the next
  // segment; run_ended_: it did not, and the run ends with run_end_.
  bool in_run_ = false, run_ended_ = false;
  StopReason run_end_ = StopReason::TimeLimit;
  Picos seg_time_ = 0, seg_until_ = 0;
  uint64_t seg_cycles_ = 0, seg_target_ = 0;

  Picos deadline_ = 0;
  bool stop_ = false;
  StopReason stop_reason_ = StopReason::TimeLimit;
  std::atomic<bool> external_stop_{false};
  std::optional<Fault> fault_;
  std::vector<uint32_t> breakpoints_;
  struct Watchpoint {
    uint32_t addr, len;
    WatchKind kind;
  };
  std::vector<Watchpoint> watchpoints_;
  WatchHit watch_hit_;
  std::vector<StackUse> stacks_;
  struct BadAccess {
    uint32_t addr = 0;
    unsigned size = 0;
    bool write = false;
    bool rom = false;
  } bad_;
  std::vector<uint32_t> misaligned_pcs_;
  uint64_t misaligned_ = 0;

  bool irq_line_ = false, fiq_line_ = false;
  bool rise_pending_ = false;
  Picos rise_time_ = 0;
  uint64_t worst_latency_cycles_ = 0, irqs_taken_ = 0;

  std::unique_ptr<FastForwardView> ff_view_;
  FastForward<FastForwardView> ff_;
};

}  // namespace sim
