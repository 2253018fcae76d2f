// Fast-forward of busy-wait loops.
//
// Much of this firmware's time is spent waiting: the tick polls the IIS FIFO
// for room, software delays count down, the controller loop passes with
// nothing to do. Such a loop either computes the same state on every pass
// as long as what it reads does not change (and what it reads changes only
// when a scheduled event fires), or counts down in a way known exactly.
// Fast-forward then skips the passes up to the next event (or the counter's
// end), advancing instructions and cycles (and so virtual time) exactly as
// the skipped passes would have, and leaving registers and memory as they
// would have been, so everything after is identical to a run without it.
//
// Finding loops: when a run segment ends for an event, the CPU is usually
// inside the loop that waits for it. Fast-forward looks for the first
// backward branch (B, any condition) at or after the PC that lands at or
// before it: the loop is [head, branch], head being the branch's target, and
// it hooks the head. Which loops qualify by their instructions is the loop
// analysis' job (loop_analysis.h); it also names the loop's exits, which are
// hooked too (by a tripwire where the machine has them and no loop followed
// contains the exit: reaching it only clears last_head_, with no call).
// Each time execution reaches the head, the state the loop can
// change is compared with the previous visit.
//
// The run-time conditions: two visits of the head with no event, interrupt,
// exit, stop or step in between (one epoch, see below), every register
// access in between to a register that declares itself stable between
// events (MmioDevice::stable_between_events) or a plain register
// (MmioDevice::plain_register) for stores, and the mode, the interrupt
// lines, every stored-to word and the registers and flags a pass reads
// before writing them (LoopInfo::inputs) equal at both visits; no
// breakpoint or code hook of a user inside the loop. The pass between the
// visits then leads from the head's state to itself: it is a fixed point.
//
// A fixed point is kept for the next epochs when the loop is closed (every
// word it loads is known from the registers at the head, LoopInfo::closed)
// and each store of its pass is to RAM or to a plain register whose device
// names the registers that decide what a store there does
// (plain_register_inputs: INTMSK's are INTCON, INTPND and INTMOD). A later
// visit whose state, every loaded word and every such register equal the
// fixed point's runs the same pass: a pass depends on nothing else (its
// register reads are stable up to the next event), so it stores the same
// values in the same order, each store does what it did then, and the
// lines go as they went then, never rising (the rises were compared over
// the proving pass). Its passes are skipped at once, with the pass's cycles
// as measured then (kept while the memory timing stays: timing_changed()).
// A polling loop entered again after an event or an interrupt (the tick's
// FIFO wait, each tick; the controller loop after it, which masks and
// unmasks a source in INTMSK) needs no pass executed to be skipped. Such an
// entry is checked against a list made when the fixed point is kept (the
// input registers by number, every stored and loaded word by where it is
// read in place, the code), with nothing captured unless it fails.
//
// The proofs that a run is the same with it on and off: tests/fastforward
// (this unit on the ARM7TDMI core with a fake host), tests/perf (the whole
// firmware session, every model's record bit for bit) and tests/engine_ref
// (our core and the reference engine alike).
//
// The unit knows no board: it sees the machine through FastForwardHost and
// is told by it when an epoch ends. FastForward is a template on the host's
// own (final) class so that the calls of a visit, one per loop pass, are
// direct ones.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "loop_analysis.h"

namespace sim {

// What fast-forward needs of the machine it runs on.
class FastForwardHost {
 public:
  virtual ~FastForwardHost() = default;
  // The CPU: r0..r15 (r15 the next instruction) of the current mode, and the
  // CPSR (written: switches the register bank).
  virtual void registers(uint32_t out[17]) const = 0;  // r0..r15, CPSR
  virtual uint32_t reg(int n) const = 0;
  virtual void set_reg(int n, uint32_t v) = 0;
  virtual uint32_t cpsr() const = 0;
  virtual void set_cpsr(uint32_t v) = 0;
  // The same in place, where the engine keeps them in memory: r0..r15 of
  // the current mode (r15 as the pipeline has it: in ARM state the next
  // instruction + 8), and the CPSR. nullptr: read them with registers().
  virtual const uint32_t* live_registers() const { return nullptr; }
  virtual const uint32_t* live_cpsr() const { return nullptr; }
  // The CPU's counts, and skipped passes accounted as if executed (virtual
  // time follows the cycles).
  virtual uint64_t cycles() const = 0;
  virtual uint64_t instructions() const = 0;
  virtual void add_cycles(uint64_t cycles, uint64_t instructions) = 0;
  // The cycle count the current run segment ends at: its event falls due
  // then (or the run's deadline comes).
  virtual uint64_t segment_end() const = 0;
  // The CPU's interrupt lines now: bit 0 IRQ, bit 1 FIQ.
  virtual uint32_t interrupt_lines() const = 0;
  // Code hooks: reaching a hooked address calls FastForward::code_hook before
  // the instruction executes. Counted per address.
  virtual void hook_address(uint32_t addr) = 0;
  virtual void unhook_address(uint32_t addr) = 0;
  // Tripwires, if the machine has them: reaching a tripwired address
  // stores `value` to `word` before the instruction executes, with no call
  // (counted per address). False: it has none, code hooks are used.
  virtual bool tripwires(uint32_t* word, uint32_t value) {
    (void)word, (void)value;
    return false;
  }
  virtual void trip_address(uint32_t addr) { (void)addr; }
  virtual void untrip_address(uint32_t addr) { (void)addr; }
  // True if a breakpoint or someone else's code hook covers any address in
  // [begin, end]: every pass there must be executed.
  virtual bool watched(uint32_t begin, uint32_t end) const = 0;
  // True if a watchpoint on data is set: a pass may hit it, so a loop is
  // skipped only after a pass ran undisturbed.
  virtual bool watching_data() const = 0;
  // Guest memory the CPU reaches directly (code: ROM or RAM; data: RAM only,
  // written without side effects); nullptr where [addr, addr + len) is not.
  // The memory stays where it is for the machine's life.
  virtual const uint8_t* code(uint32_t addr, uint32_t len) = 0;
  virtual uint8_t* ram(uint32_t addr, uint32_t len) = 0;
  // The register word at `addr` (word aligned) if it is a plain register,
  // read without side effects; false if it is not one.
  virtual bool plain_register(uint32_t addr, uint32_t& value) = 0;
  // The same for a register that is stable between events (plain ones are).
  virtual bool stable_register(uint32_t addr, uint32_t& value) = 0;
  // For a plain register: appends to `out` the addresses of the registers
  // (stable ones) whose values, with the word stored, decide all that a
  // store there does (MmioDevice::plain_register_inputs). False if its
  // device does not say: what a store does may depend on more.
  virtual bool plain_register_inputs(uint32_t addr, std::vector<uint32_t>& out) {
    (void)addr, (void)out;
    return false;
  }
  // Where the word of the stable register at `addr` can be read in place,
  // with no side effect, giving what stable_register() would
  // (MmioDevice::read_storage); valid until the machine says
  // memory_map_changed(). nullptr: read it with stable_register().
  virtual const uint32_t* register_storage(uint32_t addr) {
    (void)addr;
    return nullptr;
  }
};

template <class Host>
class FastForward {
 public:
  // Disabled, it never hooks anything and the run is executed in full.
  FastForward(Host& host, bool enabled) : host_(host), enabled_(enabled) {
    static_assert(std::is_base_of_v<FastForwardHost, Host>, "a host implements FastForwardHost");
    for (Slot& s : hook_cache_) s = {kNoPc, nullptr};
    for (uint32_t& pc : seen_cache_) pc = kNoPc;
  }
  FastForward(const FastForward&) = delete;
  FastForward& operator=(const FastForward&) = delete;

  // --- what the machine tells it ---------------------------------------
  // An epoch ends whenever something the loop analysis cannot see may have
  // happened; two visits of a loop head in one epoch, with no other head
  // and none of its exits in between, saw one whole undisturbed pass.
  void segment_started() { ++epoch_; }
  void events_fired() {
    ++epoch_;
    ++events_;
  }
  void interrupt_taken() {
    ++epoch_;
    ++events_;
  }
  // A single step is never skipped, and ends the epoch.
  void step_started() { stepping_ = true; }
  void step_ended() {
    stepping_ = false;
    ++epoch_;
  }
  // An interrupt line rose: a pass must leave the lines as they were, and
  // not have raised one in between either.
  void line_rose() { ++counts_.line_rises; }
  // The cycles of memory accesses may have changed (the memory
  // controller's settings): the fixed points kept lose their pass's cycles.
  void timing_changed() { ++timing_; }
  // The machine's state was replaced (a snapshot loaded).
  void state_loaded() {
    ++epoch_;
    ++timing_;
  }
  // A device was attached: an address may now be another register, and the
  // places words were read in place from are forgotten.
  void memory_map_changed() {
    ++epoch_;
    ++timing_;
    for (auto& [pc, h] : heads_)
      for (Word& w : h.store_words) w = Word{};
  }
  // The run reached the end of its segment: the CPU is usually in the loop
  // waiting for the segment's event. Finds that loop and hooks its head
  // (inline: the stop pc was mostly seen before).
  void segment_ended() {
    if (!enabled_) return;
    const uint32_t* live = host_.live_registers();
    uint32_t cpsr = live ? *host_.live_cpsr() : host_.cpsr();
    if (cpsr & kCpsrThumb) return;
    uint32_t pc = live ? live[15] - 8 : host_.reg(15);  // the live r15 is the pipeline's
    uint32_t& cached = seen_cache_[(pc >> 2) % kSeenSize];
    if (cached != pc) find_loop(pc, cached);
  }
  // Execution reached `pc`, a hooked address (maybe someone else's).
  void code_hook(uint32_t pc) {
    Slot& slot = hook_cache_[(pc >> 2) % kCacheSize];
    if (slot.pc != pc) slot = {pc, find_hook(pc)};
    Hook* hook = slot.hook;
    if (!hook) return;
    // Leaving the loop being followed: its next visit starts a new pass.
    if (!hook->exit_of.empty() &&
        std::find(hook->exit_of.begin(), hook->exit_of.end(), last_head_) != hook->exit_of.end())
      last_head_ = ~0u;
    if (hook->head) visit(pc, *hook->head);
  }
  // Set by the machine's register windows on any access a pass may not make
  // (MmioWindow::set_unstable_flag).
  bool* unstable_flag() { return &unstable_; }

  // Instructions accounted instead of being executed.
  uint64_t skipped_instructions() const { return counts_.skipped; }
  // Skips at a visit with no pass run since the loop was entered (a fixed
  // point kept from an earlier entry).
  uint64_t fixed_point_skips() const { return fixed_point_skips_; }
  // What a snapshot of the machine keeps (the loops are found again).
  struct Counts {
    uint64_t line_rises = 0;
    uint64_t skipped = 0;
  };
  Counts& counts() { return counts_; }

 private:
  static constexpr uint32_t kCpsrThumb = 0x20;
  static constexpr uint32_t kMaxLoop = 64;  // instructions from a head to its closing branch
  static constexpr uint32_t kNoPc = 1;      // no instruction's address
  static constexpr size_t kCacheSize = 16;
  // Stop pcs: a run ends anywhere in the tick's handler, hundreds of places.
  static constexpr size_t kSeenSize = 256;
  static uint32_t branch_target(uint32_t w, uint32_t at) {
    return at + 8 + static_cast<uint32_t>(static_cast<int32_t>(w << 8) >> 6);
  }

  // The state compared at a visit, in this order: the interrupt lines, the
  // line rises, the CPSR (mode and state bits, and the flags among the
  // loop's inputs), the input registers, the stored-to words.
  static constexpr size_t kLines = 0, kRises = 1, kCpsr = 2, kRegs = 3;
  // A word a visit reads, found once: in place (RAM or ROM, or a register's
  // storage), else through the host (a register, `reg`).
  struct Word {
    const uint8_t* at = nullptr;
    uint32_t addr = kNoPc;
    bool reg = false;
  };
  struct Probe {
    const uint8_t* at;
    uint32_t want;
  };
  struct Read {
    Word word;
    uint32_t want;
  };
  struct Head {
    uint64_t epoch = ~0ull, cycles = 0, instructions = 0;
    uint64_t events = 0;  // events_ at the previous visit
    uint32_t failures = 0, backoff = 0, rounds = 0;
    uint32_t bytes = 0;            // the loop's extent from its head
    const uint8_t* code = nullptr; // where its code is (nullptr: not analysable)
    std::vector<uint32_t> exits;   // hooked for this head
    std::vector<uint8_t> tripped;  // exits[i] is a tripwire, not a hook
    std::vector<uint32_t> words;   // as analysed
    LoopInfo loop;
    uint32_t regs = 0, cpsr_mask = 0;  // what of them a pass depends on
    uint8_t nregs = 0, reg_list[15] = {};  // the registers of `regs`, in order
    uint8_t nouts = 0, out_list[15] = {};  // the registers among the loop's outputs
    std::vector<uint32_t> state;       // at the previous visit (sized when analysed)
    std::vector<Word> store_words;     // where each store's word was found last
    bool to_register = false;          // the previous visit found a store to a register
    bool arrived = false;              // the previous visit came from outside the loop
    // The last fixed point proven, for a closed loop: its state, the words
    // it loads and the registers deciding what its register stores do
    // (proven_words, their values in `loaded`), its pass; kept while
    // timing_ stays.
    bool proven = false, proven_to_register = false;
    uint64_t proven_timing = 0, period = 0, instr = 0;
    std::vector<Word> proven_words;
    std::vector<uint32_t> fixed, loaded;
    uint32_t outputs[15] = {}, output_flags = 0;  // the pass's outputs there
    // What an entry at the fixed point must find, besides the lines, the
    // CPSR and the input registers (fixed): each stored and loaded word,
    // read in place (probes) or through the host (reads).
    std::vector<Probe> probes;
    std::vector<Read> reads;
  };
  // Its own code hooks: a loop head, and the heads it is an exit of.
  struct Hook {
    Head* head = nullptr;
    std::vector<uint32_t> exit_of;
  };
  struct Slot {
    uint32_t pc;
    Hook* hook;
  };

  Hook* find_hook(uint32_t pc) {
    auto it = hooks_.find(pc);
    return it == hooks_.end() ? nullptr : &it->second;
  }
  Hook& hook_at(uint32_t pc) {
    auto [it, inserted] = hooks_.try_emplace(pc);
    if (inserted)
      for (Slot& s : hook_cache_) s = {kNoPc, nullptr};  // it may have cached "no hook" for pc
    return it->second;
  }
  void find_loop(uint32_t pc, uint32_t& cached);
  bool in_a_loop(uint32_t addr) const;
  void untrip_within(uint32_t begin, uint32_t bytes);
  void analyse(uint32_t head, Head& h);
  void retire(uint32_t head, Head& h);
  void unhook_exits(uint32_t head, Head& h);
  uint32_t loop_bytes(uint32_t head);
  // Execution reached a hooked loop head, before the head's instruction.
  // Inline: the usual visits (an entry at the fixed point, the first
  // after an event) are short.
  void visit(uint32_t head, Head& h) {
    if (!enabled_ || stepping_) return;
    if (last_head_ != head) {
      if (h.proven && enter_at_fixed_point(head, h)) return;
    } else if (h.events != events_ && !h.backoff && h.loop.kind == LoopInfo::Pass) {
      // Still in the loop after an event or an interrupt: the pass now
      // likely leaves (the FIFO wait, each tick), and none pairs across the
      // event. Nothing to compare; a next visit starts a new pair (so this
      // one's time is not needed either).
      h.events = events_;
      h.arrived = false;
      unstable_ = false;
      h.epoch = ~0ull;
      return;
    }
    visit_pass(head, h);
  }
  [[gnu::noinline]] void visit_pass(uint32_t head, Head& h);
  bool enter_at_fixed_point(uint32_t head, Head& h);
  // The registers and the CPSR as they are now: the host's live copy, or
  // read into `all` where it has none.
  const uint32_t* registers_now(uint32_t (&all)[17], uint32_t& cpsr) {
    if (const uint32_t* live = host_.live_registers()) {
      cpsr = *host_.live_cpsr();
      return live;
    }
    host_.registers(all);
    cpsr = all[16];
    return all;
  }
  bool capture(Head& h, const uint32_t* r, uint32_t cpsr, bool& same);
  bool same_code(const Head& h) const;
  bool find_word(uint32_t addr, bool store, Word& w);
  bool read_word(const Word& w, uint32_t& v);
  void keep_fixed_point(Head& h, const uint32_t* r, uint32_t cpsr, uint64_t period, uint64_t instr);
  void skip_countdown(Head& h, uint64_t period, uint64_t instr);
  void skip(Head& h, uint64_t passes, uint64_t period, uint64_t instr);
  uint64_t room(uint64_t period) const;

  Host& host_;
  const bool enabled_;
  std::unordered_map<uint32_t, uint32_t> seen_;  // stop pc -> loop head (0: none)
  std::unordered_map<uint32_t, Head> heads_;
  std::unordered_map<uint32_t, Hook> hooks_;
  Slot hook_cache_[kCacheSize];        // hooks_ by pc, recently asked
  uint32_t seen_cache_[kSeenSize];     // pcs in seen_, recently asked
  std::vector<uint32_t> inputs_;       // the words a fixed point depends on, as it is kept
  uint64_t epoch_ = 0, timing_ = 0, fixed_point_skips_ = 0;
  uint64_t events_ = 0;  // events fired and interrupts taken
  uint32_t last_head_ = ~0u;
  int tripwires_ = -1;  // the host has them (1) or not (0); -1: not asked yet
  bool unstable_ = false, stepping_ = false;
  Counts counts_;
};

// ---------------------------------------------------------------------------
// The implementation

// The loop a run stopped at `pc` in, once per pc; `cached`: its slot in
// seen_cache_.
template <class Host>
void FastForward<Host>::find_loop(uint32_t pc, uint32_t& cached) {
  auto [seen, inserted] = seen_.try_emplace(pc, 0);
  cached = pc;
  if (!inserted) return;
  uint32_t head = 0;
  constexpr uint32_t kLookAhead = 32;  // instructions
  for (uint32_t i = 0; i < kLookAhead && !head; ++i) {
    uint32_t at = pc + 4 * i;
    const uint8_t* p = host_.code(at, 4);
    if (!p) break;
    uint32_t w;
    std::memcpy(&w, p, 4);
    if ((w >> 28) == 0xf || (w & 0x0e000000) != 0x0a000000) continue;
    if (w & (1u << 24)) continue;  // BL: a call, the loop goes on after it
    uint32_t target = branch_target(w, at);
    if (target <= pc && at - target < 4 * kMaxLoop) head = target;
    if (target <= at) break;  // the first backward branch closes whatever loop pc is in
    if ((w >> 28) == 0xe) break;  // an unconditional jump forward: not followed
  }
  seen->second = head;
  if (!head || heads_.count(head)) return;
  Head& h = heads_[head];
  analyse(head, h);
  if (h.loop.kind == LoopInfo::None) return;
  hook_at(head).head = &h;
  host_.hook_address(head);
}

// True if `addr` is in a loop being followed (head to closing branch).
template <class Host>
bool FastForward<Host>::in_a_loop(uint32_t addr) const {
  for (const auto& [head, h] : heads_)
    if (h.loop.kind != LoopInfo::None && addr - head < h.bytes) return true;
  return false;
}

// An exit reached while following a loop ends its pass only if it is one of
// that loop's exits. A tripwire cannot tell: it stands for every loop at
// once (last_head_ is cleared). Outside every loop followed that is the
// same (execution left whatever loop it was in, through one of its exits);
// inside one it would end that loop's passes too. So exits in the loop
// now at [begin, begin + bytes) become hooks.
template <class Host>
void FastForward<Host>::untrip_within(uint32_t begin, uint32_t bytes) {
  for (auto& [head, h] : heads_)
    for (size_t i = 0; i < h.exits.size(); ++i)
      if (h.tripped[i] && h.exits[i] - begin < bytes) {
        host_.untrip_address(h.exits[i]);
        host_.hook_address(h.exits[i]);
        h.tripped[i] = false;
      }
}

template <class Host>
void FastForward<Host>::unhook_exits(uint32_t head, Head& h) {
  for (size_t i = 0; i < h.exits.size(); ++i) {
    std::erase(hook_at(h.exits[i]).exit_of, head);
    if (h.tripped[i])
      host_.untrip_address(h.exits[i]);
    else
      host_.unhook_address(h.exits[i]);
  }
  h.exits.clear();
  h.tripped.clear();
}

// A head whose passes never repeat (a loop doing work) is unhooked for good.
template <class Host>
void FastForward<Host>::retire(uint32_t head, Head& h) {
  h.loop = LoopInfo{};
  h.proven = false;
  unhook_exits(head, h);
  hook_at(head).head = nullptr;
  host_.unhook_address(head);
}

// (Re)analyses the loop at `head`, hooking its exits.
template <class Host>
void FastForward<Host>::analyse(uint32_t head, Head& h) {
  unhook_exits(head, h);
  h.loop = LoopInfo{};
  h.proven = false;
  h.epoch = ~0ull;
  h.bytes = loop_bytes(head);
  h.code = h.bytes ? host_.code(head, h.bytes) : nullptr;
  if (!h.code) {
    h.words.clear();
    return;
  }
  h.words.resize(h.bytes / 4);
  std::memcpy(h.words.data(), h.code, h.bytes);
  h.loop = analyse_loop(head, h.words.data(), h.words.size());
  if (h.loop.kind != LoopInfo::None) untrip_within(head, h.bytes);
  if (tripwires_ < 0) tripwires_ = host_.tripwires(&last_head_, ~0u);
  h.exits = h.loop.exits;
  h.tripped.assign(h.exits.size(), 0);
  for (size_t i = 0; i < h.exits.size(); ++i) {
    uint32_t x = h.exits[i];
    hook_at(x).exit_of.push_back(head);
    h.tripped[i] = tripwires_ && !in_a_loop(x);
    if (h.tripped[i])
      host_.trip_address(x);
    else
      host_.hook_address(x);
  }
  h.regs = h.loop.inputs & 0x7fffu;
  h.nregs = h.nouts = 0;
  for (uint32_t m = h.regs; m; m &= m - 1) h.reg_list[h.nregs++] = static_cast<uint8_t>(std::countr_zero(m));
  for (uint32_t m = h.loop.outputs & 0x7fffu; m; m &= m - 1) h.out_list[h.nouts++] = static_cast<uint8_t>(std::countr_zero(m));
  h.cpsr_mask = ~kInputFlags | (h.loop.inputs & kInputFlags);
  h.state.assign(kRegs + std::popcount(h.regs) + h.loop.stores.size(), 0);
  h.store_words.assign(h.loop.stores.size(), Word{});
}

// The loop at `head` runs to the first B back to it (within kMaxLoop
// instructions); 0 if there is none.
template <class Host>
uint32_t FastForward<Host>::loop_bytes(uint32_t head) {
  for (uint32_t a = head; a < head + 4 * kMaxLoop; a += 4) {
    const uint8_t* p = host_.code(a, 4);
    if (!p) return 0;
    uint32_t w;
    std::memcpy(&w, p, 4);
    if ((w >> 28) != 0xf && (w & 0x0f000000) == 0x0a000000 && branch_target(w, a) == head)
      return a + 4 - head;
  }
  return 0;
}

// How many `period`-cycle passes fit before the segment ends, so that the
// last one skipped ends before the segment's event is due.
template <class Host>
uint64_t FastForward<Host>::room(uint64_t period) const {
  uint64_t c = host_.cycles(), end = host_.segment_end();
  if (end <= c + 1 || period == 0) return 0;
  return (end - c - 1) / period;
}

// Takes the state a pass depends on and may change (Head::state) into
// h.state, in place; `same` if it equals what was there. `r`: r0..r14. False
// if a store's target cannot be read without side effects.
template <class Host>
bool FastForward<Host>::capture(Head& h, const uint32_t* r, uint32_t cpsr, bool& same) {
  uint32_t* st = h.state.data();
  uint32_t diff = 0;
  size_t i = 0;
  auto put = [&](uint32_t v) {
    diff |= st[i] ^ v;
    st[i++] = v;
  };
  put(host_.interrupt_lines());
  put(static_cast<uint32_t>(counts_.line_rises));
  put(cpsr & h.cpsr_mask);
  for (uint32_t k = 0; k < h.nregs; ++k) put(r[h.reg_list[k]]);
  bool to_register = false;
  Word* w = h.store_words.data();
  for (const PassStore& s : h.loop.stores) {
    uint32_t at = (r[s.base] + static_cast<uint32_t>(s.offset)) & ~3u, v;
    if (w->addr != at && !find_word(at, true, *w)) return false;
    if (!read_word(*w, v)) return false;
    to_register |= w->reg;
    put(v);
    ++w;
  }
  h.to_register = to_register;
  same = diff == 0;
  return true;
}

// Where the word at `addr` is: RAM (for a store; memory or a stable
// register for a load) or a plain register. False if neither.
template <class Host>
bool FastForward<Host>::find_word(uint32_t addr, bool store, Word& w) {
  if (const uint8_t* p = store ? host_.ram(addr, 4) : host_.code(addr, 4)) {
    w = {p, addr, false};
    return true;
  }
  // This read is fast-forward's, not the pass's: the flag set meanwhile
  // (the windows then need not ask whether the register is stable).
  bool saved = unstable_;
  unstable_ = true;
  uint32_t v;
  bool ok = store ? host_.plain_register(addr, v) : host_.stable_register(addr, v);
  unstable_ = saved;
  if (!ok) return false;
  w = {reinterpret_cast<const uint8_t*>(host_.register_storage(addr)), addr, true};
  return true;
}

template <class Host>
bool FastForward<Host>::read_word(const Word& w, uint32_t& v) {
  if (w.at) [[likely]] {
    std::memcpy(&v, w.at, 4);
    return true;
  }
  bool saved = unstable_;
  unstable_ = true;
  bool ok = host_.stable_register(w.addr, v);  // a plain one is stable too
  unstable_ = saved;
  return ok;
}

// The loop's code is still what was analysed.
template <class Host>
bool FastForward<Host>::same_code(const Head& h) const {
  const uint8_t* now = h.code;
  const uint32_t* then = h.words.data();
  uint64_t diff = 0;
  uint32_t n = h.bytes / 4, i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t a[2], b[2];
    std::memcpy(a, now + 4 * i, 16);
    std::memcpy(b, then + i, 16);
    diff |= (a[0] ^ b[0]) | (a[1] ^ b[1]);
  }
  for (; i < n; ++i) {
    uint32_t a;
    std::memcpy(&a, now + 4 * i, 4);
    diff |= a ^ then[i];
  }
  return diff == 0;
}

// Entering the loop (from an exit or another head), at the fixed point
// proven for it: the lines, the mode and state bits and the input flags,
// the input registers, every stored-to and loaded word as at the proof,
// the code unchanged, nothing watched. Then no pass need run: its passes
// are skipped at once with the pass's outputs set. False (nothing done) if
// not.
template <class Host>
bool FastForward<Host>::enter_at_fixed_point(uint32_t head, Head& h) {
  if (h.backoff || h.proven_timing != timing_ || host_.watching_data()) return false;
  uint32_t all[17], cpsr;
  const uint32_t* r = registers_now(all, cpsr);
  const uint32_t* fixed = h.fixed.data();
  uint32_t diff = (host_.interrupt_lines() ^ fixed[kLines]) | ((cpsr & h.cpsr_mask) ^ fixed[kCpsr]);
  for (uint32_t k = 0; k < h.nregs; ++k) diff |= r[h.reg_list[k]] ^ fixed[kRegs + k];
  for (const Probe& p : h.probes) {
    uint32_t v;
    std::memcpy(&v, p.at, 4);
    diff |= v ^ p.want;
  }
  if (diff) return false;
  for (const Read& x : h.reads) {
    uint32_t v;
    if (!read_word(x.word, v) || v != x.want) return false;
  }
  if (!same_code(h) || host_.watched(head, head + h.bytes - 1)) return false;
  // The rises counted since do not matter: the pass, made again from the
  // same state, raises no line, as it raised none when proven. No state
  // taken: the next visit pairs with none.
  h.events = events_;
  h.arrived = true;
  unstable_ = false;
  last_head_ = head;
  h.epoch = ~0ull;
  h.failures = 0;
  h.rounds = 0;
  uint64_t passes = room(h.period);
  if (passes == 0) return true;
  // The loop was entered from outside: what its passes write is still
  // what the code before left. Passes made would leave the fixed point's.
  for (uint32_t k = 0; k < h.nouts; ++k) {
    int n = h.out_list[k];
    if (r[n] != h.outputs[n]) host_.set_reg(n, h.outputs[n]);
  }
  uint32_t flags = h.loop.outputs & kInputFlags;
  if ((cpsr & flags) != h.output_flags) host_.set_cpsr((cpsr & ~flags) | h.output_flags);
  ++fixed_point_skips_;
  skip(h, passes, h.period, h.instr);
  return true;
}

// The pass just made, from the head's state where the loop was entered, led
// back to it: kept for the loop's next entries, with what decides its
// register stores if it makes any (none kept if a device does not say).
template <class Host>
void FastForward<Host>::keep_fixed_point(Head& h, const uint32_t* r, uint32_t cpsr, uint64_t period, uint64_t instr) {
  h.proven = false;
  inputs_.clear();
  for (const PassLoad& l : h.loop.loads)
    inputs_.push_back((l.base == 15 ? static_cast<uint32_t>(l.offset) : r[l.base] + static_cast<uint32_t>(l.offset)) & ~3u);
  if (h.to_register) {
    for (const Word& w : h.store_words)
      if (w.reg && !host_.plain_register_inputs(w.addr, inputs_)) return;
  }
  h.proven_words.clear();
  h.loaded.clear();
  for (uint32_t at : inputs_) {
    bool seen = false;
    for (const Word& w : h.proven_words) seen |= w.addr == at;
    if (seen) continue;
    Word w;
    uint32_t v;
    if (!find_word(at, false, w) || !read_word(w, v)) return;
    h.proven_words.push_back(w);
    h.loaded.push_back(v);
  }
  // The registers being those at the proof at an entry, so are the words'
  // addresses: each is found where it was found now.
  h.probes.clear();
  h.reads.clear();
  auto expect = [&](const Word& w, uint32_t want) {
    if (w.at)
      h.probes.push_back({w.at, want});
    else
      h.reads.push_back({w, want});
  };
  for (size_t i = 0; i < h.store_words.size(); ++i) expect(h.store_words[i], h.state[kRegs + h.nregs + i]);
  for (size_t i = 0; i < h.proven_words.size(); ++i) expect(h.proven_words[i], h.loaded[i]);
  h.proven = true;
  h.proven_to_register = h.to_register;
  h.fixed = h.state;
  h.proven_timing = timing_;
  h.period = period;
  h.instr = instr;
  for (uint32_t m = h.loop.outputs & 0x7fffu; m; m &= m - 1) h.outputs[std::countr_zero(m)] = r[std::countr_zero(m)];
  h.output_flags = cpsr & h.loop.outputs & kInputFlags;
}

// A visit that compares the state with the previous one: not an entry at
// the fixed point, nor the first visit after an event.
template <class Host>
void FastForward<Host>::visit_pass(uint32_t head, Head& h) {
  bool clean = h.epoch == epoch_ && last_head_ == head && !unstable_;
  h.events = events_;
  bool arrived = last_head_ != head;
  bool after_arrival = h.arrived;  // the pass just made began where the loop was entered
  h.arrived = arrived;
  unstable_ = false;
  last_head_ = head;
  uint64_t c = host_.cycles(), n = host_.instructions();
  uint64_t period = c - h.cycles, instr = n - h.instructions;
  h.epoch = epoch_;
  h.cycles = c;
  h.instructions = n;
  if (h.backoff) {
    --h.backoff;
    return;
  }
  // The code may have changed since it was analysed.
  if (!h.code || !same_code(h)) return analyse(head, h);
  if (h.loop.kind == LoopInfo::None) return;
  uint32_t all[17], cpsr;
  const uint32_t* r = registers_now(all, cpsr);
  if (cpsr & kCpsrThumb) return;
  if (host_.watched(head, head + h.bytes - 1)) return;
  if (h.loop.kind == LoopInfo::Countdown) {
    if (clean) skip_countdown(h, period, instr);
    return;
  }
  bool same;
  if (!capture(h, r, cpsr, same)) {
    h.epoch = ~0ull;  // the state is incomplete: no pair with the next visit
    return;
  }
  if (!(clean && same)) {
    // An entry at the fixed point was skipped before (visit).
    if (!clean) return;
    // A pass that keeps changing state (a loop doing work): look again
    // later, and after eight rounds in a row, never.
    if (++h.failures >= 8) {
      h.backoff = 256, h.failures = 0;
      if (++h.rounds >= 8) retire(head, h);
    }
    return;
  }
  h.failures = 0;
  h.rounds = 0;
  if (after_arrival && h.loop.closed) keep_fixed_point(h, r, cpsr, period, instr);
  skip(h, room(period), period, instr);
}

// A countdown at the head with the counter at v: the next v - 1 passes loop
// back, the v-th leaves. Skips up to v - 1 of them (and not past the next
// event) and leaves the counter, the register and the flags as the last
// skipped pass would.
template <class Host>
void FastForward<Host>::skip_countdown(Head& h, uint64_t period, uint64_t instr) {
  const Countdown& c = h.loop.countdown;
  uint8_t* mem = nullptr;
  uint32_t v;
  if (c.kind == Countdown::Memory) {
    uint32_t at = host_.reg(c.base) + static_cast<uint32_t>(c.offset);
    mem = (at & 3) ? nullptr : host_.ram(at, 4);
    if (!mem) return;
    std::memcpy(&v, mem, 4);
  } else {
    v = host_.reg(c.counter);
  }
  if (v <= 1) return;
  uint64_t k = std::min<uint64_t>(room(period), v - 1);
  if (k == 0) return;
  uint32_t left = v - static_cast<uint32_t>(k);  // >= 1
  host_.set_reg(c.counter, left);
  uint32_t n = left >> 31, vflag = 0;
  if (mem) {
    std::memcpy(mem, &left, 4);  // flags of cmp left, #0: C set, V clear
  } else {
    vflag = (left + 1) == 0x80000000u;  // of subs from left + 1 (>= 2: no borrow)
  }
  uint32_t flags = n << 31 | 1u << 29 | vflag << 28;
  uint32_t cpsr = host_.cpsr();
  if ((cpsr >> 28) != (flags >> 28)) host_.set_cpsr((cpsr & 0x0fffffffu) | flags);
  skip(h, k, period, instr);
}

// Accounts `passes` passes of `period` cycles and `instr` instructions each.
template <class Host>
void FastForward<Host>::skip(Head& h, uint64_t passes, uint64_t period, uint64_t instr) {
  if (passes == 0) return;
  host_.add_cycles(passes * period, passes * instr);
  counts_.skipped += passes * instr;
  h.cycles += passes * period;
  h.instructions += passes * instr;
}

}  // namespace sim
