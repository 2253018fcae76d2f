// The core's insides, shared by the run loop and the instruction handlers:
// the page table of host pointers, the decoded-instruction cache, cycle
// accounting and exception entry.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "arm7.h"
#include "state.h"

namespace arm7 {

using Cpu = Core::Impl;
struct Decoded;
// An instruction handler: the decoded class with its flags baked in as
// template parameters; the registers come from the instruction word.
//
// Handlers chain: one that goes on to the next instruction calls that
// entry's handler itself (a sibling call, a jump in the optimized build),
// so a run of instructions is one chain of jumps with the cycle count
// `now` (before this instruction) in a host register. Impl::cycles is
// written back only where something outside the core can look: before a
// bus or client call (a handler that may make one stores it first, or
// runs a Body through run_body), and when the chain ends. Impl::instructions
// counts each instruction as it completes. A chain ends at every boundary
// where `now` reaches Impl::limit (the target, or 0 once an attention bit
// is raised, from the bus side too), at the page's end entry, at every PC
// write but a branch within the page, and at a backward branch within the
// page once the chain's budget of them is spent; so it stays bounded, and
// with it the stack even without sibling calls. The return value is
// nullptr, or an entry of the current page the run loop goes on with (that
// backward branch; the count is written back then too).
using Handler = const Decoded* (*)(Cpu&, const Decoded*, uint64_t now);
// The body of a handler that works on the counts in Impl (run_body chains
// it): returns cycles after the instruction when execution goes on with
// the next entry, or kLeave when it did not (a PC write, an exception, a
// stop): the run loop then looks at r[15] again.
using Body = uint64_t (*)(Cpu&, const Decoded&);
constexpr uint64_t kLeave = ~0ull;

// A decoded instruction. ARM entries carry their operand fields extracted
// once at decode time, so the handlers do not take the word apart again.
struct Decoded {
  Handler fn;      // what the loop calls: a marker, a condition test or `real`
  Handler real;    // the instruction's own handler, after the condition test
  uint32_t instr;  // the instruction
  // By class: the rotated immediate (data processing), the offset (single
  // and halfword transfers), the target (B, BL); 0 otherwise.
  uint32_t imm;
  // Bits 15-12, 19-16, 3-0; for an immediate operand, rm is the shifter's
  // C instead: 0 kept (no rotation), 1 cleared, 2 set.
  uint8_t rd, rn, rm;
  // The immediate shift amount (bits 11-7) or, for an immediate operand,
  // its rotation (bits 11-8, not zero when the shifter sets C); for B and
  // BL, 1 when the target lies in the entry's own page; for LDM and STM,
  // the number of registers in the list.
  uint8_t sh;
  uint32_t marks;  // a marked entry's kMark* bits (breakpoint, code hook)
};

constexpr uint32_t kPageBits = 12, kPageSize = 1u << kPageBits, kPageCount = 1u << (32 - kPageBits);

// One 4 KB page of the address space, filled lazily from Bus::region.
// rd, wr and cw point where address 0 would be if the page's memory went
// down to it, so `rd + addr` is the byte at addr with no masking (a value
// that happened to be nullptr would only send the page the slow way).
struct Page {
  uint8_t* rd;  // the page's host memory for fast reads, biased, or nullptr
  uint8_t* wr;  // the same for fast writes: nullptr for read-only, code, watched pages
  uint8_t* cw;  // a writable page holding decoded code: writes drop entries
  uint8_t* host;  // the page's memory whatever the fast paths say
  // With cw: the code page's CodePage::decoded, biased so that
  // dmap[addr >> 2] is addr's word.
  const uint8_t* dmap;
  uint8_t known;
  uint8_t writable;
  uint8_t watched;
  uint8_t cyc[2][3];  // Region::cycles, 0 in flat cost mode
  uint8_t pad[64 - 5 * sizeof(void*) - 9];  // a cache line each: one shift indexes the table
};
static_assert(sizeof(Page) == 64);

// Decoded instructions of one page, by ARM word and by Thumb halfword. The
// entry past the last of each state leaves the loop (kLeave) so that the run
// loop steps along a page with no end test of its own.
struct CodePage {
  Decoded arm[kPageSize / 4 + 1];
  Decoded thumb[kPageSize / 2 + 1];
  // A byte per word, 1 where its ARM or Thumb entries may be decoded (set
  // by the decoding entries): a store to a word without it has nothing to
  // drop, the usual case of data sharing a page with code. A byte rather
  // than a bit: the store's test is one compare.
  uint8_t decoded[kPageSize / 4];
  void mark_decoded(uint32_t addr) { decoded[(addr >> 2) & (kPageSize / 4 - 1)] = 1; }
  // Page::dmap for this page at `base`.
  const uint8_t* dmap(uint32_t base) const {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(decoded) - (base >> 2));
  }
};

// Attention bits: one test per instruction in the run loop.
enum : uint32_t { kAttStop = 1, kAttIrq = 2, kAttHalt = 4, kAttWatch = 8, kAttFault = 16, kAttBreak = 32, kAttState = 64 };

const Decoded* arm_decode_stub(Cpu& c, const Decoded* d, uint64_t now);
const Decoded* thumb_decode_stub(Cpu& c, const Decoded* d, uint64_t now);
const Decoded* page_end(Cpu& c, const Decoded* d, uint64_t now);
Handler arm_handler(uint32_t instr);
Handler thumb_handler(uint32_t instr);
// The entry of the ARM instruction `instr` at `pc`: its handler, behind a
// condition test unless the condition is AL (or NV, which this core runs
// as AL), and its operand fields.
Decoded arm_entry(uint32_t instr, uint32_t pc);

// N, Z, C and V while the core executes, kept apart from the CPSR word so
// that an instruction sets each with one host SETcc or store: a byte per
// flag, 0 or 1. State::cpsr's flag bits are stale meanwhile; Impl::psr()
// composes them, and they are written back whenever someone outside can
// look (see Impl::live).
struct Flags {
  uint8_t v = 0, c = 0, z = 0, n = 0;  // this order: the word is V | C << 8 | Z << 16 | N << 24
  // One multiply moves the four bytes' bits to bits 28-31 (and back): the
  // other partial products land on distinct bits below, so nothing carries.
  uint32_t psr() const {
    uint32_t w;
    std::memcpy(&w, this, 4);
    return (w * 0x10204080u) & 0xf0000000u;
  }
  void set(uint32_t psr) {
    const uint32_t w = ((psr >> 28) * 0x204081u) & 0x01010101u;
    std::memcpy(this, &w, 4);
  }
};
static_assert(sizeof(Flags) == 4);

// Bit c of kCondPass[nzcv] says whether condition c passes with those flags.
struct CondTable {
  uint16_t t[16];
  constexpr CondTable() : t() {
    for (unsigned f = 0; f < 16; ++f) {
      bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
      bool pass[16] = {z, !z, c, !c, n, !n, v, !v, c && !z, !c || z, n == v, n != v, !z && n == v, z || n != v, true, false};
      for (int i = 0; i < 16; ++i) t[f] |= uint16_t(pass[i]) << i;
    }
  }
};
inline constexpr CondTable kCondPass;
inline bool cond_pass(uint32_t cond, uint32_t cpsr) { return (kCondPass.t[cpsr >> 28] >> cond) & 1; }
// The same for a condition known at compile time: a test of the flags.
template <uint32_t Cond>
[[gnu::always_inline]] inline bool cond_pass(const Flags& f) {
  const bool n = f.n, z = f.z, c = f.c, v = f.v;
  switch (Cond) {
    case 0x0: return z;
    case 0x1: return !z;
    case 0x2: return c;
    case 0x3: return !c;
    case 0x4: return n;
    case 0x5: return !n;
    case 0x6: return v;
    case 0x7: return !v;
    case 0x8: return c && !z;
    case 0x9: return !c || z;
    case 0xa: return f.n == f.v;
    case 0xb: return f.n != f.v;
    case 0xc: return !z && f.n == f.v;
    case 0xd: return z || f.n != f.v;
    case 0xe: return true;
    default: return false;
  }
}
// Marked entries (breakpoints, code hooks) call these first: the rest of the
// entry is the instruction's own, and Decoded::marks says what it has.
enum : uint32_t { kMarkBreak = 1, kMarkHook = 2, kMarkTrip = 4, kMarkMask = 7 };
const Decoded* marker_arm(Cpu& c, const Decoded* d, uint64_t now);
const Decoded* marker_thumb(Cpu& c, const Decoded* d, uint64_t now);

// Registers in a block transfer's list (no popcount instruction is assumed).
inline uint32_t count16(uint32_t v) {
  v = v - ((v >> 1) & 0x5555u);
  v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
  v = (v + (v >> 4)) & 0x0f0fu;
  return (v + (v >> 8)) & 0x1fu;
}

inline uint32_t ror32(uint32_t v, unsigned n) { return n & 31 ? (v >> (n & 31)) | (v << (32 - (n & 31))) : v; }

struct Core::Impl {
  Impl(Bus& b, Client* cl);
  ~Impl();

  State s;
  Flags f;  // the flags while live; State::cpsr's otherwise
  // True while the core executes (run(), step()) outside the client's
  // callbacks: then `f` holds the flags, else State::cpsr does. The client
  // sees (and may edit) them in the State; the bus, through cpsr() and
  // state(), which compose them.
  bool live = false;
  Bus& bus;
  Client* client;
  uint64_t cycles = 0, instructions = 0;
  std::atomic<uint32_t> attention{0};
  // A chain goes on while its cycle count < limit: the run's target, or 0
  // as soon as an attention bit is raised (one test per instruction for
  // both); 0 too while stepping and in flat cost mode (one instruction per
  // chain).
  std::atomic<uint64_t> limit{0};
  void attend(uint32_t bits) {
    attention.fetch_or(bits, std::memory_order_relaxed);
    limit.store(0, std::memory_order_relaxed);
  }

  // Current code page of the run loop and its fetch costs.
  uint32_t cur_page = ~0u;
  CodePage* cur_code = nullptr;
  // 64 bits wide: the handlers add them to the chain's count as memory operands.
  uint64_t code_s32 = 1, code_n32 = 1, code_s16 = 1, code_n16 = 1;
  uint64_t code_b32 = 3, code_b16 = 3;  // a taken branch: its fetch and the refill (2S + 1N)
  uint64_t code_l32 = 2, code_l16 = 2;  // a load's fetch and internal cycle (1S + 1I)
  // Backward branches a chain may still take within its page (reset by the
  // run loop at every chain): a loop hands its entry back to the run loop
  // every kBackBudget turns, so a chain stays bounded even without sibling
  // calls. Where the compiler may make none (no optimization, WebAssembly
  // without tail calls) every backward branch hands back.
#if defined(__OPTIMIZE__) && (defined(__x86_64__) || defined(__aarch64__))
  static constexpr uint32_t kBackBudget = 16;
#else
  static constexpr uint32_t kBackBudget = 1;
#endif
  uint32_t back_budget = kBackBudget;
  uint32_t flat_cost = 0;  // per instruction, flat cost mode only
  uint64_t icost = 1;      // an internal cycle; 0 in flat cost mode

  Page* pages;        // kPageCount, lazily filled, aligned to a cache line
  void* pages_mem;    // the allocation holding them
  std::vector<uint32_t> filled;      // pages filled since the last drop_pages
  CodePage** code;    // kPageCount, nullptr until code runs there
  const RegisterPage** regs;  // kPageCount: a filled page's Region::registers, unless the Bus must see it
  std::vector<uint32_t> code_pages;  // pages with a CodePage, for invalidate_regions
  bool flat = false;
  unsigned flat_rom = 0, flat_sdram = 0, flat_sram = 0;

  bool access_hook = false;
  Observer* observer = nullptr;  // a profiler or tracer; nullptr: none
  struct Watch { uint32_t addr, len; WatchKind kind; };
  std::vector<Watch> watches;
  std::vector<uint32_t> breakpoints, code_hooks, tripwires;  // sorted
  uint32_t* trip_word = nullptr;  // where a tripwire stores trip_value
  uint32_t trip_value = 0;
  bool ignore_break = false;  // the first instruction of run() and step() pass breakpoints

  // --- pages and memory -------------------------------------------------
  Page& page(uint32_t addr) {
    Page& p = pages[addr >> kPageBits];
    if (!p.known) fill_page(addr);
    return p;
  }
  void fill_page(uint32_t addr);
  void drop_pages();
  // `addr` as the instruction computed it: the access hook sees it
  // misaligned; the access itself is aligned down to `size`.
  // The value in the low word, bit 32 set when something answered (a
  // value, not a reference: the fast paths keep `v` in a register).
  uint64_t read_slow(uint32_t addr, unsigned size, bool seq);
  bool write_slow(uint32_t addr, unsigned size, bool seq, uint32_t v);
  void check_watch(uint32_t addr, unsigned size, bool write);
  // The flags between State::cpsr and `f`, at the edges of execution.
  void flags_out() { s.cpsr = (s.cpsr & ~0xf0000000u) | f.psr(); }
  void flags_in() { f.set(s.cpsr); }
  void go_live() {
    flags_in();
    live = true;
  }
  void leave_live() {
    flags_out();
    live = false;
  }
  // A client callback sees the flags in the State and may change them there.
  template <class F>
  auto call_client(F&& fn) {
    const bool was = live;
    if (was) leave_live();
    struct Back {
      Cpu& c;
      bool was;
      ~Back() {
        if (was) c.go_live();
      }
    } back{*this, was};
    return fn();
  }
  // The CPSR with its current flags.
  uint32_t psr() const { return live ? (s.cpsr & ~0xf0000000u) | f.psr() : s.cpsr; }
  void misaligned(uint32_t addr, unsigned size, bool write) {
    if (client) call_client([&] { client->on_misaligned(addr, size, write, s.pc()); });
  }

  // Data accesses. Each handler adds up its cycles in a local `cyc` and
  // charges them once at the end (one update of `cycles` per instruction);
  // the fast paths add the access's cycles to `cyc`. Before anything outside
  // the core can look at the clock (the bus, the client), the cycles so far
  // are charged (settle), so every register access sees the exact time.
  // False when nothing answers.
  void settle(uint32_t& cyc) {
    cycles += cyc;
    cyc = 0;
  }
  template <unsigned Size>
  [[gnu::always_inline]] bool read(uint32_t addr, uint32_t& v, uint32_t& cyc, bool seq) {
    constexpr unsigned w = Size == 4 ? 2 : Size == 2 ? 1 : 0;
    if (addr & (Size - 1)) [[unlikely]] {
      settle(cyc);
      misaligned(addr, Size, false);
    }
    const Page& p = pages[addr >> kPageBits];
    if (p.rd) [[likely]] {
      const uint8_t* h = p.rd + (addr & ~(Size - 1));
      if constexpr (Size == 4) {
        std::memcpy(&v, h, 4);
      } else if constexpr (Size == 2) {
        uint16_t x;
        std::memcpy(&x, h, 2);
        v = x;
      } else {
        v = *h;
      }
      cyc += p.cyc[seq][w];
      return true;
    }
    settle(cyc);
    const uint64_t r = read_slow(addr, Size, seq);
    v = uint32_t(r);
    return r >> 32;
  }
  [[gnu::always_inline]] bool read32(uint32_t addr, uint32_t& v, uint32_t& cyc, bool seq = false) { return read<4>(addr, v, cyc, seq); }
  [[gnu::always_inline]] bool read16(uint32_t addr, uint32_t& v, uint32_t& cyc, bool seq = false) { return read<2>(addr, v, cyc, seq); }
  [[gnu::always_inline]] bool read8(uint32_t addr, uint32_t& v, uint32_t& cyc, bool seq = false) { return read<1>(addr, v, cyc, seq); }
  // Writes: the fast path, then pages holding decoded code (the store drops
  // that word's entries), then the bus.
  template <unsigned Size>
  [[gnu::always_inline]] bool write(uint32_t addr, uint32_t v, uint32_t& cyc, bool seq) {
    constexpr unsigned w = Size == 4 ? 2 : Size == 2 ? 1 : 0;
    if (addr & (Size - 1)) [[unlikely]] {
      settle(cyc);
      misaligned(addr, Size, true);
    }
    const Page& p = pages[addr >> kPageBits];
    if (store_direct<Size>(p, addr, v)) [[likely]] {
      cyc += p.cyc[seq][w];
      return true;
    }
    settle(cyc);
    return write_slow(addr, Size, seq, Size == 4 ? v : v & ((1u << (8 * Size)) - 1));
  }
  // A store through the page's host pointer: the plain one, or the one of a
  // page holding decoded code (the store drops that word's entries). False
  // when the page has neither: the bus's way.
  template <unsigned Size>
  [[gnu::always_inline]] bool store_direct(const Page& p, uint32_t addr, uint32_t v) {
    uint8_t* const wr = p.wr;  // kept: the store may alias the page table for all the compiler knows
    uint8_t* const h = wr ? wr : p.cw;
    if (!h) [[unlikely]]
      return false;
    store<Size>(h + (addr & ~(Size - 1)), v);
    if (!wr) code_written(p, addr);
    return true;
  }
  template <unsigned Size>
  static void store(uint8_t* h, uint32_t v) {
    if constexpr (Size == 4) {
      std::memcpy(h, &v, 4);
    } else if constexpr (Size == 2) {
      uint16_t x = uint16_t(v);
      std::memcpy(h, &x, 2);
    } else {
      *h = uint8_t(v);
    }
  }
  // A store to `addr` on `p`, a page holding decoded code (cw): drops the
  // decoded entries of addr's word.
  void code_written(const Page& p, uint32_t addr) {
    if (p.dmap[addr >> 2]) [[unlikely]]
      drop_word(addr);
  }
  void drop_word(uint32_t addr);
  [[gnu::always_inline]] bool write32(uint32_t addr, uint32_t v, uint32_t& cyc, bool seq = false) { return write<4>(addr, v, cyc, seq); }
  [[gnu::always_inline]] bool write16(uint32_t addr, uint32_t v, uint32_t& cyc, bool seq = false) { return write<2>(addr, v, cyc, seq); }
  [[gnu::always_inline]] bool write8(uint32_t addr, uint32_t v, uint32_t& cyc, bool seq = false) { return write<1>(addr, v, cyc, seq); }

  // --- decoded code -------------------------------------------------------
  CodePage* code_page(uint32_t addr);  // creates it
  bool enter_code_page(uint32_t pc);
  void invalidate_code(uint32_t addr, uint32_t len);
  void drop_code();
  bool fetch(uint32_t addr, unsigned size, uint32_t& v);  // for decoding, no cycles
  uint32_t marks(uint32_t addr) const;  // kMark* bits of a breakpoint or code hook at addr

  // --- cycles ---------------------------------------------------------------
  // Refill after a PC write: the target's fetch is non-sequential, the next sequential.
  uint32_t refill_cost(uint32_t target, bool thumb) {
    if ((target >> kPageBits) == cur_page)  // the usual short branch
      return thumb ? code_n16 + code_s16 : code_n32 + code_s32;
    const Page& p = page(target);
    return p.cyc[0][thumb ? 1 : 2] + p.cyc[1][thumb ? 1 : 2];
  }
  uint64_t idle(unsigned n = 1) const { return icost * n; }  // internal cycles

  // --- PC and PSRs ------------------------------------------------------
  // Jumps in the current state, charging the instruction's cycles `cyc` and
  // the pipeline refill. Every PC write of an instruction comes here (or to
  // return_from_exception).
  uint64_t branch(uint32_t target, uint32_t cyc) {
    if (observer) [[unlikely]]
      observed_branch(target, false, cyc);
    else
      jump(target, cyc);
    return kLeave;
  }
  // A PC write with S set (MOVS PC, SUBS PC, LDM {..pc}^): the CPSR comes
  // back from the SPSR first, when the mode has one.
  uint64_t return_from_exception(uint32_t target, uint32_t cyc) {
    if (!has_spsr()) return branch(target, cyc);
    write_cpsr(spsr());
    if (observer) [[unlikely]]
      observed_branch(target, true, cyc);
    else
      jump(target, cyc);
    return kLeave;
  }
  // The same, out of line, for the rare PC writes of data processing and
  // loads (keeps their usual path free of the refill's registers).
  uint64_t write_pc(uint32_t target, uint32_t cyc, bool restore_cpsr);  // core.cpp
  // An ARM instruction that goes on to the next one, charging its cycles
  // (a Body's way).
  uint64_t next_arm(uint32_t cyc) {
    s.r[15] += 4;
    return cycles += cyc;
  }

  // --- chains -------------------------------------------------------------
  // The instruction completed at `now` cycles: counts it and goes on with
  // `next`, or ends the chain when the limit is reached (the cycle count
  // written back). `next` is not read before the test: an attention bit
  // raised by a page drop ends the chain before the dropped entry is touched.
  [[gnu::always_inline]] const Decoded* go_on(const Decoded* next, uint64_t now) {
    ++instructions;
    if (limit_reached(now)) [[unlikely]]
      return end_chain(now);
    return next->fn(*this, next, now);
  }
  // now >= limit, with the limit read as an operand of the compare (the
  // compiler will not fold an atomic load into it): one host instruction
  // less on every guest instruction.
  [[gnu::always_inline]] bool limit_reached(uint64_t now) const {
#if defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
    static_assert(sizeof(limit) == 8 && std::atomic<uint64_t>::is_always_lock_free);
    bool reached;
    asm("cmpq %[limit], %[now]" : "=@ccae"(reached) : [limit] "m"(limit), [now] "r"(now));
    return reached;
#else
    return now >= limit.load(std::memory_order_relaxed);
#endif
  }
  const Decoded* end_chain(uint64_t now) {
    cycles = now;
    return nullptr;
  }
  // The instruction at `d` completed at `now`: the next word or halfword.
  [[gnu::always_inline]] const Decoded* chain_arm(const Decoded* d, uint64_t now) {
    s.r[15] += 4;
    return go_on(d + 1, now);
  }
  [[gnu::always_inline]] const Decoded* chain_thumb(const Decoded* d, uint64_t now) {
    s.r[15] += 2;
    return go_on(d + 1, now);
  }
  // A taken branch from `d` to `t` in the same page, the PC set, `now` the
  // count after it.
  [[gnu::always_inline]] const Decoded* near_branch(const Decoded* d, const Decoded* t, uint64_t now) {
    if (t > d || --back_budget) return go_on(t, now);
    ++instructions;
    cycles = now;
    return t;
  }
  // The cycle count in Impl made current, before anything outside the core may look.
  void store_counts(uint64_t now) { cycles = now; }
  // A handler's PC write (data processing, loads): the cycles written
  // back, the jump, the chain ended.
  const Decoded* pc_written(uint32_t target, uint32_t cyc, bool restore_cpsr, uint64_t now);  // core.cpp
  void observed_branch(uint32_t target, bool exception_return, uint32_t cyc);  // core.cpp
  void jump(uint32_t target, uint32_t cyc) {
    if (s.cpsr & kFlagT) {
      target &= ~1u;
      s.r[15] = target + 4;
      cycles += cyc + refill_cost(target, true);
    } else {
      target &= ~3u;
      s.r[15] = target + 8;
      cycles += cyc + refill_cost(target, false);
    }
  }
  // Writes the CPSR from an instruction or an exception: bank, T, interrupts.
  void write_cpsr(uint32_t v) {
    if (!valid_mode(v)) v = (v & ~0x1fu) | s.mode();  // an invalid mode keeps the old one
    s.switch_bank(v);
    if ((s.cpsr ^ v) & kFlagT) state_changed();
    s.cpsr = v;
    f.set(v);
    update_irq();
  }
  void update_irq() {
    bool pending = (s.fiq_line && !(s.cpsr & kFlagF)) || (s.irq_line && !(s.cpsr & kFlagI));
    // Only this thread moves kAttIrq: no locked update when it says so already.
    if (pending == bool(attention.load(std::memory_order_relaxed) & kAttIrq)) return;
    if (pending)
      attend(kAttIrq);
    else
      attention.fetch_and(~kAttIrq, std::memory_order_relaxed);
  }
  // T changed: the run loop leaves its ARM or Thumb inner loop.
  void state_changed() { attend(kAttState); }
  bool has_spsr() const { return bank_of(s.cpsr) != kBankUsr; }
  uint32_t& spsr() { return s.spsr[bank_of(s.cpsr)]; }

  // --- exceptions -------------------------------------------------------
  // Asks the client; false: the run stops with the state untouched.
  bool allow(Exception e, uint32_t pc, uint32_t addr) {
    if (!client || call_client([&] { return client->on_exception(e, pc, addr); })) return true;
    attend(kAttFault);
    return false;
  }
  // Mode, SPSR, LR, vector, cycles; `began`: when the entry started (for
  // the observer), kNow: at this call.
  static constexpr uint64_t kNow = ~0ull;
  void enter(Exception e, uint32_t lr, uint64_t began = kNow);
  // From a handler: the instruction at `pc` traps (SWI, undefined).
  // `cyc`: the instruction's cycles, charged first.
  uint64_t trap(Exception e, uint32_t pc, uint32_t lr, uint32_t cyc) {
    cycles += cyc;
    if (allow(e, pc, 0)) enter(e, lr);
    return kLeave;
  }
  // A data access at `addr` answered nothing. ARM7TDMI: LR = instruction + 8.
  bool data_abort_allowed(uint32_t addr, uint32_t& cyc) {
    settle(cyc);
    return allow(Exception::DataAbort, s.pc(), addr);
  }
  uint64_t data_abort() {
    enter(Exception::DataAbort, s.pc() + 8);
    return kLeave;
  }

  // Recomputes the attention bits from the state (the owner may have edited it).
  void sync() {
    update_irq();
    if (s.halted == bool(attention.load(std::memory_order_relaxed) & kAttHalt)) return;
    if (s.halted)
      attend(kAttHalt);
    else
      attention.fetch_and(~kAttHalt, std::memory_order_relaxed);
  }
  template <bool Flat, bool Thumb>
  void exec();
  template <bool Flat>
  void exec_one();
  template <bool Flat, bool Thumb>
  void run_state(uint64_t target);
  template <bool Flat>
  StopReason run_loop(uint64_t target);
  StopReason step_one();
  bool service(uint64_t target, StopReason& why, bool single);
};

extern const Decoded kArmStub, kThumbStub;

// A Body as a handler: the counts written to Impl first, so the body and
// everything it calls see them as they were before the instruction.
template <Body B>
const Decoded* run_body(Cpu& c, const Decoded* d, uint64_t now) {
  c.store_counts(now);
  const uint64_t r = B(c, *d);
  if (r == kLeave) {
    ++c.instructions;
    return nullptr;
  }
  return c.go_on(d + 1, r);
}
// The same out of line: a fast handler's way to its full one, which keeps
// the fast path free of the full one's stack frame.
template <Body B>
[[gnu::noinline]] const Decoded* run_full(Cpu& c, const Decoded* d, uint64_t now) {
  return run_body<B>(c, d, now);
}

inline void Core::Impl::drop_word(uint32_t addr) {
  CodePage* cp = code[addr >> kPageBits];
  const uint32_t word = (addr >> 2) & (kPageSize / 4 - 1);
  cp->decoded[word] = 0;
  cp->arm[word] = kArmStub;
  cp->thumb[word * 2] = kThumbStub;
  cp->thumb[word * 2 + 1] = kThumbStub;
}

}  // namespace arm7
