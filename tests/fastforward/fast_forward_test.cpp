// FastForward on its own: the ARM7TDMI core on a small fake machine (RAM,
// three registers, one scheduled event) that implements FastForwardHost the
// way the board does. Each loop runs with fast-forward on and off; the runs
// must end in the same state, and a skip must stop short of the segment's
// end by at most one pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "arm7.h"
#include "state.h"
#include "fast_forward.h"

namespace {

constexpr uint32_t kRamSize = 0x10000, kCode = 0x1000, kData = 0x8000;
// Registers: STATUS is stable between events, CTRL a plain register, LOOSE
// neither (like a register without a model); PEND (stable, read-only) shows
// the interrupt source pending, which with CTRL decides the line. CTRL is
// read in place (its storage), the others through the machine.
constexpr uint32_t kIo = 0x00100000, kStatus = kIo, kPend = kIo + 4, kCtrl = kIo + 8, kLoose = kIo + 12;
constexpr uint64_t kMaxSegment = 1000;  // cycles: the machine looks in this often

class FakeMachine final : private arm7::Bus, private arm7::Client, public sim::FastForwardHost {
 public:
  explicit FakeMachine(bool fast_forward) : ff(*this, fast_forward) {}

  struct Skip {
    uint32_t pc;
    uint64_t before, cycles, instructions, segment_end;
  };

  arm7::Core core{*this, this};
  sim::FastForward<FakeMachine> ff;
  std::vector<uint8_t> memory = std::vector<uint8_t>(kRamSize);
  uint32_t io[4] = {};
  uint32_t watch = 0;  // an address someone else watches (0: none)
  bool data_watch = false;  // someone watches data
  bool ctrl_inputs = false;  // it names PEND as deciding what a CTRL store does
  // STATUS read in place (its storage) too; move_status() attaches a new
  // device there, whose word is elsewhere.
  bool status_in_place = false;
  void move_status(uint32_t value) {
    moved_ = true;
    moved_status_ = value;
    ff.memory_map_changed();
  }
  uint32_t& status() { return moved_ ? moved_status_ : io[0]; }
  std::vector<Skip> skips;

  void set_word(uint32_t addr, uint32_t v) {
    if (addr >= kIo)
      (addr == kStatus ? status() : io[(addr - kIo) / 4]) = v;
    else
      std::memcpy(&memory[addr], &v, 4);
  }
  uint32_t word(uint32_t addr) const {
    uint32_t v;
    std::memcpy(&v, &memory[addr], 4);
    return v;
  }

  // Runs to `total` cycles with events about every `period` cycles, a few
  // cycles more or less each time (calling `tick` with the event's number),
  // in segments that end at them or after kMaxSegment.
  void run_ticks(uint64_t total, uint64_t period, const std::function<void(int)>& tick) {
    uint64_t next = period;
    for (int k = 0; core.cycles() < total;) {
      if (core.cycles() >= next) {
        tick(k);
        next += period + 5 * (k % 7);
        ++k;
        ff.events_fired();
      }
      segment_end_ = std::min({total, next, core.cycles() + kMaxSegment});
      ff.segment_started();
      if (core.run(segment_end_) == arm7::StopReason::CycleLimit) ff.segment_ended();
    }
  }
  // The wait states of RAM, as the memory controller would set them (the
  // core and fast-forward are told by whoever changes them).
  void set_wait_states(uint8_t nonseq, uint8_t seq) {
    wait_n_ = nonseq, wait_s_ = seq;
    core.invalidate_regions();
    ff.timing_changed();
  }

  // Runs to `total` cycles in segments that end at the event (it writes 1
  // to `event_word`, once) or after kMaxSegment, as the board does.
  void run(uint64_t total, uint64_t event_at, uint32_t event_word) {
    bool pending = event_word != 0;
    while (core.cycles() < total) {
      if (pending && core.cycles() >= event_at) {
        set_word(event_word, 1);
        pending = false;
        ff.events_fired();
      }
      segment_end_ = std::min({total, pending ? event_at : total, core.cycles() + kMaxSegment});
      ff.segment_started();
      if (core.run(segment_end_) == arm7::StopReason::CycleLimit) ff.segment_ended();
    }
  }

 private:
  // arm7::Bus: RAM with wait states, the register page through the slow path.
  arm7::Region region(uint32_t addr) override {
    arm7::Region r;
    if (addr < kRamSize) {
      r = {0, kRamSize, memory.data(), true, {{wait_n_, wait_n_, wait_n_}, {wait_s_, wait_s_, wait_s_}}};
    } else {
      r.base = addr & ~0xfffu, r.size = 0x1000;
    }
    return r;
  }
  bool read(uint32_t addr, unsigned size, unsigned, uint32_t& value, unsigned& cost) override {
    if (addr - kIo >= sizeof io || size != 4) return false;
    value = addr == kPend ? pending : addr == kStatus ? status() : io[(addr - kIo) / 4];
    if (addr != kStatus && addr != kCtrl && addr != kPend) *ff.unstable_flag() = true;
    cost = 2;
    return true;
  }
  bool write(uint32_t addr, unsigned size, uint32_t value, unsigned, unsigned& cost) override {
    if (addr - kIo >= sizeof io || size != 4) return false;
    (addr == kStatus ? status() : io[(addr - kIo) / 4]) = value;
    if (addr != kCtrl) *ff.unstable_flag() = true;
    if (addr == kCtrl) update_line();
    cost = 2;
    return true;
  }
  // arm7::Client
  void on_code_hook(uint32_t pc) override { ff.code_hook(pc); }
  bool on_exception(arm7::Exception e, uint32_t, uint32_t) override {
    if (e == arm7::Exception::Irq) {
      irqs.push_back(core.cycles());
      pending = false;  // acknowledged
      update_line();
      ff.interrupt_taken();
    }
    return true;
  }

 public:
  // The IRQ line: a source `pending` and not masked by bit 0 of CTRL (a
  // plain register, so a pass may unmask and mask it again).
  bool pending = false;
  std::vector<uint64_t> irqs;  // when each was taken
  void update_line() {
    bool line = pending && !(io[2] & 1);
    if (line && !line_) ff.line_rose();
    line_ = line;
    core.set_irq_line(line);
  }

 private:
  bool line_ = false;

 public:
  // sim::FastForwardHost
  void registers(uint32_t out[17]) const override {
    for (int r = 0; r < 16; ++r) out[r] = core.reg(r);
    out[16] = core.cpsr();
  }
  // The registers in place, as the board's engine gives them, unless told
  // not to (as an engine without them).
  bool in_place = true;
  const uint32_t* live_registers() const override { return in_place ? core.state().r : nullptr; }
  const uint32_t* live_cpsr() const override { return in_place ? &core.state().cpsr : nullptr; }
  uint32_t reg(int n) const override { return core.reg(n); }
  void set_reg(int n, uint32_t v) override { core.set_reg(n, v); }
  uint32_t cpsr() const override { return core.cpsr(); }
  void set_cpsr(uint32_t v) override { core.set_cpsr(v); }
  uint64_t cycles() const override { return core.cycles(); }
  uint64_t instructions() const override { return core.instructions(); }
  void add_cycles(uint64_t n, uint64_t instr) override {
    skips.push_back({core.reg(15), core.cycles(), n, instr, segment_end_});
    core.add_cycles(n, instr);
  }
  uint64_t segment_end() const override { return segment_end_; }
  uint32_t interrupt_lines() const override { return line_; }
  void hook_address(uint32_t addr) override {
    if (hooks_[addr]++ == 0) core.add_code_hook(addr);
  }
  void unhook_address(uint32_t addr) override {
    if (--hooks_[addr] == 0) core.remove_code_hook(addr);
  }
  // Tripwires too, unless told not to (as an engine without them).
  bool has_tripwires = true;
  bool tripwires(uint32_t* word, uint32_t value) override {
    if (has_tripwires) core.set_tripwire_word(word, value);
    return has_tripwires;
  }
  void trip_address(uint32_t addr) override {
    if (trips_[addr]++ == 0) core.add_tripwire(addr);
  }
  void untrip_address(uint32_t addr) override {
    if (--trips_[addr] == 0) core.remove_tripwire(addr);
  }
  bool watched(uint32_t begin, uint32_t end) const override { return watch && watch >= begin && watch <= end; }
  bool watching_data() const override { return data_watch; }
  const uint8_t* code(uint32_t addr, uint32_t len) override { return ram_at(addr, len); }
  uint8_t* ram(uint32_t addr, uint32_t len) override { return ram_at(addr, len); }
  bool plain_register(uint32_t addr, uint32_t& value) override {
    if (addr != kCtrl) return false;
    value = io[2];
    return true;
  }
  bool stable_register(uint32_t addr, uint32_t& value) override {
    if (addr != kStatus && addr != kCtrl && addr != kPend) return false;
    value = addr == kPend ? pending : addr == kStatus ? status() : io[(addr - kIo) / 4];
    return true;
  }
  bool plain_register_inputs(uint32_t addr, std::vector<uint32_t>& out) override {
    if (addr != kCtrl || !ctrl_inputs) return false;
    out.push_back(kPend);
    return true;
  }
  const uint32_t* register_storage(uint32_t addr) override {
    if (addr == kStatus && status_in_place) return &status();
    return addr == kCtrl ? &io[2] : nullptr;
  }
 private:
  uint8_t* ram_at(uint32_t addr, uint32_t len) {
    return addr < kRamSize && len <= kRamSize - addr ? memory.data() + addr : nullptr;
  }

  uint64_t segment_end_ = 0;
  uint8_t wait_n_ = 3, wait_s_ = 2;
  bool moved_ = false;
  uint32_t moved_status_ = 0;
  std::map<uint32_t, int> hooks_, trips_;
};

// ARM encodings from GNU as; every loop is followed by `b .`.
const std::vector<uint32_t> kPollFlag = {
    0xe5901000, 0xe3110001, 0x0afffffc, 0xeafffffe};  // ldr r1, [r0]; tst r1, #1; beq head
const std::vector<uint32_t> kStoreSame = {
    0xe5901000, 0xe5852000, 0xe3110001, 0x0afffffb, 0xeafffffe};  // ... str r2, [r5] ...
const std::vector<uint32_t> kStoreCount = {  // ... [r5] += 1 (r3 back to 0) ...
    0xe5901000, 0xe5953000, 0xe2833001, 0xe5853000, 0xe3a03000, 0xe3110001, 0x0afffff8, 0xeafffffe};
const std::vector<uint32_t> kCallOut = {  // ... cmp r4, #0; blne sub ...; sub: [r5] += 1 (r6 back to 0)
    0xe5901000, 0xe3540000, 0x1b000002, 0xe3110001, 0x0afffffa, 0xeafffffe,
    0xe5956000, 0xe2866001, 0xe5856000, 0xe3a06000, 0xe1a0f00e};
const std::vector<uint32_t> kCountdown = {0xe2500001, 0x1afffffd, 0xeafffffe};  // subs r0, r0, #1; bne head
const std::vector<uint32_t> kMemoryCountdown = {  // a volatile counter at [sp, #4], decremented, reread, tested
    0xe59d3004, 0xe2433001, 0xe58d3004, 0xe59d3004, 0xe3530000, 0x1afffff9, 0xeafffffe};

struct Case {
  const char* what;
  const std::vector<uint32_t>* code;
  uint32_t r0, r5;
  uint32_t event_word;  // set to 1 by the event (0: no event)
  uint32_t watch;       // watched by someone else (0: nothing)
  bool skipped;
  uint32_t pass_instructions;  // of one pass at the head; 0: a skip may end early (a countdown ending)
  uint32_t counter = 0;        // the word at [sp, #4]
};

const Case kCases[] = {
    {"polls a RAM flag", &kPollFlag, kData, 0, kData, 0, true, 3},
    {"polls a stable register", &kPollFlag, kStatus, 0, kStatus, 0, true, 3},
    {"polls a register not declared stable", &kPollFlag, kLoose, 0, 0, 0, false, 3},
    {"polls with a breakpoint or hook inside", &kPollFlag, kData, 0, 0, kCode + 4, false, 3},
    {"stores the same word to RAM", &kStoreSame, kData, kData + 0x100, kData, 0, true, 4},
    {"stores the same word to a plain register", &kStoreSame, kData, kCtrl, kData, 0, true, 4},
    {"stores to a register that is not plain", &kStoreSame, kData, kLoose, 0, 0, false, 4},
    {"writes memory: counts in RAM", &kStoreCount, kData, kData + 0x100, 0, 0, false, 7},
    {"has an exit taken every pass (a call)", &kCallOut, kData, kData + 0x100, 0, 0, false, 10},
    {"counts down, ends in the run", &kCountdown, 10000, 0, 0, 0, true, 0},
    {"counts down, still counting at the end", &kCountdown, 100000, 0, 0, 0, true, 2},
    {"counts down in memory, ends in the run", &kMemoryCountdown, 0, 0, 0, 0, true, 0, 3000},
    {"counts down in memory, still counting at the end", &kMemoryCountdown, 0, 0, 0, 0, true, 6, 100000},
};

struct Outcome {
  std::vector<uint64_t> state;  // registers, CPSR, counts, the data words
  uint64_t skipped = 0;
  std::vector<FakeMachine::Skip> skips;
};

// `board_like`: the registers in place and tripwires, as the board's engine
// gives them; else neither.
Outcome run(const Case& c, bool fast_forward, bool board_like = true) {
  FakeMachine m(fast_forward);
  m.in_place = m.has_tripwires = board_like;
  for (size_t i = 0; i < c.code->size(); ++i) m.set_word(kCode + 4 * static_cast<uint32_t>(i), (*c.code)[i]);
  m.watch = c.watch;
  m.core.set_cpsr(arm7::kSvc | arm7::kFlagI | arm7::kFlagF);
  m.core.set_reg(0, c.r0);
  m.core.set_reg(2, 0x5a);
  m.core.set_reg(4, 1);
  m.core.set_reg(5, c.r5);
  m.core.set_reg(13, kData + 0x100);
  m.set_word(kData + 0x104, c.counter);
  m.core.set_reg(15, kCode);
  m.run(200000, 123457, c.event_word);
  Outcome o;
  for (int r = 0; r < 16; ++r) o.state.push_back(m.core.reg(r));
  o.state.push_back(m.core.cpsr());
  o.state.push_back(m.core.cycles());
  o.state.push_back(m.core.instructions());
  for (uint32_t a = kData; a < kData + 0x200; a += 4) o.state.push_back(m.word(a));
  for (uint32_t w : m.io) o.state.push_back(w);
  o.skipped = m.ff.skipped_instructions();
  o.skips = m.skips;
  return o;
}

TEST(FastForwardUnit, SkipsPurePassesUpToTheEventAndEndsAsExecuted) {
  for (const Case& c : kCases)
  for (bool board_like : {true, false}) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(board_like ? "an engine like the board's" : "an engine with no registers in place, no tripwires");
    Outcome on = run(c, true, board_like), off = run(c, false, board_like);
    EXPECT_EQ(on.state, off.state) << "the run with fast-forward differs from the executed one";
    EXPECT_EQ(off.skipped, 0u);
    EXPECT_EQ(on.skipped > 0, c.skipped);
    uint64_t instructions = on.state[18];
    if (c.skipped) EXPECT_GT(on.skipped, instructions * 9 / 10) << "most of the wait is skipped";
    if (c.event_word) EXPECT_EQ(on.state[15], kCode + 4 * (c.code->size() - 1)) << "left the loop";
    // Each skip stops before its segment's end, with no whole pass left:
    // at most one pass (of `period` cycles) between the skip and the event.
    for (const FakeMachine::Skip& s : on.skips) {
      uint64_t per_pass = s.pc == kCode ? c.pass_instructions : 1;  // else the `b .` after it
      if (per_pass == 0) continue;
      ASSERT_EQ(s.instructions % per_pass, 0u);
      uint64_t passes = s.instructions / per_pass, period = s.cycles / passes;
      ASSERT_EQ(s.cycles % passes, 0u);
      uint64_t after = s.before + s.cycles;
      EXPECT_LT(after, s.segment_end) << "skipped past the event";
      EXPECT_LE(s.segment_end - after, period) << "stopped more than a pass short";
    }
  }
}

// A wait whose exit leads into another wait loop: the second loop's head
// is an exit of the first, and its passes go past it every time. Its
// passes still pair and are skipped (a tripwire there would end each pass).
const std::vector<uint32_t> kExitIntoLoop = {
    0xe5902000, 0xe3120001, 0x1a000000, 0xeafffffb,  // B: ldr r2, [r0]; tst r2, #1; bne A; b B
    0xe5961000, 0xe3110001, 0x0afffffc, 0xeafffffe};  // A: ldr r1, [r6]; tst r1, #1; beq A ([r6]: 0's word, even)

TEST(FastForwardUnit, AnExitIntoAnotherLoopLeavesThatLoopSkipped) {
  for (bool board_like : {true, false}) {
    SCOPED_TRACE(board_like ? "an engine like the board's" : "an engine with no registers in place, no tripwires");
    const Case c = {"waits, then waits where its exit leads", &kExitIntoLoop, kData, 0, kData, 0, true, 3};
    Outcome on = run(c, true, board_like), off = run(c, false, board_like);
    EXPECT_EQ(on.state, off.state) << "the run with fast-forward differs from the executed one";
    EXPECT_TRUE(on.state[15] >= kCode + 16 && on.state[15] <= kCode + 24) << "waits in the second loop";
    EXPECT_GT(on.skipped, on.state[18] * 9 / 10) << "both waits skipped";
  }
}

// Wait loops entered again and again (an event sets the flag at [r6], the
// code after the loop clears it and comes back): at each entry the state
// equals the fixed point proven at an earlier one, so the passes are
// skipped with no pass executed, unless something the pass reads changed
// in between.
// This one loads a word at [r0, #4] that makes its pass longer when not 0
// and counts its entries in r4.
const std::vector<uint32_t> kReentered = {
    0xe5902004, 0xe3520000, 0x15903008,  // head: ldr r2, [r0, #4]; cmp r2, #0; ldrne r3, [r0, #8]
    0xe5961000, 0xe3110001, 0x0afffff9,  //       ldr r1, [r6]; tst r1, #1; beq head
    0xe3a0b000, 0xe586b000, 0xe2844001,  //       mov r11, #0; str r11, [r6]; add r4, r4, #1
    0xeafffff5};                         //       b head (r1 still 1)
// This one stores r3 to [r5] late in each pass, past a write to r3 that a
// branch jumps over (r2 is 0): r3, which the code outside flips between 0
// and 1, is read by the pass. It sets r11 late in each pass too, which the
// code outside sets otherwise.
const std::vector<uint32_t> kReenteredStore = {
    0xe5961000, 0xe3110001, 0x1a000009,              // head: ldr r1, [r6]; tst r1, #1; bne out
    0xe1a0a00a, 0xe1a0a00a, 0xe1a0a00a, 0xe1a0a00a,  //       mov r10, r10 (4x)
    0xe3520000, 0x0a000000, 0xe3a03005,              //       cmp r2, #0; beq 1f; mov r3, #5
    0xe3a0b007, 0xe5853000, 0xeafffff2,              // 1:    mov r11, #7; str r3, [r5]; b head
    0xe3a0b000, 0xe586b000, 0xe2233001,              // out:  mov r11, #0; str r11, [r6]; eor r3, r3, #1
    0xe2844001, 0xeaffffed};                         //       add r4, r4, #1; b head
// This one lets a pending interrupt in each pass: CTRL unmasked (r7 = 0),
// then masked again (r9 = 1); an event also makes the source pending now
// and then. The pass stores to a register: the lines it may raise depend on
// more than what it reads, on PEND too. Only if the machine says so may a
// fixed point be kept, and an entry with the source pending (the line low,
// as at the fixed point) must not skip.
const std::vector<uint32_t> kReenteredWindow = {
    0xe5961000, 0xe3110001, 0x1a000002,  // head: ldr r1, [r6]; tst r1, #1; bne out
    0xe5887000, 0xe5889000, 0xeafffff9,  //       str r7, [r8]; str r9, [r8]; b head
    0xe3a01000, 0xe5861000, 0xe2844001,  // out:  mov r1, #0; str r1, [r6]; add r4, r4, #1
    0xeafffff5};                         //       b head
// As kReentered, but the code outside stores the word the pass loads
// itself: [r0, #4] is the entry count's low bit.
const std::vector<uint32_t> kReenteredSelf = {
    0xe5902004, 0xe3520000, 0x15903008,  // head: ldr r2, [r0, #4]; cmp r2, #0; ldrne r3, [r0, #8]
    0xe5961000, 0xe3110001, 0x0afffff9,  //       ldr r1, [r6]; tst r1, #1; beq head
    0xe3a0b000, 0xe586b000, 0xe2844001,  //       mov r11, #0; str r11, [r6]; add r4, r4, #1
    0xe204c001, 0xe580c004, 0xeafffff3};  //      and r12, r4, #1; str r12, [r0, #4]; b head
constexpr uint32_t kIrqReturn = 0xe25ef004;  // subs pc, lr, #4 (at the IRQ vector)

TEST(FastForwardUnit, LoopEnteredAgainSkipsAtOnceUnlessWhatItReadsChanged) {
  // What an event changes once (at event 6), besides setting the flag.
  enum Change {
    kNoChange,
    kTimingChange,  // the RAM's wait states
    kCodeChange,    // an instruction of the loop (written as a debugger or loader does)
    kHookAdded,     // someone hooks an instruction of the loop
    kDataWatched,   // someone watches data
  };
  struct Case {
    const char* what;
    const std::vector<uint32_t>* code;
    int entries;              // the register counting the loop's entries
    uint32_t flag;            // r6
    bool toggle_word;         // each event also flips [r0, #4]
    Change change;
    bool skipped;             // skips at all
    int at_entry;             // of the entries, how many in ten at least skip with no pass run (0: none does; -1: not checked)
    bool ctrl_inputs = false;  // the machine names what decides a CTRL store
    // Once the change is made: no skip at an entry (kEntries), none at
    // all (kAll); a data watchpoint still lets a pass that ran undisturbed
    // be skipped.
    enum { kAny, kEntries, kAll } none_after_change = kAny;
  };
  constexpr int kChangeAt = 6;
  const Case cases[] = {
      {"the same wait each time, a RAM flag", &kReentered, 4, kData + 0x20, false, kNoChange, true, 9},
      {"the same wait each time, a stable register", &kReentered, 4, kStatus, false, kNoChange, true, 9},
      {"the event also changes a word the pass loads", &kReentered, 4, kData + 0x20, true, kNoChange, true, 0},
      {"the code outside changes a word the pass loads", &kReenteredSelf, 4, kData + 0x20, false, kNoChange, true, 0},
      {"the memory's wait states change in between", &kReentered, 4, kData + 0x20, false, kTimingChange, true, 9},
      // The pass then loads [r0, #8] too: one instruction more.
      {"an instruction of the loop changes in between", &kReentered, 4, kData + 0x20, false, kCodeChange, true, 8},
      {"an instruction of the loop gets hooked in between", &kReentered, 4, kData + 0x20, false, kHookAdded, true, -1,
       false, Case::kAll},
      {"data gets watched in between", &kReentered, 4, kData + 0x20, false, kDataWatched, true, -1, false,
       Case::kEntries},
      {"a register not declared stable", &kReentered, 4, kLoose, false, kNoChange, false, 0},
      {"a register the pass stores changed in between", &kReenteredStore, 4, kData + 0x20, false, kNoChange, true, 0},
      {"a pass storing to a register, what decides its stores unnamed", &kReenteredWindow, 4, kData + 0x20, false,
       kNoChange, true, 0},
      // Every third event makes the source pending: those entries run.
      {"a pass storing to a register, what decides its stores named", &kReenteredWindow, 4, kData + 0x20, false,
       kNoChange, true, 7, true},
  };
  for (const Case& c : cases)
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(in_place ? "an engine like the board's" : "an engine with no registers in place, no tripwires");
    auto run = [&](bool fast_forward) {
      FakeMachine m(fast_forward);
      m.in_place = m.has_tripwires = in_place;
      m.ctrl_inputs = c.ctrl_inputs;
      for (size_t i = 0; i < c.code->size(); ++i) m.set_word(kCode + 4 * static_cast<uint32_t>(i), (*c.code)[i]);
      m.set_word(0x18, kIrqReturn);
      m.set_word(kCtrl, 1);
      m.core.set_cpsr(arm7::kSvc | arm7::kFlagF);  // IRQs enabled
      m.core.set_reg(0, kData);
      m.core.set_reg(5, kData + 0x30);
      m.core.set_reg(6, c.flag);
      m.core.set_reg(7, 0);
      m.core.set_reg(8, kCtrl);
      m.core.set_reg(9, 1);
      m.core.set_reg(15, kCode);
      std::vector<uint64_t> seen;  // what the events find in the registers and memory
      uint64_t changed_at = ~0ull, entry_skips_then = 0;
      m.run_ticks(200000, 3001, [&](int k) {
        for (int r = 0; r < 16; ++r) seen.push_back(m.core.reg(r));
        seen.push_back(m.word(kData + 0x30));
        seen.push_back(m.core.cycles());
        seen.push_back(m.core.instructions());
        m.set_word(c.flag, 1);
        if (c.toggle_word) m.set_word(kData + 4, m.word(kData + 4) ^ 1);
        if (k == kChangeAt) {
          changed_at = m.core.cycles();
          entry_skips_then = m.ff.fixed_point_skips();
          switch (c.change) {
            case kNoChange: break;
            case kTimingChange: m.set_wait_states(5, 4); break;
            case kCodeChange:
              m.set_word(kCode + 4, 0xe3520001);  // cmp r2, #1
              m.core.invalidate(kCode + 4, 4);
              break;
            case kHookAdded: m.watch = kCode + 8; break;
            case kDataWatched: m.data_watch = true; break;
          }
        }
        if (k % 3 == 2) {
          m.pending = true;
          m.update_line();
        }
      });
      if (c.none_after_change != Case::kAny) EXPECT_EQ(m.ff.fixed_point_skips(), entry_skips_then) << "skipped at an entry after the change";
      if (c.none_after_change == Case::kAll)
        for (const FakeMachine::Skip& s : m.skips)
          EXPECT_FALSE(s.pc == kCode && s.before >= changed_at) << "skipped at " << s.before << ", after the change";
      std::vector<uint64_t> state = seen;
      state.insert(state.end(), m.irqs.begin(), m.irqs.end());
      for (int r = 0; r < 16; ++r) state.push_back(m.core.reg(r));
      state.push_back(m.core.cpsr());
      state.push_back(m.core.cycles());
      state.push_back(m.core.instructions());
      for (uint32_t a = kData; a < kData + 0x40; a += 4) state.push_back(m.word(a));
      for (uint32_t w : m.io) state.push_back(w);
      return std::make_tuple(state, m.ff.skipped_instructions(), m.ff.fixed_point_skips(), m.core.reg(c.entries));
    };
    auto [on, on_skipped, on_at_entry, entries] = run(true);
    auto [off, off_skipped, off_at_entry, off_entries] = run(false);
    EXPECT_EQ(on, off) << "the run with fast-forward differs from the executed one";
    EXPECT_GT(entries, 50u) << "entered the loop again and again";
    EXPECT_EQ(off_skipped, 0u);
    EXPECT_EQ(on_skipped > 0, c.skipped);
    if (c.at_entry > 0)
      EXPECT_GT(on_at_entry, entries * c.at_entry / 10) << "entries skip at once";
    else if (c.at_entry == 0)
      EXPECT_EQ(on_at_entry, 0u);
  }
}

// A fixed point reads what it depends on in place where it can. A device
// attached anew may put another word there: the fixed point is dropped and
// the places are found again. Here STATUS, which the pass loads, moves and
// reads 1, so the pass also loads [r0, #8] and takes longer; a skip with
// the old word and the old pass would be wrong.
TEST(FastForwardUnit, WordsReadInPlaceAreFoundAgainWhenTheMemoryMapChanges) {
  auto run = [](bool fast_forward) {
    FakeMachine m(fast_forward);
    m.status_in_place = true;
    for (size_t i = 0; i < kReentered.size(); ++i) m.set_word(kCode + 4 * static_cast<uint32_t>(i), kReentered[i]);
    m.core.set_cpsr(arm7::kSvc | arm7::kFlagI | arm7::kFlagF);
    m.core.set_reg(0, kStatus - 4);  // [r0, #4] is STATUS, [r0, #8] PEND
    m.core.set_reg(6, kData + 0x20);
    m.core.set_reg(15, kCode);
    m.run_ticks(200000, 3001, [&](int k) {
      m.set_word(kData + 0x20, 1);
      if (k == 20) m.move_status(1);
    });
    std::vector<uint64_t> state;
    for (int r = 0; r < 16; ++r) state.push_back(m.core.reg(r));
    state.push_back(m.core.cycles());
    state.push_back(m.core.instructions());
    return std::make_pair(state, m.ff.fixed_point_skips());
  };
  auto [on, at_entry] = run(true);
  auto [off, off_at_entry] = run(false);
  EXPECT_EQ(on, off) << "the run with fast-forward differs from the executed one";
  EXPECT_GT(on[4], 50u) << "entered the loop again and again";
  EXPECT_GT(at_entry, on[4] * 8 / 10) << "entries skip at once, before the move and after";
}

}  // namespace
