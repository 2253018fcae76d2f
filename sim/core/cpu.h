// The CPU engine: an ARM7TDMI (ARMv4T) core behind a narrow interface of our
// own, so the rest of the simulator never sees the emulation library.
//
// Implemented with Unicorn (core model TI925T, ARMv4T). Unicorn has no
// interrupt lines for classic ARM, so the owner performs every exception
// entry itself (enter_exception) at instruction-block boundaries, and this
// class reports SWI, undefined instructions and bad accesses to it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sim {

class MmioWindow;

enum CpuMode : uint32_t {
  kModeUsr = 0x10, kModeFiq = 0x11, kModeIrq = 0x12, kModeSvc = 0x13,
  kModeAbt = 0x17, kModeUnd = 0x1b, kModeSys = 0x1f,
};
constexpr uint32_t kCpsrI = 0x80, kCpsrF = 0x40, kCpsrT = 0x20;
const char* mode_name(uint32_t cpsr);

enum class AccessKind { Read, Write, Fetch };

// What the engine reports to its owner. Every callback runs on the emulation
// thread, between or inside instructions.
class CpuClient {
 public:
  virtual ~CpuClient() = default;
  // Before each translated block executes; `bytes` is the block's length.
  virtual void on_block(uint32_t addr, uint32_t bytes) = 0;
  // SWI executed; `next_pc` is the address after the SWI instruction.
  virtual void on_swi(uint32_t next_pc) = 0;
  // Undefined instruction at `pc`.
  virtual void on_undefined(uint32_t pc) = 0;
  // Access to nothing, a write to read-only memory, or a misaligned access.
  virtual void on_bad_access(AccessKind kind, uint32_t addr, unsigned size, bool misaligned) = 0;
  // Every data access, only when the engine was created with checking on.
  virtual void on_data_access(AccessKind kind, uint32_t addr, unsigned size) = 0;
};

class CpuEngine {
 public:
  explicit CpuEngine(CpuClient* client, bool check_accesses);
  ~CpuEngine();
  CpuEngine(const CpuEngine&) = delete;
  CpuEngine& operator=(const CpuEngine&) = delete;

  // Maps host memory `host` (owned by the caller) at `addr`.
  void map_memory(uint32_t addr, uint32_t size, uint8_t* host, bool writable);
  void map_mmio(uint32_t addr, uint32_t size, MmioWindow* window);

  // r0..r15 by number, the current mode's registers.
  uint32_t reg(int n) const;
  void set_reg(int n, uint32_t v);
  uint32_t pc() const { return reg(15); }
  void set_pc(uint32_t v) { set_reg(15, v); }
  uint32_t cpsr() const;
  // Writing CPSR switches the register bank to the new mode.
  void set_cpsr(uint32_t v);
  uint32_t spsr() const;
  void set_spsr(uint32_t v);  // the current mode's SPSR
  // sp / lr of another mode, read or written without disturbing the current one.
  uint32_t banked_reg(uint32_t mode, int n);
  void set_banked_reg(uint32_t mode, int n, uint32_t v);

  // ARM exception entry: SPSR_mode = CPSR, mode switched with I (and F for
  // FIQ/reset) set and T cleared, LR_mode = lr, PC = vector.
  void enter_exception(uint32_t mode, uint32_t vector, uint32_t lr, bool disable_fiq);

  // A callback when execution reaches any address in [begin, end]; costs
  // nothing for code outside the range. Returns an id for remove_code_hook.
  using CodeHook = std::function<void(uint32_t addr)>;
  int add_code_hook(uint32_t begin, uint32_t end, CodeHook fn);
  void remove_code_hook(int id);
  // True if a code hook covers any address in [begin, end].
  bool code_hook_in(uint32_t begin, uint32_t end) const;

  // Addresses where execution stops exactly, before the instruction there
  // executes (traps, breakpoints).
  void set_exits(const std::vector<uint32_t>& exits);

  enum class RunEnd { Stopped, Exit, Error };
  // Runs from PC until stop() is called from a callback (Stopped), PC reaches
  // an exit address (Exit), or the engine fails (Error, see last_error()).
  // `max_instructions` > 0 limits the run (single-stepping; slower).
  RunEnd run(uint64_t max_instructions = 0);
  // From a callback: stop once the current block has executed.
  void stop();
  // From a callback: continue at `pc` instead of the block about to run.
  void redirect(uint32_t pc) { set_pc(pc); }
  const char* last_error() const { return last_error_; }

  // Unicorn API version, and whether its faster virtual-TLB mode is in use.
  static const char* engine_name();
  bool fast_tlb() const { return fast_tlb_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool fast_tlb_ = false;
  const char* last_error_ = "";
};

}  // namespace sim
