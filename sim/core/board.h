// The simulated S3CEV40 board: memory map, CPU, virtual clock, interrupt
// delivery, loader and boot ROM, and the peripheral models.
//
// Memory map
//   0x00000000  2 MB ROM (the boot ROM image; read-only)
//   0x01c00000-0x01ffffff  chip registers, dispatched to models by 4 KB page;
//               registers without a model keep their value and are reported
//   0x02140000  SEGS latch page, 0x06000000 keypad page (board devices)
//   0x0c000000  8 MB SDRAM
//   0x10000000  8 KB on-chip SRAM (cache disabled)
// Any other address is a bug in the firmware: the run stops with a fault
// naming the address, the PC and the processor mode.
//
// Time and cost model: virtual time in picoseconds, advanced per executed
// instruction by cycles x the master-clock period. The core has no cache, so
// the cost of an instruction depends on where it is fetched from:
//   on-chip SRAM 1 cycle, SDRAM 3 cycles, ROM 4 cycles.
// Data accesses are not charged separately (the figures above are averages
// over typical code). Interrupts are taken at instruction-block boundaries.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/elf.h"
#include "core/fastforward.h"
#include "core/mmio.h"
#include "core/pins.h"
#include "core/scheduler.h"
#include "peripherals.h"

namespace sim {

class InterruptController;

constexpr uint32_t kRomBase = 0x00000000, kRomSize = 0x00200000;
constexpr uint32_t kSdramBase = 0x0c000000, kSdramSize = 0x00800000;
constexpr uint32_t kSramBase = 0x10000000, kSramSize = 0x00002000;
constexpr uint32_t kChipRegsBase = 0x01c00000, kChipRegsSize = 0x00400000;
constexpr uint32_t kIsrTable = 0x0c7fff00;
constexpr uint32_t kClkin = 8000000;

// Stack tops the loader gives each processor mode.
constexpr uint32_t kUsrStack = 0x0c7ff000, kSvcStack = 0x0c7ff100, kUndStack = 0x0c7ff200,
                   kAbtStack = 0x0c7ff300, kIrqStack = 0x0c7ff400, kFiqStack = 0x0c7ff500;

struct BoardConfig {
  std::string bootrom_path;     // raw ROM image; empty: the path the build made
  // Checked mode (slower: every data access is seen): misaligned accesses
  // are faults, and each mode's stack use is tracked against its region.
  bool check_alignment = false;
  // Skip the iterations of pure polling loops up to the next event (see
  // core/fastforward.h); the run is identical with it on or off.
  bool fast_forward = true;
  LogSink log;                  // diagnostics; default: stderr
};

struct Fault {
  std::string kind;     // "unmapped access", "unhandled exception", ...
  std::string message;  // one line for the user
  uint32_t pc = 0, cpsr = 0, addr = 0;
};

enum class StopReason { TimeLimit, Requested, Fault, CallReturned, Breakpoint };
const char* stop_reason_name(StopReason r);

class Board : private CpuClient {
 public:
  explicit Board(BoardConfig config = {});
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Loads the ELF the way the boot loader does: every loadable segment at its
  // address, .bss zeroed, the handler slots set to the ROM's defaults, each
  // mode's stack set, and the CPU at main in supervisor mode, IRQ and FIQ off.
  // Returns false with `error` naming the file and the problem.
  bool load_firmware(const std::string& path, std::string& error);
  const ElfImage& elf() const { return *elf_; }
  bool has_firmware() const { return elf_.has_value(); }
  // Address of a firmware symbol; aborts the run with a fault if missing.
  std::optional<uint32_t> symbol(const std::string& name) const;

  // --- running ---------------------------------------------------------
  StopReason run_until(Picos t);
  StopReason run_for(Picos d) { return run_until(now() + d); }
  // Stops the run at the next block boundary; safe from any thread.
  void request_stop() { external_stop_.store(true, std::memory_order_relaxed); }
  // Calls a firmware function with up to four arguments and returns r0.
  // Registers and mode of the interrupted code are restored afterwards.
  // nullopt if it did not return within `limit` (or faulted).
  std::optional<uint32_t> call(uint32_t addr, std::initializer_list<uint32_t> args,
                               Picos limit = seconds(2));
  std::optional<uint32_t> call(const std::string& fn, std::initializer_list<uint32_t> args,
                               Picos limit = seconds(2));

  // --- state -------------------------------------------------------------
  Picos now() const { return sched_.now(); }
  uint64_t instructions() const { return instret_; }
  uint64_t cycles() const { return cycles_; }
  // Instructions accounted by fast-forward instead of being executed.
  uint64_t fast_forwarded_instructions() const { return ff_instructions_; }
  uint32_t mclk() const { return mclk_; }
  void set_mclk(uint32_t hz);
  void on_mclk_change(std::function<void(uint32_t hz)> fn) { mclk_listeners_.push_back(std::move(fn)); }

  CpuEngine& cpu() { return *cpu_; }
  Scheduler& scheduler() { return sched_; }
  PinBus& pins() { return pins_; }
  InterruptController& intc() { return *intc_; }
  Peripherals& peripherals() { return periph_; }
  UnmodelledRegisters& unmodelled() { return unmodelled_; }
  void log(const std::string& line) const;

  // Direct access to RAM/ROM (host pointer), nullptr outside mapped memory.
  uint8_t* host_ptr(uint32_t addr, uint32_t len);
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
  // Executes exactly one instruction (taking a due interrupt first counts as
  // the step), ignoring breakpoints at the current PC.
  StopReason step();
  // Worst delay between an interrupt request falling due and the CPU
  // entering the exception, in master-clock cycles, over the run. Counted
  // only where the CPU had the interrupt enabled when it fell due (time spent
  // masked by the firmware is not the simulator's latency).
  uint64_t worst_irq_latency_cycles() const { return worst_latency_cycles_; }
  uint64_t interrupts_taken() const { return irqs_taken_; }

  std::string describe_pc(uint32_t pc) const;

  // Stack use per processor mode, in checked mode: the deepest byte written
  // below the mode's stack top. The IRQ, FIQ, abort and undefined stacks
  // have 256 bytes each; supervisor mode starts at SVCSTACK and may grow
  // down through the user-mode region below USRSTACK (which this firmware
  // does not use otherwise); user/system mode owns the region below USRSTACK.
  struct StackUse {
    const char* mode;
    uint32_t top, limit;  // the region is [limit, top)
    uint32_t deepest;     // lowest address written, top if none
    uint32_t used() const { return top - deepest; }
  };
  const std::vector<StackUse>& stack_use() const { return stacks_; }

 private:
  void on_block(uint32_t addr, uint32_t bytes) override;
  void on_swi(uint32_t next_pc) override;
  void on_undefined(uint32_t pc) override;
  void on_bad_access(AccessKind kind, uint32_t addr, unsigned size, bool misaligned) override;
  void on_data_access(AccessKind kind, uint32_t addr, unsigned size) override;
  void on_trap(uint32_t addr);
  bool take_interrupt(uint32_t addr);
  void interrupt_lines(bool irq, bool fiq);
  void update_costs();
  void update_exits();
  StopReason handle_exit();
  void fast_forward(uint32_t addr, uint32_t bytes, Picos period, uint32_t cycles_per_iteration);
  void skip_countdown(const Countdown& c, uint32_t bytes, Picos period, uint32_t cycles_per_iteration);
  void account_skipped(uint64_t k, uint32_t bytes, Picos period, uint32_t cycles_per_iteration);
  void track_pass(uint32_t addr, uint32_t bytes, Picos period, uint32_t cycles, bool clean);
  void try_pass();
  void break_poll_sequence() {
    ff_last_addr_ = ~0u;
    ff_pass_len_ = 0;
    ff_pass_state_.clear();
  }
  MmioWindow* window_for(uint32_t addr);

  BoardConfig config_;
  std::vector<uint8_t> rom_, sdram_, sram_;
  std::unique_ptr<CpuEngine> cpu_;
  Scheduler sched_;
  PinBus pins_;
  UnmodelledRegisters unmodelled_;
  std::vector<std::unique_ptr<MmioWindow>> windows_;
  std::unique_ptr<InterruptController> intc_;
  Peripherals periph_;
  std::optional<ElfImage> elf_;

  uint32_t mclk_ = kClkin;
  std::vector<std::function<void(uint32_t)>> mclk_listeners_;
  Picos cost_rom_ = 0, cost_sdram_ = 0, cost_sram_ = 0;  // per instruction
  uint64_t instret_ = 0, cycles_ = 0;

  Picos deadline_ = 0;
  bool stop_ = false;
  StopReason stop_reason_ = StopReason::TimeLimit;
  std::atomic<bool> external_stop_{false};
  std::optional<Fault> fault_;
  bool call_returned_ = false;
  std::vector<uint32_t> breakpoints_;
  std::vector<StackUse> stacks_;
  uint32_t park_pc_ = 0;  // where a parked run resumes
  uint32_t block_addr_ = 0, block_bytes_ = 0;  // the block being executed
  uint32_t locate_access(uint32_t addr);

  bool irq_line_ = false, fiq_line_ = false;
  bool rise_pending_ = false;
  Picos rise_time_ = 0;
  uint64_t worst_latency_cycles_ = 0, irqs_taken_ = 0;

  // Fast-forward state: the previous block, whether it made an access that
  // rules out skipping, and the registers at the start of its last iteration.
  PollLoopCache ff_cache_;
  uint32_t ff_last_addr_ = ~0u, ff_last_bytes_ = 0;
  bool ff_unstable_ = false, ff_regs_valid_ = false, stepping_ = false;
  uint32_t ff_regs_[17] = {};
  uint64_t ff_instructions_ = 0;
  // Idle passes: the blocks since the head was last seen, with their costs,
  // and the state at the head's previous visit.
  static constexpr int kMaxPass = 4;
  struct PassBlock {
    uint32_t addr, bytes;
    Picos period;
    uint32_t cycles;
  };
  PassBlock ff_pass_[kMaxPass] = {};
  int ff_pass_len_ = 0;
  std::vector<uint32_t> ff_pass_state_;
  std::vector<PathBlock> ff_pass_path_;
  uint64_t line_rises_ = 0;
};

}  // namespace sim
