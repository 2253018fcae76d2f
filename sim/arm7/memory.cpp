// The page table (host pointers for RAM and ROM, the bus for the rest), the
// decoded-instruction cache with its invalidation, and the debugging marks
// that live in both (watched pages, breakpoint and hook entries).
#include <algorithm>

#include "impl.h"

namespace arm7 {

const Decoded kArmStub{arm_decode_stub, arm_decode_stub, 0xe0000000u, 0, 0, 0, 0, 0, 0};
const Decoded kThumbStub{thumb_decode_stub, thumb_decode_stub, 0, 0, 0, 0, 0, 0, 0};
const Decoded kPageEnd{page_end, page_end, 0, 0, 0, 0, 0, 0, 0};

// Not an instruction: the chain ends with the counts of the one before.
const Decoded* page_end(Cpu& c, const Decoded*, uint64_t now) { return c.end_chain(now); }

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
  uint8_t* const biased = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p.host) - base);
  p.rd = p.host && !slow ? biased : nullptr;
  bool fast_write = p.host && p.writable && !slow;
  p.wr = fast_write && !code[index] ? biased : nullptr;
  p.cw = fast_write && code[index] ? biased : nullptr;
  if (code[index]) p.dmap = code[index]->dmap(base);
  regs[index] = !p.host && !slow ? r.registers : nullptr;
}

void Core::Impl::drop_pages() {
  for (uint32_t i : filled) pages[i] = Page{}, regs[i] = nullptr;
  filled.clear();
}

void Core::Impl::check_watch(uint32_t addr, unsigned size, bool write) {
  for (const Watch& w : watches) {
    bool kind = write ? (unsigned(w.kind) & unsigned(WatchKind::Write)) : (unsigned(w.kind) & unsigned(WatchKind::Read));
    if (kind && overlaps(addr, size, w.addr, w.len)) {
      if (client) call_client([&] { client->on_watchpoint(addr, size, write, s.pc()); });
      attend(kAttWatch);
      return;
    }
  }
}

namespace {

// Slow-path accesses other than a plain register access: host memory behind
// the access hook or a watch, read-only memory written, and every access
// while the hook is on or the page is watched.
[[gnu::noinline]] uint64_t read_other(Cpu& c, uint32_t addr, unsigned size, bool seq) {
  uint32_t v = 0;
  Page& p = c.page(addr);
  if (c.access_hook && c.client) c.call_client([&] { c.client->on_data_access(addr, size, false, c.s.pc()); });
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
    c.cycles += p.cyc[seq][w];
  } else {
    unsigned cyc = 1;
    uint32_t x = 0;
    if (!c.bus.read(addr, size, seq ? unsigned(kAccessSeq) : 0u, x, cyc)) return 0;
    v = x;
    if (!c.flat) c.cycles += cyc;
  }
  if (p.watched) c.check_watch(addr, size, false);
  return uint64_t(1) << 32 | v;
}

[[gnu::noinline]] bool write_other(Cpu& c, uint32_t addr, unsigned size, bool seq, uint32_t v) {
  Page& p = c.page(addr);
  if (c.access_hook && c.client) c.call_client([&] { c.client->on_data_access(addr, size, true, c.s.pc()); });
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
    c.cycles += p.cyc[seq][w];
  } else {
    unsigned cyc = 1;
    if (!c.bus.write(addr, size, v, kAccessWrite | (seq ? unsigned(kAccessSeq) : 0u), cyc)) return false;
    if (!c.flat) c.cycles += cyc;
  }
  if (c.code[addr >> kPageBits]) c.invalidate_code(addr & ~3u, 4);
  // The bus may have remapped memory; `p` is re-read rather than kept.
  if (c.pages[addr >> kPageBits].watched) c.check_watch(addr, size, true);
  return true;
}

// A register port's read, out of the way of read_slow's loads.
[[gnu::noinline]] uint64_t read_port(Cpu& c, const RegisterPage& rp, uint32_t addr, unsigned size, unsigned cyc) {
  const uint32_t v = rp.port->read(addr, size);
  c.cycles += cyc;
  return uint64_t(1) << 32 | v;
}

// Not a page the board's registers answer on the core's own way: a
// register page (no host memory) with no hook and no watch goes straight to
// the bus, everything else takes read_other.
[[gnu::noinline]] uint64_t read_bus(Cpu& c, uint32_t addr, unsigned size, bool seq) {
  const Page& p = c.pages[addr >> kPageBits];  // read_other fills it if unknown
  if (!p.known || p.host || p.watched || c.access_hook) [[unlikely]] return read_other(c, addr, size, seq);
  unsigned cyc = 1;
  uint32_t v = 0;
  if (!c.bus.read(addr & ~(size - 1), size, unsigned(seq) << 1, v, cyc)) return 0;
  if (!c.flat) c.cycles += cyc;
  return uint64_t(1) << 32 | v;
}

// As read_bus. A page without host memory never holds decoded code (only
// host pages keep decoded entries), and a write can only drop pages, never
// watch one: what write_other does after the bus call has nothing to do here.
[[gnu::noinline]] bool write_bus(Cpu& c, uint32_t addr, unsigned size, bool seq, uint32_t v) {
  const Page& p = c.pages[addr >> kPageBits];  // write_other fills it if unknown
  if (!p.known || p.host || p.watched || c.access_hook) [[unlikely]] return write_other(c, addr, size, seq, v);
  unsigned cyc = 1;
  if (!c.bus.write(addr & ~(size - 1), size, v, kAccessWrite | unsigned(seq) << 1, cyc)) return false;
  if (!c.flat) c.cycles += cyc;
  return true;
}

}  // namespace

// The slow path's common case: registers; read_bus takes the rest.
static_assert(kAccessSeq == 2, "seq << 1 is the sequential flag");
uint64_t Core::Impl::read_slow(uint32_t addr, unsigned size, bool seq) {
  const uint32_t index = addr >> kPageBits;
  // Registers the board lets the core reach (refill_range drops them from
  // a newly watched page): a value the board keeps in plain storage, or its
  // port. The cycles (0 in flat cost mode) are taken before the call: the
  // access may drop the page table (a wait-state register written).
  if (const RegisterPage* rp = regs[index]) [[likely]] {
    const unsigned cyc = pages[index].cyc[seq][size >> 1];
    const uint32_t* d = rp->direct[(addr & (kPageSize - 1)) >> 2];
    if (d && cycles < *rp->quiet) [[likely]] {
      cycles += cyc;
      if (size == 4) [[likely]] return uint64_t(1) << 32 | *d;  // the word: no lanes to pick
      // The lanes of the aligned halfword or byte.
      return uint64_t(1) << 32 | ((*d >> ((addr & (4 - size)) * 8)) & (size == 2 ? 0xffffu : 0xffu));
    }
    return read_port(*this, *rp, addr & ~(size - 1), size, cyc);
  }
  return read_bus(*this, addr, size, seq);
}

// As read_slow. A direct write's cycles are charged after it, as a port's:
// the lines it moves rise at the access's own time.
bool Core::Impl::write_slow(uint32_t addr, unsigned size, bool seq, uint32_t v) {
  const uint32_t index = addr >> kPageBits;
  if (const RegisterPage* rp = regs[index]) [[likely]] {
    addr &= ~(size - 1);
    const unsigned cyc = pages[index].cyc[seq][size >> 1];
    if (const RegisterWrite& w = rp->writes[(addr & (kPageSize - 1)) >> 2]; w.fn && cycles < *rp->quiet) {
      if (w.changed) **w.changed = true;
      w.fn(w.dev, addr, size, v);
    } else {
      rp->port->write(addr, size, v);
    }
    cycles += cyc;
    return true;
  }
  return write_bus(*this, addr, size, seq, v);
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
  cp->arm[kPageSize / 4] = kPageEnd;
  cp->thumb[kPageSize / 2] = kPageEnd;
  std::fill(std::begin(cp->decoded), std::end(cp->decoded), uint8_t(0));
  code[index] = cp;
  code_pages.push_back(index);
  Page& p = pages[index];
  p.dmap = cp->dmap(index << kPageBits);
  if (p.wr) p.cw = p.wr;  // writes to a page with code drop its entries
  p.wr = nullptr;
  return cp;
}

bool Core::Impl::enter_code_page(uint32_t pc) {
  cur_page = pc >> kPageBits;
  CodePage* cp = code[cur_page];
  cur_code = cp ? cp : code_page(pc);  // the usual case without the call
  const Page& p = page(pc);
  code_s32 = p.cyc[1][2];
  code_n32 = p.cyc[0][2];
  code_s16 = p.cyc[1][1];
  code_n16 = p.cyc[0][1];
  code_b32 = 2 * code_s32 + code_n32;
  code_b16 = 2 * code_s16 + code_n16;
  code_l32 = code_s32 + icost;
  code_l16 = code_s16 + icost;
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
      cp->decoded[off >> 2] = 0;
    }
  }
}

void Core::Impl::drop_code() {
  for (uint32_t i : code_pages) {
    delete code[i];
    code[i] = nullptr;
    if (pages[i].cw) pages[i].wr = pages[i].cw;
    pages[i].cw = nullptr;
    pages[i].dmap = nullptr;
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
  if (std::binary_search(tripwires.begin(), tripwires.end(), addr)) m |= kMarkTrip;
  return m;
}

// --- decoding on first execution ---------------------------------------------

namespace {

// A breakpoint stops before the instruction; a tripwire stores its value,
// a code hook reports it, and both let it run. `marks` says which the
// address has (kMark*).
bool marker_stops(Cpu& c, uint32_t pc, uint32_t marks) {
  if ((marks & kMarkBreak) && !c.ignore_break) {
    c.attend(kAttBreak);  // not counted: it did not execute
    return true;
  }
  if ((marks & kMarkTrip) && c.trip_word) *c.trip_word = c.trip_value;
  if ((marks & kMarkHook) && c.client) c.call_client([&] { c.client->on_code_hook(pc); });
  return false;
}

Decoded thumb_entry(uint32_t instr) {
  Decoded d{};
  d.fn = d.real = thumb_handler(instr);
  d.instr = instr;
  return d;
}

// A marked entry is the instruction's own, decoded, with the marker in
// front and its kMark* bits in `marks`.
Decoded marked(Decoded d, Handler marker, uint32_t marks) {
  d.fn = marker;
  d.marks = marks;
  return d;
}

// `d`: the marked entry. The marker tests the condition after the marks, as
// the loop would have. The hook sees the counts before the instruction and
// may change them (fast-forward skips time) or the PC (set_reg raises an
// attention bit: the chain ends after this instruction, as before).
const Decoded* marked_arm(Cpu& c, uint32_t pc, const Decoded* d, uint64_t now) {
  c.store_counts(now);
  if (marker_stops(c, pc, d->marks)) return nullptr;
  const uint32_t cond = d->instr >> 28;
  if (cond < 14 && !cond_pass(cond, c.psr())) return c.chain_arm(d, c.cycles + c.code_s32);
  return d->real(c, d, c.cycles);
}

const Decoded* marked_thumb(Cpu& c, uint32_t pc, const Decoded* d, uint64_t now) {
  c.store_counts(now);
  if (marker_stops(c, pc, d->marks)) return nullptr;
  return d->real(c, d, c.cycles);
}

// Where a new entry lives: in its page, or, for code the page table gives
// no host memory for (not cached), in a scratch pair whose second entry
// ends the chain.
Decoded* entry_home(Cpu& c, uint32_t pc, bool thumb, Decoded (&scratch)[2]) {
  if (!c.page(pc).host) {
    scratch[1] = kPageEnd;
    return scratch;
  }
  c.cur_code->mark_decoded(pc);
  return thumb ? &c.cur_code->thumb[(pc >> 1) & (kPageSize / 2 - 1)] : &c.cur_code->arm[(pc >> 2) & (kPageSize / 4 - 1)];
}

}  // namespace

const Decoded* arm_decode_stub(Cpu& c, const Decoded*, uint64_t now) {
  uint32_t pc = c.s.r[15] - 8;
  uint32_t instr;
  c.store_counts(now);
  if (!c.fetch(pc, 4, instr)) {
    c.trap(Exception::PrefetchAbort, pc, pc + 4, 0);
    ++c.instructions;
    return nullptr;
  }
  const uint32_t marks = c.marks(pc);
  Decoded scratch[2];
  Decoded* e = entry_home(c, pc, false, scratch);
  *e = marks ? marked(arm_entry(instr, pc), marker_arm, marks) : arm_entry(instr, pc);
  if (e == scratch && ((instr >> 25) & 7) == 5) e->sh = 0;  // no page of entries to branch within
  return e->fn(c, e, now);
}

const Decoded* thumb_decode_stub(Cpu& c, const Decoded*, uint64_t now) {
  uint32_t pc = c.s.r[15] - 4;
  uint32_t instr;
  c.store_counts(now);
  if (!c.fetch(pc, 2, instr)) {
    c.trap(Exception::PrefetchAbort, pc, pc + 4, 0);
    ++c.instructions;
    return nullptr;
  }
  const uint32_t marks = c.marks(pc);
  Decoded scratch[2];
  Decoded* e = entry_home(c, pc, true, scratch);
  *e = marks ? marked(thumb_entry(instr), marker_thumb, marks) : thumb_entry(instr);
  return e->fn(c, e, now);
}

const Decoded* marker_arm(Cpu& c, const Decoded* d, uint64_t now) {
  return marked_arm(c, c.s.r[15] - 8, d, now);
}

const Decoded* marker_thumb(Cpu& c, const Decoded* d, uint64_t now) {
  return marked_thumb(c, c.s.r[15] - 4, d, now);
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
void Core::set_tripwire_word(uint32_t* word, uint32_t value) {
  impl_->trip_word = word;
  impl_->trip_value = value;
}
void Core::add_tripwire(uint32_t addr) {
  sorted_insert(impl_->tripwires, addr);
  impl_->invalidate_code(addr, 2);
}
void Core::remove_tripwire(uint32_t addr) {
  sorted_erase(impl_->tripwires, addr);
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
    c.regs[a >> kPageBits] = nullptr;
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
