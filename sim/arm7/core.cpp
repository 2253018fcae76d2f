// The run loop, the register interface and exception entry.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "impl.h"

namespace arm7 {

const char* exception_name(Exception e) {
  switch (e) {
    case Exception::Reset: return "reset";
    case Exception::Undefined: return "undefined instruction";
    case Exception::Swi: return "SWI";
    case Exception::PrefetchAbort: return "prefetch abort";
    case Exception::DataAbort: return "data abort";
    case Exception::Irq: return "IRQ";
    case Exception::Fiq: return "FIQ";
  }
  return "?";
}

namespace {



struct Vector {
  uint32_t mode, addr;
  bool fiq_off;
};
constexpr Vector vector_of(Exception e) {
  switch (e) {
    case Exception::Reset: return {kSvc, 0x00, true};
    case Exception::Undefined: return {kUnd, 0x04, false};
    case Exception::Swi: return {kSvc, 0x08, false};
    case Exception::PrefetchAbort: return {kAbt, 0x0c, false};
    case Exception::DataAbort: return {kAbt, 0x10, false};
    case Exception::Irq: return {kIrq, 0x18, false};
    case Exception::Fiq: return {kFiq, 0x1c, true};
  }
  return {kUnd, 0x04, false};
}

// A breakpoint at the PC: the one run() passes. The list is sorted, and
// the board's traps keep it from being empty: the ends are tested first.
bool at_breakpoint(const Core::Impl& c) {
  const std::vector<uint32_t>& b = c.breakpoints;
  if (b.empty()) return false;
  const uint32_t pc = c.s.pc();
  return pc >= b.front() && pc <= b.back() && std::binary_search(b.begin(), b.end(), pc);
}

}  // namespace

namespace {
// The three tables are page-aligned allocations indexed by page: the few
// pages a frame touches (ROM 0, the SDRAM and SRAM bases, the chip's
// register pages) have indexes that are multiples of 64, so their entries
// would all fall in one set of a 64-set L1 data cache, more of them than it
// has ways. Each table starts a different number of cache lines into its
// allocation.
constexpr size_t kCodeSkew = 21 * 64 / sizeof(CodePage*), kRegsSkew = 42 * 64 / sizeof(RegisterPage*);
}  // namespace

Core::Impl::Impl(Bus& b, Client* cl) : bus(b), client(cl) {
  pages_mem = std::calloc(kPageCount + 1, sizeof(Page));
  pages = reinterpret_cast<Page*>((reinterpret_cast<uintptr_t>(pages_mem) + sizeof(Page) - 1) & ~uintptr_t(sizeof(Page) - 1));
  code = static_cast<CodePage**>(std::calloc(kPageCount + kCodeSkew, sizeof(CodePage*)));
  regs = static_cast<const RegisterPage**>(std::calloc(kPageCount + kRegsSkew, sizeof(RegisterPage*)));
  if (!pages_mem || !code || !regs) throw std::bad_alloc();
  code += kCodeSkew;
  regs += kRegsSkew;
  s.r[15] = 8;
}

Core::Impl::~Impl() {
  drop_code();
  std::free(regs - kRegsSkew);
  std::free(code - kCodeSkew);
  std::free(pages_mem);
}

namespace {

// Exception entry with the exception known at compile time: the new mode,
// its bank and the vector are constants (an interrupt's entry is taken on
// every frame).
template <Exception E>
[[gnu::always_inline]] inline void enter_as(Core::Impl& c, uint32_t lr, uint64_t began) {
  constexpr Vector v = vector_of(E);
  const uint32_t old = c.psr();
  c.write_cpsr((old & ~(0x1fu | kFlagT)) | v.mode | kFlagI | (v.fiq_off ? kFlagF : 0));
  c.s.spsr[bank_of(v.mode)] = old;
  c.s.r[14] = lr;
  c.s.r[15] = v.addr + 8;
  c.cycles += c.refill_cost(v.addr, false);
  if (c.observer) [[unlikely]] c.observer->on_exception(E, began);
}

}  // namespace

void Core::Impl::enter(Exception e, uint32_t lr, uint64_t began) {
  if (began == kNow) began = cycles;
  switch (e) {
    case Exception::Reset: return enter_as<Exception::Reset>(*this, lr, began);
    case Exception::Undefined: return enter_as<Exception::Undefined>(*this, lr, began);
    case Exception::Swi: return enter_as<Exception::Swi>(*this, lr, began);
    case Exception::PrefetchAbort: return enter_as<Exception::PrefetchAbort>(*this, lr, began);
    case Exception::DataAbort: return enter_as<Exception::DataAbort>(*this, lr, began);
    case Exception::Irq: return enter_as<Exception::Irq>(*this, lr, began);
    case Exception::Fiq: return enter_as<Exception::Fiq>(*this, lr, began);
  }
}

// r15 is still the branching instruction's address + 8 (ARM) or + 4 (Thumb),
// whatever state the branch switches to. The instruction made a call when
// it left in LR the address right after itself: BL, or MOV LR, PC before
// BX or LDR PC (ARM return addresses have bit 0 clear, Thumb ones set).
void Core::Impl::observed_branch(uint32_t target, bool exception_return, uint32_t cyc) {
  const uint32_t lr = s.r[14];
  const bool call = !exception_return && (lr & 1 ? lr == ((s.r[15] - 2) | 1) : lr == s.r[15] - 4);
  jump(target, cyc);
  if (exception_return)
    observer->on_exception_return(s.pc(), cycles);
  else if (call)
    observer->on_call(s.pc(), lr & ~1u, cycles);
  else
    observer->on_jump(s.pc(), cycles);
}

uint64_t Core::Impl::write_pc(uint32_t target, uint32_t cyc, bool restore_cpsr) {
  return restore_cpsr ? return_from_exception(target, cyc) : branch(target, cyc);
}

const Decoded* Core::Impl::pc_written(uint32_t target, uint32_t cyc, bool restore_cpsr, uint64_t now) {
  store_counts(now);
  write_pc(target, cyc, restore_cpsr);
  ++instructions;
  return nullptr;
}

namespace {

// service()'s rare cases, out of its way: it runs on every interrupt.
// A stop bit raised: the first by priority, cleared.
[[gnu::noinline, gnu::cold]] StopReason take_stop(Core::Impl& c, uint32_t a) {
  const uint32_t stops[4] = {kAttFault, kAttBreak, kAttWatch, kAttStop};
  const StopReason reasons[4] = {StopReason::Exception, StopReason::Breakpoint, StopReason::Watchpoint,
                                 StopReason::Requested};
  int i = 0;
  while (!(a & stops[i])) ++i;
  c.attention.fetch_and(~stops[i], std::memory_order_relaxed);
  return reasons[i];
}

// Halted: true if the core stays so (no line), the time passed to the target.
[[gnu::noinline, gnu::cold]] bool stays_halted(Core::Impl& c, uint64_t target, bool single) {
  if (!c.s.irq_line && !c.s.fiq_line) {
    if (c.cycles < target && !single) c.cycles = target;
    return true;
  }
  c.s.halted = false;  // a line wakes the core even when masked
  c.attention.fetch_and(~kAttHalt, std::memory_order_relaxed);
  return false;
}

[[gnu::noinline, gnu::cold]] void enter_fiq(Core::Impl& c, uint32_t lr, uint64_t began) {
  enter_as<Exception::Fiq>(c, lr, began);
}

}  // namespace

// Between instructions, when an attention bit is set. True: stop with `why`.
bool Core::Impl::service(uint64_t target, StopReason& why, bool single) {
  uint32_t a = attention.load(std::memory_order_relaxed);
  if (a & kAttState) a = attention.fetch_and(~kAttState, std::memory_order_relaxed) & ~kAttState;
  if (a & (kAttFault | kAttBreak | kAttWatch | kAttStop)) [[unlikely]] {
    why = take_stop(*this, a);
    return true;
  }
  if (s.halted && stays_halted(*this, target, single)) [[unlikely]] {
    why = StopReason::Halted;
    return true;
  }
  if (a & kAttIrq) {
    const bool fiq = s.fiq_line && !(s.cpsr & kFlagF);
    const uint32_t pc = s.pc();
    if (!allow(fiq ? Exception::Fiq : Exception::Irq, pc, 0)) [[unlikely]] {
      attention.fetch_and(~kAttFault, std::memory_order_relaxed);
      why = StopReason::Exception;
      return true;
    }
    // The instruction fetched at pc is discarded (1S), then the vector's N and S.
    const uint64_t began = cycles;
    cycles += page(pc).cyc[1][s.thumb() ? 1 : 2];
    // ARM7TDMI: LR = next instruction + 4 in either state.
    if (!fiq) [[likely]]
      enter_as<Exception::Irq>(*this, pc + 4, began);
    else
      enter_fiq(*this, pc + 4, began);
    if (single) {
      why = StopReason::CycleLimit;
      return true;
    }
  }
  return false;
}

// One instruction: the limit at 0 ends the chain at the next boundary.
template <bool Flat, bool Thumb>
inline void Core::Impl::exec() {
  constexpr uint32_t size = Thumb ? 2 : 4, ahead = Thumb ? 4 : 8;
  const uint32_t pc = s.r[15] - ahead;
  if ((pc >> kPageBits) != cur_page) [[unlikely]]
    enter_code_page(pc);
  const Decoded* d = (Thumb ? cur_code->thumb : cur_code->arm) + (pc & (kPageSize - 1)) / size;
  limit.store(0, std::memory_order_relaxed);
  back_budget = kBackBudget;
  const uint64_t before = instructions;
  d->fn(*this, d, cycles);
  if constexpr (Flat)
    if (instructions != before) cycles += flat_cost;  // not for a breakpoint's stop
}

template <bool Flat>
void Core::Impl::exec_one() {
  if (s.cpsr & kFlagT)
    exec<Flat, true>();
  else
    exec<Flat, false>();
}

// The state is fixed inside each inner loop: a change of T raises kAttState.
template <bool Flat>
StopReason Core::Impl::run_loop(uint64_t target) {
  StopReason why;
  if (at_breakpoint(*this)) [[unlikely]] {
    // Continuing from a breakpoint executes it (unless an interrupt is
    // entered first: then the vector's instruction is the next one, and a
    // breakpoint there stops).
    const uint32_t start = s.r[15];
    if (cycles >= target) return s.halted ? StopReason::Halted : StopReason::CycleLimit;
    if (attention.load(std::memory_order_relaxed) && service(target, why, false)) return why;
    if (cycles >= target) return StopReason::CycleLimit;
    if (s.r[15] == start) {
      ignore_break = true;
      exec_one<Flat>();
      ignore_break = false;
    }
  }
  for (;;) {
    // The target first: an interrupt due at the limit is taken by the next
    // run(), or after the client moved the target on.
    if (cycles >= target) [[unlikely]] {
      if (s.halted) return StopReason::Halted;
      if (!client || !call_client([&] { return client->on_target(target); })) return StopReason::CycleLimit;
      continue;
    }
    if (attention.load(std::memory_order_relaxed)) [[unlikely]] {
      if (service(target, why, false)) return why;
      if (cycles >= target) continue;
    }
    // A bit raised from another thread between these two lines is seen by
    // the re-test (the store is a full barrier). Flat cost mode runs one
    // instruction per chain and tests the target itself.
    limit.store(Flat ? 0 : target, std::memory_order_seq_cst);
    if (attention.load(std::memory_order_relaxed)) limit.store(0, std::memory_order_relaxed);
    if (s.cpsr & kFlagT)
      run_state<Flat, true>(target);
    else
      run_state<Flat, false>(target);
  }
}

// One state's instructions while cycles < limit: a chain from the entry of
// the PC until it ends (impl.h's Handler: the limit, a PC write, the
// page's end) and again, or from the entry a backward branch in the page
// handed back. One comparison with the limit per instruction covers the
// target and the attention bits (limit 0). Anything that drops decoded
// pages raises an attention bit, so no entry outlives its page.
template <bool Flat, bool Thumb>
void Core::Impl::run_state(uint64_t target) {
  constexpr uint32_t size = Thumb ? 2 : 4, ahead = Thumb ? 4 : 8;
  for (;;) {
    const uint32_t pc = s.r[15] - ahead;
    if ((pc >> kPageBits) != cur_page) [[unlikely]]
      enter_code_page(pc);
    const Decoded* d = (Thumb ? cur_code->thumb : cur_code->arm) + (pc & (kPageSize - 1)) / size;
    if constexpr (Flat) {
      // The limit is 0: one instruction, then its flat cost.
      const uint64_t before = instructions;
      d->fn(*this, d, cycles);
      if (instructions != before) cycles += flat_cost;
      if (cycles >= target || attention.load(std::memory_order_relaxed)) return;
    } else {
      do {
        back_budget = kBackBudget;
        d = d->fn(*this, d, cycles);
      } while (d && cycles < limit.load(std::memory_order_relaxed));
      if (cycles >= limit.load(std::memory_order_relaxed)) return;
    }
  }
}

StopReason Core::Impl::step_one() {
  StopReason why;
  uint32_t a = attention.load(std::memory_order_relaxed) & ~kAttStop;
  attention.fetch_and(~kAttStop, std::memory_order_relaxed);
  if (a && service(cycles, why, true)) return why;
  ignore_break = true;
  if (flat)
    exec_one<true>();
  else
    exec_one<false>();
  ignore_break = false;
  a = attention.load(std::memory_order_relaxed);
  if (a & (kAttFault | kAttWatch)) {
    service(cycles, why, true);
    return why;
  }
  return StopReason::CycleLimit;
}

// --- Core ---------------------------------------------------------------------

Core::Core(Bus& bus, Client* client) : impl_(std::make_unique<Impl>(bus, client)) {}
Core::~Core() = default;

void Core::reset() {
  auto& c = *impl_;
  uint32_t old = c.psr();
  c.write_cpsr((old & ~(0x1fu | kFlagT)) | kSvc | kFlagI | kFlagF);
  c.s.spsr[kBankSvc] = old;
  c.s.r[15] = 8;
  c.s.halted = false;
  c.attention.fetch_and(~kAttHalt, std::memory_order_relaxed);
}

uint32_t Core::reg(int n) const { return n == 15 ? impl_->s.pc() : impl_->s.r[n & 15]; }
void Core::set_reg(int n, uint32_t v) {
  auto& s = impl_->s;
  if (n == 15) {
    s.r[15] = s.thumb() ? (v & ~1u) + 4 : (v & ~3u) + 8;
    impl_->state_changed();  // from a callback: the run loop looks at the PC again
  } else
    s.r[n & 15] = v;
}
uint32_t Core::cpsr() const { return impl_->psr(); }
void Core::set_cpsr(uint32_t v) {
  uint32_t pc = reg(15);
  impl_->write_cpsr(v);
  set_reg(15, pc);
}
uint32_t Core::spsr() const { return impl_->has_spsr() ? impl_->s.spsr[bank_of(impl_->s.cpsr)] : impl_->psr(); }
void Core::set_spsr(uint32_t v) {
  if (impl_->has_spsr()) impl_->spsr() = v;
}

uint32_t Core::banked_reg(uint32_t mode, int n) const {
  const State& s = impl_->s;
  int b = bank_of(mode), cur = bank_of(s.cpsr);
  if (n < 8 || n > 14) return reg(n);
  if (n < 13) return (b == kBankFiq) == (cur == kBankFiq) ? s.r[n] : s.r8_12[b == kBankFiq][n - 8];
  return b == cur ? s.r[n] : s.r13_14[b][n - 13];
}
void Core::set_banked_reg(uint32_t mode, int n, uint32_t v) {
  State& s = impl_->s;
  int b = bank_of(mode), cur = bank_of(s.cpsr);
  if (n < 8 || n > 14) return set_reg(n, v);
  if (n < 13) {
    ((b == kBankFiq) == (cur == kBankFiq) ? s.r[n] : s.r8_12[b == kBankFiq][n - 8]) = v;
    return;
  }
  (b == cur ? s.r[n] : s.r13_14[b][n - 13]) = v;
}
uint32_t Core::banked_spsr(uint32_t mode) const { return impl_->s.spsr[bank_of(mode)]; }
void Core::set_banked_spsr(uint32_t mode, uint32_t v) {
  if (bank_of(mode) != kBankUsr) impl_->s.spsr[bank_of(mode)] = v;
}

void Core::set_irq_line(bool high) {
  impl_->s.irq_line = high;
  impl_->update_irq();
}
void Core::set_fiq_line(bool high) {
  impl_->s.fiq_line = high;
  impl_->update_irq();
}
void Core::halt() {
  impl_->s.halted = true;
  impl_->attend(kAttHalt);
}
bool Core::halted() const { return impl_->s.halted; }
void Core::enter_exception(Exception e, uint32_t return_pc) { impl_->enter(e, return_pc); }

StopReason Core::run(uint64_t cycle_target) {
  impl_->sync();
  impl_->go_live();
  const StopReason why = impl_->flat ? impl_->run_loop<true>(cycle_target) : impl_->run_loop<false>(cycle_target);
  impl_->leave_live();
  return why;
}
StopReason Core::step() {
  impl_->sync();
  impl_->go_live();
  const StopReason why = impl_->step_one();
  impl_->leave_live();
  return why;
}
void Core::set_observer(Observer* o) { impl_->observer = o; }
void Core::request_stop() { impl_->attend(kAttStop); }
uint64_t Core::cycles() const { return impl_->cycles; }
const uint64_t* Core::cycle_counter() const { return &impl_->cycles; }
uint64_t Core::instructions() const { return impl_->instructions; }
void Core::add_cycles(uint64_t n, uint64_t instructions) {
  impl_->cycles += n;
  impl_->instructions += instructions;
}

// From the bus while the core executes: the flags written back first.
State& Core::state() {
  if (impl_->live) impl_->flags_out();
  return impl_->s;
}
const State& Core::state() const {
  if (impl_->live) impl_->flags_out();
  return impl_->s;
}

}  // namespace arm7
