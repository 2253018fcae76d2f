// The page table (host pointers for RAM and ROM, the bus for the rest), the
// decoded-instruction cache with its invalidation, and the debugging marks
// that live in both (watched pages, breakpoint and hook entries).
#include <algorithm>

#include "impl.h"

namespace arm7 {

const Decoded kArmStub{arm_decode_stub, 0xe0000000u, 0};
const Decoded kThumbStub{thumb_decode_stub, 0, 0};

namespace {

bool overlaps(uint32_t a, uint32_t alen, uint32_t b, uint32_t blen) {
  return uint64_t(a) < uint64_t(b) + blen && uint64_t(b) < uint64_t(a) + alen;
}

}  // namespace

void Core::Impl::fill_page(uint32_t addr) {
  uint32_t index = addr >> kPageBits, base = index << kPageBits;
  Page& p = pages[index];
  Region r = bus.region(base);
  p = Page{};
  p.known = 1;
  filled.push_back(index);
  if (r.host && base >= r.base && uint64_t(base) + kPageSize <= uint64_t(r.base) + r.size) {
    p.host = r.host + (base - r.base);
    p.writable = r.writable;
  }
  for (int seq = 0; seq < 2; ++seq)
    for (int w = 0; w < 3; ++w) p.cyc[seq][w] = flat ? 0 : r.cycles[seq][w];
  for (const Watch& w : watches)
    if (overlaps(w.addr, w.len, base, kPageSize)) p.watched = 1;
  bool slow = access_hook || p.watched;
  p.rd = p.host && !slow ? p.host : nullptr;
  bool fast_write = p.host && p.writable && !slow;
  p.wr = fast_write && !code[index] ? p.host : nullptr;
  p.cw = fast_write && code[index] ? p.host : nullptr;
}

void Core::Impl::drop_pages() {
  for (uint32_t i : filled) pages[i] = Page{};
  filled.clear();
}

void Core::Impl::check_watch(uint32_t addr, unsigned size, bool write) {
  for (const Watch& w : watches) {
    bool kind = write ? (unsigned(w.kind) & unsigned(WatchKind::Write)) : (unsigned(w.kind) & unsigned(WatchKind::Read));
    if (kind && overlaps(addr, size, w.addr, w.len)) {
      if (client) client->on_watchpoint(addr, size, write, s.pc());
      attend(kAttWatch);
      return;
    }
  }
}

uint64_t Core::Impl::read_slow(uint32_t addr, unsigned size, bool seq) {
  uint32_t v = 0;
  Page& p = page(addr);
  if (access_hook && client) client->on_data_access(addr, size, false, s.pc());
  addr &= ~(size - 1);
  unsigned w = size == 4 ? 2 : size == 2 ? 1 : 0;
  if (p.host) {
    uint8_t* h = p.host + (addr & (kPageSize - 1));
    if (size == 4) {
      std::memcpy(&v, h, 4);
    } else if (size == 2) {
      uint16_t x;
      std::memcpy(&x, h, 2);
      v = x;
    } else {
      v = *h;
    }
    cycles += p.cyc[seq][w];
  } else {
    unsigned cyc = 1;
    uint32_t x = 0;
    if (!bus.read(addr, size, seq ? unsigned(kAccessSeq) : 0u, x, cyc)) return 0;
    v = x;
    if (!flat) cycles += cyc;
  }
  if (p.watched) check_watch(addr, size, false);
  return uint64_t(1) << 32 | v;
}

bool Core::Impl::write_slow(uint32_t addr, unsigned size, bool seq, uint32_t v) {
  Page& p = page(addr);
  if (access_hook && client) client->on_data_access(addr, size, true, s.pc());
  addr &= ~(size - 1);
  unsigned w = size == 4 ? 2 : size == 2 ? 1 : 0;
  if (p.host && p.writable) {
    uint8_t* h = p.host + (addr & (kPageSize - 1));
    if (size == 4) {
      std::memcpy(h, &v, 4);
    } else if (size == 2) {
      uint16_t x = uint16_t(v);
      std::memcpy(h, &x, 2);
    } else {
      *h = uint8_t(v);
    }
    cycles += p.cyc[seq][w];
  } else {
    unsigned cyc = 1;
    if (!bus.write(addr, size, v, kAccessWrite | (seq ? unsigned(kAccessSeq) : 0u), cyc)) return false;
    if (!flat) cycles += cyc;
  }
  if (code[addr >> kPageBits]) invalidate_code(addr & ~3u, 4);
  // The bus may have remapped memory; `p` is re-read rather than kept.
  if (pages[addr >> kPageBits].watched) check_watch(addr, size, true);
  return true;
}

bool Core::Impl::fetch(uint32_t addr, unsigned size, uint32_t& v) {
  Page& p = page(addr);
  if (p.host) {
    uint8_t* h = p.host + (addr & (kPageSize - size));
    if (size == 4) {
      std::memcpy(&v, h, 4);
    } else {
      uint16_t x;
      std::memcpy(&x, h, 2);
      v = x;
    }
    return true;
  }
  unsigned cyc = 1;
  return bus.read(addr & ~(size - 1), size, kAccessFetch, v, cyc);
}

CodePage* Core::Impl::code_page(uint32_t addr) {
  uint32_t index = addr >> kPageBits;
  if (CodePage* cp = code[index]) return cp;
  auto* cp = new CodePage;
  std::fill(std::begin(cp->arm), std::end(cp->arm), kArmStub);
  std::fill(std::begin(cp->thumb), std::end(cp->thumb), kThumbStub);
  code[index] = cp;
  code_pages.push_back(index);
  Page& p = pages[index];
  if (p.wr) p.cw = p.wr;  // writes to a page with code drop its entries
  p.wr = nullptr;
  return cp;
}

bool Core::Impl::enter_code_page(uint32_t pc) {
  cur_page = pc >> kPageBits;
  cur_code = code_page(pc);
  const Page& p = page(pc);
  code_s32 = p.cyc[1][2];
  code_n32 = p.cyc[0][2];
  code_s16 = p.cyc[1][1];
  code_n16 = p.cyc[0][1];
  flat_cost = pc < 0x0c000000u ? flat_rom : pc < 0x10000000u ? flat_sdram : flat_sram;
  return true;
}

void Core::Impl::invalidate_code(uint32_t addr, uint32_t len) {
  if (!len) return;
  uint64_t end = uint64_t(addr) + len;
  for (uint64_t a = addr & ~3u; a < end;) {
    uint32_t index = uint32_t(a >> kPageBits);
    uint64_t page_end = uint64_t(index + 1) << kPageBits;
    CodePage* cp = code[index];
    if (!cp) {
      a = page_end;
      continue;
    }
    for (; a < end && a < page_end; a += 4) {
      uint32_t off = uint32_t(a) & (kPageSize - 1);
      cp->arm[off >> 2] = kArmStub;
      cp->thumb[off >> 1] = kThumbStub;
      cp->thumb[(off >> 1) + 1] = kThumbStub;
    }
  }
}

void Core::Impl::drop_code() {
  for (uint32_t i : code_pages) {
    delete code[i];
    code[i] = nullptr;
    if (pages[i].cw) pages[i].wr = pages[i].cw;
    pages[i].cw = nullptr;
  }
  code_pages.clear();
  cur_page = ~0u;
  cur_code = nullptr;
  attend(kAttState);  // a run loop holding an entry of a dropped page leaves it
}

uint32_t Core::Impl::marks(uint32_t addr) const {
  uint32_t m = 0;
  if (std::binary_search(breakpoints.begin(), breakpoints.end(), addr)) m |= kMarkBreak;
  if (std::binary_search(code_hooks.begin(), code_hooks.end(), addr)) m |= kMarkHook;
  return m;
}

// --- decoding on first execution ---------------------------------------------

namespace {

// A breakpoint stops before the instruction; a code hook reports it and lets
// it run. `marks` says which of the two the address has (kMark*).
bool marker_stops(Cpu& c, uint32_t pc, uint32_t marks) {
  if ((marks & kMarkBreak) && !c.ignore_break) {
    c.attend(kAttBreak);
    --c.instructions;  // the loop counts it; it did not execute
    if (c.flat) c.cycles -= c.flat_cost;
    return true;
  }
  if ((marks & kMarkHook) && c.client) c.client->on_code_hook(pc);
  return false;
}

void marked_arm(Cpu& c, uint32_t pc, uint32_t instr, uint32_t marks) {
  if (marker_stops(c, pc, marks)) return;
  if (instr < 0xe0000000u && !cond_pass(instr >> 28, c.s.cpsr)) {
    c.s.r[15] += 4;
    c.cycles += c.code_s32;
    return;
  }
  arm_handler(instr)(c, instr);
}

void marked_thumb(Cpu& c, uint32_t pc, uint32_t instr, uint32_t marks) {
  if (marker_stops(c, pc, marks)) return;
  thumb_handler(instr)(c, instr);
}

}  // namespace

void arm_decode_stub(Cpu& c, uint32_t) {
  uint32_t pc = c.s.r[15] - 8;
  uint32_t instr;
  if (!c.fetch(pc, 4, instr)) {
    c.trap(Exception::PrefetchAbort, pc, pc + 4, 0);
    return;
  }
  uint32_t marks = c.marks(pc);
  Handler real = arm_handler(instr);
  // A marked entry's word is an always-condition: the loop calls it and the
  // marker tests the real condition after the marks.
  if (c.page(pc).host)
    c.cur_code->arm[(pc >> 2) & (kPageSize / 4 - 1)] =
        marks ? Decoded{marker_arm, 0xe0000000u | marks, instr} : Decoded{real, instr, 0};
  if (marks) return marked_arm(c, pc, instr, marks);
  if (instr < 0xe0000000u && !cond_pass(instr >> 28, c.s.cpsr)) {
    c.s.r[15] += 4;
    c.cycles += c.code_s32;
    return;
  }
  real(c, instr);
}

void thumb_decode_stub(Cpu& c, uint32_t) {
  uint32_t pc = c.s.r[15] - 4;
  uint32_t instr;
  if (!c.fetch(pc, 2, instr)) {
    c.trap(Exception::PrefetchAbort, pc, pc + 4, 0);
    return;
  }
  uint32_t marks = c.marks(pc);
  Handler real = thumb_handler(instr);
  if (c.page(pc).host)
    c.cur_code->thumb[(pc >> 1) & (kPageSize / 2 - 1)] = marks ? Decoded{marker_thumb, marks, instr} : Decoded{real, instr, 0};
  if (marks) return marked_thumb(c, pc, instr, marks);
  real(c, instr);
}

// Marked entries keep their instruction: no fetch, no decode on the way.
void marker_arm(Cpu& c, uint32_t marks) {
  uint32_t pc = c.s.r[15] - 8;
  marked_arm(c, pc, c.cur_code->arm[(pc >> 2) & (kPageSize / 4 - 1)].raw, marks & kMarkMask);
}

void marker_thumb(Cpu& c, uint32_t marks) {
  uint32_t pc = c.s.r[15] - 4;
  marked_thumb(c, pc, c.cur_code->thumb[(pc >> 1) & (kPageSize / 2 - 1)].raw, marks & kMarkMask);
}

// --- Core's memory and debugging interface -------------------------------------

void Core::invalidate(uint32_t addr, uint32_t len) { impl_->invalidate_code(addr, len); }

void Core::invalidate_regions() {
  impl_->drop_code();
  impl_->drop_pages();
}

bool Core::peek(uint32_t addr, unsigned size, uint32_t& value) {
  auto& c = *impl_;
  addr &= ~(size - 1);
  Page& p = c.page(addr);
  if (p.host) {
    uint8_t* h = p.host + (addr & (kPageSize - 1));
    value = 0;
    std::memcpy(&value, h, size);
    return true;
  }
  unsigned cyc = 1;
  return c.bus.read(addr, size, kAccessData, value, cyc);
}

bool Core::poke(uint32_t addr, unsigned size, uint32_t value) {
  auto& c = *impl_;
  addr &= ~(size - 1);
  Page& p = c.page(addr);
  bool ok = true;
  if (p.host && p.writable) {
    std::memcpy(p.host + (addr & (kPageSize - 1)), &value, size);
  } else {
    unsigned cyc = 1;
    ok = c.bus.write(addr, size, value, kAccessWrite, cyc);
  }
  c.invalidate_code(addr, size);
  return ok;
}

namespace {
void sorted_insert(std::vector<uint32_t>& v, uint32_t a) {
  auto it = std::lower_bound(v.begin(), v.end(), a);
  if (it == v.end() || *it != a) v.insert(it, a);
}
void sorted_erase(std::vector<uint32_t>& v, uint32_t a) {
  auto it = std::lower_bound(v.begin(), v.end(), a);
  if (it != v.end() && *it == a) v.erase(it);
}
}  // namespace

void Core::add_breakpoint(uint32_t addr) {
  sorted_insert(impl_->breakpoints, addr);
  impl_->invalidate_code(addr, 2);
}
void Core::remove_breakpoint(uint32_t addr) {
  sorted_erase(impl_->breakpoints, addr);
  impl_->invalidate_code(addr, 2);
}
void Core::add_code_hook(uint32_t addr) {
  sorted_insert(impl_->code_hooks, addr);
  impl_->invalidate_code(addr, 2);
}
void Core::remove_code_hook(uint32_t addr) {
  sorted_erase(impl_->code_hooks, addr);
  impl_->invalidate_code(addr, 2);
}

// Watched pages lose their fast paths: refilled on the next access.
static void refill_range(Cpu& c, uint32_t addr, uint32_t len) {
  if (!len) return;
  uint64_t end = uint64_t(addr) + len;
  for (uint64_t a = addr & ~(kPageSize - 1); a < end; a += kPageSize) {
    Page& p = c.pages[a >> kPageBits];
    p.known = 0;
    p.rd = p.wr = p.cw = nullptr;
  }
}

void Core::add_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) {
  impl_->watches.push_back({addr, len, kind});
  refill_range(*impl_, addr, len);
}
void Core::remove_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) {
  auto& w = impl_->watches;
  for (auto it = w.begin(); it != w.end(); ++it) {
    if (it->addr == addr && it->len == len && it->kind == kind) {
      w.erase(it);
      break;
    }
  }
  refill_range(*impl_, addr, len);
}
void Core::set_access_hook(bool on) {
  if (impl_->access_hook == on) return;
  impl_->access_hook = on;
  impl_->drop_pages();
}

void Core::set_flat_costs(unsigned rom, unsigned sdram, unsigned sram) {
  auto& c = *impl_;
  c.flat = rom || sdram || sram;
  c.flat_rom = rom, c.flat_sdram = sdram, c.flat_sram = sram;
  c.icost = c.flat ? 0 : 1;
  invalidate_regions();
}

}  // namespace arm7
