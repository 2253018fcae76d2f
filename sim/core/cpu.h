// The CPU engine as the board and its users see it: registers, running to a
// cycle target, interrupt lines, debugging hooks. The board owns one and is
// its bus and client (arm7::Bus, arm7::Client): every memory access, abort,
// trap and code hook comes back to the board.
//
// The product runs the ARM7TDMI core of sim/arm7 (make_arm7_engine). The
// tests can plug in another engine with the same behaviour (a reference to
// compare against) through BoardConfig::engine.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "arm7/arm7.h"

namespace sim {

enum CpuMode : uint32_t {
  kModeUsr = 0x10, kModeFiq = 0x11, kModeIrq = 0x12, kModeSvc = 0x13,
  kModeAbt = 0x17, kModeUnd = 0x1b, kModeSys = 0x1f,
};
constexpr uint32_t kCpsrI = 0x80, kCpsrF = 0x40, kCpsrT = 0x20;
const char* mode_name(uint32_t cpsr);

class CpuEngine {
 public:
  virtual ~CpuEngine() = default;
  virtual const char* name() const = 0;

  // r0..r15 by number, the current mode's registers; reg(15) is the address
  // of the next instruction.
  virtual uint32_t reg(int n) const = 0;
  virtual void set_reg(int n, uint32_t v) = 0;
  uint32_t pc() const { return reg(15); }
  void set_pc(uint32_t v) { set_reg(15, v); }
  virtual uint32_t cpsr() const = 0;
  // Writing CPSR switches the register bank to the new mode.
  virtual void set_cpsr(uint32_t v) = 0;
  virtual uint32_t spsr() const = 0;  // the current mode's
  virtual void set_spsr(uint32_t v) = 0;
  // r8..r14 of another mode, read or written without disturbing the current one.
  virtual uint32_t banked_reg(uint32_t mode, int n) const = 0;
  virtual void set_banked_reg(uint32_t mode, int n, uint32_t v) = 0;
  // r0..r15 and the CPSR at once.
  virtual void registers(uint32_t out[17]) const {
    for (int r = 0; r < 16; ++r) out[r] = reg(r);
    out[16] = cpsr();
  }
  // The core's state in place, for readers that look at it often (fast-
  // forward, at each loop pass); nullptr if this engine keeps none.
  virtual const arm7::State* core_state() const { return nullptr; }
  // The ARM7TDMI core itself, for an owner that calls it on every interrupt
  // (its lines) without the engine in between; nullptr for other engines.
  virtual arm7::Core* arm7_core() { return nullptr; }

  // --- running (as arm7::Core) ------------------------------------------
  virtual arm7::StopReason run(uint64_t cycle_target) = 0;
  virtual arm7::StopReason step() = 0;
  virtual void request_stop() = 0;  // any thread
  virtual uint64_t cycles() const = 0;
  // Where cycles() is kept, if the engine keeps it in one place the board may
  // read directly on every register access; nullptr: ask cycles().
  virtual const uint64_t* cycle_counter() const { return nullptr; }
  virtual uint64_t instructions() const = 0;
  virtual void add_cycles(uint64_t n, uint64_t instructions) = 0;
  virtual void set_irq_line(bool high) = 0;
  virtual void set_fiq_line(bool high) = 0;
  virtual void halt() = 0;
  virtual bool halted() const = 0;
  // Sets or clears the halt (a snapshot loaded into a board that has run).
  virtual void set_halted(bool h) {
    if (h) halt();
  }
  virtual void enter_exception(arm7::Exception e, uint32_t return_pc) = 0;
  virtual void invalidate(uint32_t addr, uint32_t len) = 0;
  virtual void invalidate_regions() = 0;
  virtual void add_breakpoint(uint32_t addr) = 0;
  virtual void remove_breakpoint(uint32_t addr) = 0;
  virtual void add_watchpoint(uint32_t addr, uint32_t len, arm7::WatchKind kind) = 0;
  virtual void remove_watchpoint(uint32_t addr, uint32_t len, arm7::WatchKind kind) = 0;
  virtual void set_access_hook(bool on) = 0;
  virtual void set_flat_costs(unsigned rom, unsigned sdram, unsigned sram) = 0;
  // Control-flow events for the profiler and tracer (arm7::Observer);
  // false if this engine cannot report them.
  virtual bool set_observer(arm7::Observer* o) {
    (void)o;
    return false;
  }

  // --- code hooks ----------------------------------------------------------
  // A callback when execution reaches any instruction in [begin, end] (before
  // it executes). Returns an id for remove_code_hook.
  using CodeHook = std::function<void(uint32_t addr)>;
  int add_code_hook(uint32_t begin, uint32_t end, CodeHook fn);
  void remove_code_hook(int id);
  // True if a hook added with add_code_hook covers any address in [begin, end].
  bool code_hook_in(uint32_t begin, uint32_t end) const {
    for (const Span& s : spans_)
      if (s.begin <= end && begin <= s.end) return true;
    return false;
  }
  // The board's own hooks (no callback here): counted, so several users of
  // one address may add and remove it independently.
  void hook_address(uint32_t addr);
  void unhook_address(uint32_t addr);
  // Tripwires (arm7::Core::add_tripwire), counted the same way; false from
  // set_tripwire_word if this engine has none.
  virtual bool set_tripwire_word(uint32_t* word, uint32_t value) {
    (void)word, (void)value;
    return false;
  }
  void trip_address(uint32_t addr);
  void untrip_address(uint32_t addr);
  // From Client::on_code_hook: runs the callbacks covering `pc`; false if
  // none does. Inline: most hooked addresses are the board's own, with no
  // callback.
  bool dispatch_code_hook(uint32_t pc) {
    for (const Span& s : spans_)
      if (pc >= s.begin && pc <= s.end) {
        run_code_hooks(pc);
        return true;
      }
    return false;
  }

 protected:
  virtual void add_hook_at(uint32_t addr) = 0;
  virtual void remove_hook_at(uint32_t addr) = 0;
  virtual void add_trip_at(uint32_t addr) { (void)addr; }
  virtual void remove_trip_at(uint32_t addr) { (void)addr; }

 private:
  void run_code_hooks(uint32_t pc);
  struct Span {
    uint32_t begin, end;
  };
  struct Hook {
    uint32_t begin, end;
    CodeHook fn;
  };
  std::map<int, Hook> hooks_;
  std::vector<Span> spans_;  // of hooks_, for the tests on every hooked address
  std::map<uint32_t, int> counts_;  // hooked address -> users
  std::map<uint32_t, int> trip_counts_;  // tripwired address -> users
  int next_id_ = 1;
};

// The ARM7TDMI core of sim/arm7 on `bus`, reporting to `client`.
std::unique_ptr<CpuEngine> make_arm7_engine(arm7::Bus& bus, arm7::Client& client);

}  // namespace sim
