// An ARM7TDMI core (ARMv4T, ARM and Thumb state), cycle-counted, behind a
// narrow bus interface. It knows nothing of any board: whoever owns it
// implements Bus (memory map, wait states, registers) and Client (what to do
// with aborts, traps and stops), and drives it with run()/step().
//
// Contract (the board, the tests and the GDB stub rely on it):
//  - reg(15) is the address of the next instruction to execute (not +8).
//  - Time is counted in CPU cycles (cycles()): every instruction charges its
//    ARM7TDMI S, N and I cycles, each memory cycle the count the bus gives
//    for that address, width and sequentiality.
//  - Interrupt lines are sampled at every instruction boundary; an enabled
//    line is taken before the next instruction executes.
//  - Any write that goes through the core, and any invalidate() by the owner,
//    drops decoded instructions of that word, so self-modifying code, the
//    loader and the debugger stay correct.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace arm7 {

enum Mode : uint32_t {
  kUsr = 0x10, kFiq = 0x11, kIrq = 0x12, kSvc = 0x13, kAbt = 0x17, kUnd = 0x1b, kSys = 0x1f,
};
constexpr uint32_t kFlagN = 1u << 31, kFlagZ = 1u << 30, kFlagC = 1u << 29, kFlagV = 1u << 28;
constexpr uint32_t kFlagI = 0x80, kFlagF = 0x40, kFlagT = 0x20;

// Bus cycle kinds, or-ed together.
enum AccessFlags : unsigned {
  kAccessData = 0,
  kAccessFetch = 1,  // instruction fetch
  kAccessSeq = 2,    // sequential: the address follows the previous access of the burst
  kAccessWrite = 4,
};

// Registers the core calls straight, instead of Bus::read/write, for its
// data accesses (Region::registers): no flags, no cycles to hand back, no
// failure (a port answers every address of its pages). The access's cycles
// are the region's `cycles`, which the core charges after the call, so the
// port sees the time the access starts. Fetches, watched pages and accesses
// under the access hook still take the Bus.
class RegisterPort {
 public:
  virtual ~RegisterPort() = default;
  // `size` is 1, 2 or 4 and `addr` is aligned to it.
  virtual uint32_t read(uint32_t addr, unsigned size) = 0;
  virtual void write(uint32_t addr, unsigned size, uint32_t value) = 0;
};

// A register whose write the core may hand straight to its model: `fn`
// does all the write does (`addr` as the access made it; its low two bits
// are the lanes). If `changed` is set, the core first sets the flag it
// points at (the owner's record that a register changed).
struct RegisterWrite {
  void (*fn)(void* dev, uint32_t addr, unsigned size, uint32_t value) = nullptr;
  void* dev = nullptr;
  bool* const* changed = nullptr;
};

// One 4 KB page of registers as the core reaches them.
struct RegisterPage {
  RegisterPort* port = nullptr;
  // Per word of the page: the register's value, where a read may load it
  // instead of calling the port (nullptr: the port answers), and the write
  // the core may call instead of the port (fn == nullptr: the port's), but
  // only while cycles() is below *quiet, the owner's promise that nothing
  // else is due until then (no event, nothing to record).
  const uint32_t* const* direct = nullptr;  // 1024 entries
  const RegisterWrite* writes = nullptr;    // 1024 entries
  const uint64_t* quiet = nullptr;
};

// A span of memory the core may reach directly through a host pointer.
struct Region {
  uint32_t base = 0, size = 0;  // covers [base, base + size)
  uint8_t* host = nullptr;      // nullptr: every access goes through Bus::read/write
  bool writable = false;        // a write to a read-only region goes to Bus::write
  // Cycles of one access (1 + wait states), by [sequential][log2 width]
  // (byte, halfword, word). A word access on a 16-bit bus is two bus cycles:
  // the bus folds that into the figure.
  uint8_t cycles[2][3] = {{1, 1, 1}, {1, 1, 1}};
  // Registers (host == nullptr) the core may reach straight; nullptr: the
  // Bus. Valid until Core::invalidate_regions().
  const RegisterPage* registers = nullptr;
};

class Bus {
 public:
  virtual ~Bus() = default;
  // The region holding `addr` (at least its 4 KB page). The core caches
  // answers until Core::invalidate_regions(). A region with host == nullptr
  // and size 4096 is the usual answer for register pages and empty space.
  virtual Region region(uint32_t addr) = 0;
  // Slow path: registers, read-only regions written, unmapped space.
  // `size` is 1, 2 or 4 and `addr` is aligned to it. Returns false when
  // nothing answers (the core takes a data or prefetch abort).
  // `cycles` is set to the access's cycles (1 + wait states).
  virtual bool read(uint32_t addr, unsigned size, unsigned flags, uint32_t& value, unsigned& cycles) = 0;
  virtual bool write(uint32_t addr, unsigned size, uint32_t value, unsigned flags, unsigned& cycles) = 0;
};

enum class Exception { Reset, Undefined, Swi, PrefetchAbort, DataAbort, Irq, Fiq };
const char* exception_name(Exception e);

enum class WatchKind : unsigned { Write = 1, Read = 2, Access = 3 };

// What the core reports to its owner, on the emulation thread.
class Client {
 public:
  virtual ~Client() = default;
  // Before the core enters an exception. `pc` is the address of the
  // instruction concerned (the faulting one, the SWI, the one about to run
  // for IRQ/FIQ); `addr` the data address of a data abort. Return false to
  // leave the state untouched and stop the run (StopReason::Exception).
  virtual bool on_exception(Exception e, uint32_t pc, uint32_t addr) {
    (void)e, (void)pc, (void)addr;
    return true;
  }
  // A data access matched a watchpoint; the access has completed. The run
  // stops after the instruction (StopReason::Watchpoint).
  virtual void on_watchpoint(uint32_t addr, unsigned size, bool write, uint32_t pc) {
    (void)addr, (void)size, (void)write, (void)pc;
  }
  // Every data access, only while Core::set_access_hook(true): checked mode
  // (alignment and stack tracking). Called before the access.
  virtual void on_data_access(uint32_t addr, unsigned size, bool write, uint32_t pc) {
    (void)addr, (void)size, (void)write, (void)pc;
  }
  // A data access whose address is not a multiple of its size, before it is
  // made as the ARM7TDMI makes it (rotated, or aligned down).
  virtual void on_misaligned(uint32_t addr, unsigned size, bool write, uint32_t pc) {
    (void)addr, (void)size, (void)write, (void)pc;
  }
  // Execution reached an address set with add_code_hook (before it
  // executes; a request_stop() from here takes effect after it).
  virtual void on_code_hook(uint32_t pc) { (void)pc; }
  // run() reached its cycle target, between two instructions. The owner
  // may go on at once with a new target (true, `target` set) instead of
  // run() returning CycleLimit, as if it had called run() again; but a
  // breakpoint at the PC then stops (only run() passes one).
  virtual bool on_target(uint64_t& target) {
    (void)target;
    return false;
  }
};

// Control flow as it happens, for a profiler or a tracer (set_observer).
// Called on the emulation thread right after the event; `cycles` is
// cycles() then (the instruction fully charged). With no observer set the
// core pays one untaken test per PC write and per exception entry.
class Observer {
 public:
  virtual ~Observer() = default;
  // A PC write that left the address right after the instruction in LR
  // (BL, MOV LR,PC + BX or LDR PC): a call of `to`, returning to `ret`
  // (bit 0 clear).
  virtual void on_call(uint32_t to, uint32_t ret, uint64_t cycles) = 0;
  // Any other PC write by an instruction; `to` is the next instruction.
  virtual void on_jump(uint32_t to, uint64_t cycles) = 0;
  // An exception was entered (the PC is at its vector). `began`: the cycle
  // count when the entry started (an interrupt's discarded fetch, the
  // vector's refill come after it).
  virtual void on_exception(Exception e, uint64_t began) = 0;
  // A PC write that restored the CPSR from the SPSR (SUBS PC,LR / LDM ^).
  virtual void on_exception_return(uint32_t to, uint64_t cycles) = 0;
};

enum class StopReason {
  CycleLimit,  // cycles() reached the target
  Requested,   // request_stop() (from a callback or another thread)
  Breakpoint,  // reg(15) is a breakpoint; it has not executed
  Watchpoint,  // after the instruction whose access matched
  Exception,   // Client::on_exception returned false
  Halted,      // halt(): waiting for an interrupt, and the target was reached
};

struct State;  // registers, banks, SPSRs, lines: see state.h

class Core {
 public:
  Core(Bus& bus, Client* client = nullptr);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Reset: supervisor mode, I and F set, ARM state, PC 0, cycle count kept.
  void reset();

  // --- registers -----------------------------------------------------
  uint32_t reg(int n) const;  // the current mode's r0..r15
  void set_reg(int n, uint32_t v);
  uint32_t cpsr() const;
  void set_cpsr(uint32_t v);  // switches the register bank to the new mode
  uint32_t spsr() const;      // the current mode's; user/system: the CPSR
  void set_spsr(uint32_t v);
  uint32_t banked_reg(uint32_t mode, int n) const;  // r8..r14 of any mode
  void set_banked_reg(uint32_t mode, int n, uint32_t v);
  uint32_t banked_spsr(uint32_t mode) const;
  void set_banked_spsr(uint32_t mode, uint32_t v);

  // --- interrupts and power -------------------------------------------
  void set_irq_line(bool high);
  void set_fiq_line(bool high);
  // Stops fetching until an IRQ or FIQ line is high (taken if enabled, or
  // just wakes if masked, as the chip's IDLE mode); cycles pass meanwhile.
  void halt();
  bool halted() const;
  // Performs an exception entry now (the owner's own traps): SPSR of the
  // exception's mode = CPSR, mode switched, ARM state, I set (and F for
  // reset and FIQ), LR = return_pc, PC = the vector. No callback.
  void enter_exception(Exception e, uint32_t return_pc);

  // --- running ---------------------------------------------------------
  // Runs until cycles() >= target or another StopReason. An instruction in
  // progress completes, so cycles() may pass the target by its cost. A
  // breakpoint at reg(15) when run() starts does not stop it (continuing
  // from a breakpoint executes that instruction); any later arrival does.
  StopReason run(uint64_t cycle_target);
  // Exactly one instruction, or one exception entry if an interrupt is due
  // (then the handler's first instruction has not executed). Breakpoints at
  // reg(15) are ignored. Returns CycleLimit when the step completed,
  // Exception, Watchpoint, or Halted (nothing executed: halted, no line).
  StopReason step();
  // Stops after the current instruction; safe from any thread.
  void request_stop();
  uint64_t cycles() const;
  // The counter cycles() reads, for an owner that needs the time on every
  // register access: valid for the core's life, current whenever the core
  // calls the bus or the client.
  const uint64_t* cycle_counter() const;
  uint64_t instructions() const;
  // Lets the owner account time it skipped (fast-forward, halt).
  void add_cycles(uint64_t n, uint64_t instructions = 0);

  // --- memory ------------------------------------------------------------
  // Drops decoded instructions in [addr, addr + len): the owner wrote code
  // behind the core's back.
  void invalidate(uint32_t addr, uint32_t len);
  // Drops cached regions: the map or the wait states changed.
  void invalidate_regions();
  // Debugger and host access through the bus, no cycles charged, no
  // watchpoints. False if nothing answers.
  bool peek(uint32_t addr, unsigned size, uint32_t& value);
  bool poke(uint32_t addr, unsigned size, uint32_t value);

  // --- debugging ---------------------------------------------------------
  void add_breakpoint(uint32_t addr);
  void remove_breakpoint(uint32_t addr);
  void add_watchpoint(uint32_t addr, uint32_t len, WatchKind kind);
  void remove_watchpoint(uint32_t addr, uint32_t len, WatchKind kind);
  void add_code_hook(uint32_t addr);
  void remove_code_hook(uint32_t addr);
  // Tripwires: reaching one (before the instruction) stores `value` to
  // `word`, with no callback: a code hook's cheap kind, for a client that
  // only needs to know that execution went past.
  void set_tripwire_word(uint32_t* word, uint32_t value);
  void add_tripwire(uint32_t addr);
  void remove_tripwire(uint32_t addr);
  void set_access_hook(bool on);
  // Reports control flow to `o` (nullptr: stop reporting). Not owned.
  void set_observer(Observer* o);
  // A flat cost model for comparing against engines without timing: every
  // instruction costs `rom`, `sdram` or `sram` cycles by where it was
  // fetched from ([0, 0x0c000000), [0x0c000000, 0x10000000), above), and
  // memory cycles are not charged. 0,0,0 restores exact timing.
  void set_flat_costs(unsigned rom, unsigned sdram, unsigned sram);

  // The raw state (state.h: note r[15] is the pipeline's PC). Edits are
  // seen by the next run()/step(); a CPSR edited here does not swap banks.
  State& state();
  const State& state() const;

  struct Impl;  // the insides (impl.h), named here for the instruction handlers

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace arm7
