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
// An instruction handler: the decoded class with its flags baked in as
// template parameters; the registers come from the instruction word.
using Handler = void (*)(Cpu&, uint32_t instr);

struct Decoded {
  Handler fn;
  uint32_t instr;
  uint32_t raw;  // a marker's instruction (breakpoint, code hook)
};

constexpr uint32_t kPageBits = 12, kPageSize = 1u << kPageBits, kPageCount = 1u << (32 - kPageBits);

// One 4 KB page of the address space, filled lazily from Bus::region.
struct Page {
  uint8_t* rd;  // host pointer to the page's first byte for fast reads, or nullptr
  uint8_t* wr;  // the same for fast writes: nullptr for read-only, code, watched pages
  uint8_t* cw;  // a writable page holding decoded code: writes drop entries
  uint8_t* host;  // the page's memory whatever the fast paths say
  uint8_t known;
  uint8_t writable;
  uint8_t watched;
  uint8_t cyc[2][3];  // Region::cycles, 0 in flat cost mode
};

// Decoded instructions of one page, by ARM word and by Thumb halfword.
struct CodePage {
  Decoded arm[kPageSize / 4];
  Decoded thumb[kPageSize / 2];
};

// Attention bits: one test per instruction in the run loop.
enum : uint32_t { kAttStop = 1, kAttIrq = 2, kAttHalt = 4, kAttWatch = 8, kAttFault = 16, kAttBreak = 32, kAttState = 64 };

void arm_decode_stub(Cpu& c, uint32_t);
void thumb_decode_stub(Cpu& c, uint32_t);
Handler arm_handler(uint32_t instr);
Handler thumb_handler(uint32_t instr);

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
// Marked entries (breakpoints, code hooks) call these with their marks as
// the handler's word; the instruction itself is in Decoded::raw.
enum : uint32_t { kMarkBreak = 1, kMarkHook = 2, kMarkMask = 3 };
void marker_arm(Cpu& c, uint32_t marks);
void marker_thumb(Cpu& c, uint32_t marks);

inline uint32_t ror32(uint32_t v, unsigned n) { return n & 31 ? (v >> (n & 31)) | (v << (32 - (n & 31))) : v; }

struct Core::Impl {
  Impl(Bus& b, Client* cl);
  ~Impl();

  State s;
  Bus& bus;
  Client* client;
  uint64_t cycles = 0, instructions = 0;
  std::atomic<uint32_t> attention{0};
  // The inner loop runs while cycles < limit: the run's target, or 0 as soon
  // as an attention bit is raised (one test per instruction for both).
  std::atomic<uint64_t> limit{0};
  void attend(uint32_t bits) {
    attention.fetch_or(bits, std::memory_order_relaxed);
    limit.store(0, std::memory_order_relaxed);
  }

  // Current code page of the run loop and its fetch costs.
  uint32_t cur_page = ~0u;
  CodePage* cur_code = nullptr;
  uint32_t code_s32 = 1, code_n32 = 1, code_s16 = 1, code_n16 = 1;
  uint32_t flat_cost = 0;  // per instruction, flat cost mode only
  uint32_t icost = 1;      // an internal cycle; 0 in flat cost mode

  Page* pages;        // kPageCount, lazily filled
  std::vector<uint32_t> filled;      // pages filled since the last drop_pages
  CodePage** code;    // kPageCount, nullptr until code runs there
  std::vector<uint32_t> code_pages;  // pages with a CodePage, for invalidate_regions
  bool flat = false;
  unsigned flat_rom = 0, flat_sdram = 0, flat_sram = 0;

  bool access_hook = false;
  Observer* observer = nullptr;  // a profiler or tracer; nullptr: none
  struct Watch { uint32_t addr, len; WatchKind kind; };
  std::vector<Watch> watches;
  std::vector<uint32_t> breakpoints, code_hooks;  // sorted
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
  void misaligned(uint32_t addr, unsigned size, bool write) {
    if (client) client->on_misaligned(addr, size, write, s.pc());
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
      const uint8_t* h = p.rd + (addr & (kPageSize - Size));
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
    const uint32_t off = addr & (kPageSize - Size);
    if (p.wr) [[likely]] {
      store<Size>(p.wr + off, v);
      cyc += p.cyc[seq][w];
      return true;
    }
    if (p.cw) {
      store<Size>(p.cw + off, v);
      cyc += p.cyc[seq][w];
      code_written(addr);
      return true;
    }
    settle(cyc);
    return write_slow(addr, Size, seq, Size == 4 ? v : v & ((1u << (8 * Size)) - 1));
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
  void code_written(uint32_t addr);  // drops the decoded entries of addr's word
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
  uint32_t idle(unsigned n = 1) const { return icost * n; }  // internal cycles

  // --- PC and PSRs ------------------------------------------------------
  // Jumps in the current state, charging the instruction's cycles `cyc` and
  // the pipeline refill. Every PC write of an instruction comes here (or to
  // return_from_exception).
  void branch(uint32_t target, uint32_t cyc) {
    if (observer) [[unlikely]] return observed_branch(target, false, cyc);
    jump(target, cyc);
  }
  // A PC write with S set (MOVS PC, SUBS PC, LDM {..pc}^): the CPSR comes
  // back from the SPSR first, when the mode has one.
  void return_from_exception(uint32_t target, uint32_t cyc) {
    if (!has_spsr()) return branch(target, cyc);
    write_cpsr(spsr());
    if (observer) [[unlikely]] return observed_branch(target, true, cyc);
    jump(target, cyc);
  }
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
    update_irq();
  }
  void update_irq() {
    bool pending = (s.fiq_line && !(s.cpsr & kFlagF)) || (s.irq_line && !(s.cpsr & kFlagI));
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
    if (!client || client->on_exception(e, pc, addr)) return true;
    attend(kAttFault);
    return false;
  }
  // Mode, SPSR, LR, vector, cycles; `began`: when the entry started (for
  // the observer), kNow: at this call.
  static constexpr uint64_t kNow = ~0ull;
  void enter(Exception e, uint32_t lr, uint64_t began = kNow);
  // From a handler: the instruction at `pc` traps (SWI, undefined).
  // `cyc`: the instruction's cycles, charged first.
  void trap(Exception e, uint32_t pc, uint32_t lr, uint32_t cyc) {
    cycles += cyc;
    if (allow(e, pc, 0)) enter(e, lr);
  }
  // A data access at `addr` answered nothing. ARM7TDMI: LR = instruction + 8.
  bool data_abort_allowed(uint32_t addr, uint32_t& cyc) {
    settle(cyc);
    return allow(Exception::DataAbort, s.pc(), addr);
  }
  void data_abort() { enter(Exception::DataAbort, s.pc() + 8); }

  // Recomputes the attention bits from the state (the owner may have edited it).
  void sync() {
    update_irq();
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
  void run_state();
  template <bool Flat>
  StopReason run_loop(uint64_t target);
  StopReason step_one();
  bool service(uint64_t target, StopReason& why, bool single);
};

extern const Decoded kArmStub, kThumbStub;

inline void Core::Impl::code_written(uint32_t addr) {
  CodePage* cp = code[addr >> kPageBits];
  uint32_t off = addr & (kPageSize - 4);
  cp->arm[off >> 2] = kArmStub;
  cp->thumb[off >> 1] = kThumbStub;
  cp->thumb[(off >> 1) + 1] = kThumbStub;
}

}  // namespace arm7
