#include "core/cpu.h"

#include "arm7/state.h"

namespace sim {

const char* mode_name(uint32_t cpsr) {
  switch (cpsr & 0x1f) {
    case kModeUsr: return "user";
    case kModeFiq: return "FIQ";
    case kModeIrq: return "IRQ";
    case kModeSvc: return "supervisor";
    case kModeAbt: return "abort";
    case kModeUnd: return "undefined";
    case kModeSys: return "system";
    default: return "invalid";
  }
}

void CpuEngine::hook_address(uint32_t addr) {
  if (counts_[addr]++ == 0) add_hook_at(addr);
}

void CpuEngine::unhook_address(uint32_t addr) {
  auto it = counts_.find(addr);
  if (it == counts_.end()) return;
  if (--it->second == 0) {
    counts_.erase(it);
    remove_hook_at(addr);
  }
}

void CpuEngine::trip_address(uint32_t addr) {
  if (trip_counts_[addr]++ == 0) add_trip_at(addr);
}

void CpuEngine::untrip_address(uint32_t addr) {
  auto it = trip_counts_.find(addr);
  if (it == trip_counts_.end()) return;
  if (--it->second == 0) {
    trip_counts_.erase(it);
    remove_trip_at(addr);
  }
}

// Instructions are 4 bytes (ARM) or 2 (Thumb): every halfword of the range.
int CpuEngine::add_code_hook(uint32_t begin, uint32_t end, CodeHook fn) {
  begin &= ~1u;
  for (uint32_t a = begin; a <= end && a >= begin; a += 2) hook_address(a);
  int id = next_id_++;
  hooks_[id] = Hook{begin, end, std::move(fn)};
  spans_.push_back({begin, end});
  return id;
}

void CpuEngine::remove_code_hook(int id) {
  auto it = hooks_.find(id);
  if (it == hooks_.end()) return;
  for (uint32_t a = it->second.begin; a <= it->second.end && a >= it->second.begin; a += 2) unhook_address(a);
  hooks_.erase(it);
  spans_.clear();
  for (const auto& [i, h] : hooks_) spans_.push_back({h.begin, h.end});
}

void CpuEngine::run_code_hooks(uint32_t pc) {
  // A callback may remove hooks: look each one up again.
  std::vector<int> due;
  for (const auto& [id, h] : hooks_)
    if (pc >= h.begin && pc <= h.end) due.push_back(id);
  for (int id : due) {
    auto it = hooks_.find(id);
    if (it != hooks_.end()) it->second.fn(pc);
  }
}

namespace {

class Arm7Engine final : public CpuEngine {
 public:
  Arm7Engine(arm7::Bus& bus, arm7::Client& client) : core_(bus, &client) {}
  const char* name() const override { return "ARM7TDMI (sim/arm7)"; }
  uint32_t reg(int n) const override { return core_.reg(n); }
  void set_reg(int n, uint32_t v) override { core_.set_reg(n, v); }
  uint32_t cpsr() const override { return core_.cpsr(); }
  void set_cpsr(uint32_t v) override { core_.set_cpsr(v); }
  uint32_t spsr() const override { return core_.spsr(); }
  void set_spsr(uint32_t v) override { core_.set_spsr(v); }
  uint32_t banked_reg(uint32_t mode, int n) const override {
    return (mode & 0x1f) == (core_.cpsr() & 0x1f) ? core_.reg(n) : core_.banked_reg(mode, n);
  }
  void set_banked_reg(uint32_t mode, int n, uint32_t v) override {
    if ((mode & 0x1f) == (core_.cpsr() & 0x1f))
      core_.set_reg(n, v);
    else
      core_.set_banked_reg(mode, n, v);
  }
  const arm7::State* core_state() const override { return &core_.state(); }
  arm7::Core* arm7_core() override { return &core_; }
  void registers(uint32_t out[17]) const override {
    const arm7::State& s = core_.state();
    for (int r = 0; r < 15; ++r) out[r] = s.r[r];
    out[15] = s.pc();
    out[16] = s.cpsr;
  }
  arm7::StopReason run(uint64_t target) override { return core_.run(target); }
  arm7::StopReason step() override { return core_.step(); }
  void request_stop() override { core_.request_stop(); }
  uint64_t cycles() const override { return core_.cycles(); }
  const uint64_t* cycle_counter() const override { return core_.cycle_counter(); }
  uint64_t instructions() const override { return core_.instructions(); }
  void add_cycles(uint64_t n, uint64_t i) override { core_.add_cycles(n, i); }
  void set_irq_line(bool h) override { core_.set_irq_line(h); }
  void set_fiq_line(bool h) override { core_.set_fiq_line(h); }
  void halt() override { core_.halt(); }
  bool halted() const override { return core_.halted(); }
  void set_halted(bool h) override {
    if (h) return core_.halt();
    if (!core_.halted()) return;
    // reset() is the core's way out of a halt; the state then comes back whole.
    arm7::State s = core_.state();
    core_.reset();
    s.halted = false;
    core_.state() = s;
  }
  void enter_exception(arm7::Exception e, uint32_t pc) override { core_.enter_exception(e, pc); }
  void invalidate(uint32_t a, uint32_t n) override { core_.invalidate(a, n); }
  void invalidate_regions() override { core_.invalidate_regions(); }
  void add_breakpoint(uint32_t a) override { core_.add_breakpoint(a); }
  void remove_breakpoint(uint32_t a) override { core_.remove_breakpoint(a); }
  void add_watchpoint(uint32_t a, uint32_t n, arm7::WatchKind k) override { core_.add_watchpoint(a, n, k); }
  void remove_watchpoint(uint32_t a, uint32_t n, arm7::WatchKind k) override { core_.remove_watchpoint(a, n, k); }
  void set_access_hook(bool on) override { core_.set_access_hook(on); }
  void set_flat_costs(unsigned r, unsigned d, unsigned s) override { core_.set_flat_costs(r, d, s); }
  bool set_observer(arm7::Observer* o) override {
    core_.set_observer(o);
    return true;
  }
  bool set_tripwire_word(uint32_t* word, uint32_t value) override {
    core_.set_tripwire_word(word, value);
    return true;
  }

 protected:
  void add_hook_at(uint32_t a) override { core_.add_code_hook(a); }
  void remove_hook_at(uint32_t a) override { core_.remove_code_hook(a); }
  void add_trip_at(uint32_t a) override { core_.add_tripwire(a); }
  void remove_trip_at(uint32_t a) override { core_.remove_tripwire(a); }

 private:
  arm7::Core core_;
};

}  // namespace

std::unique_ptr<CpuEngine> make_arm7_engine(arm7::Bus& bus, arm7::Client& client) {
  return std::make_unique<Arm7Engine>(bus, client);
}

}  // namespace sim
