#include "loop_analysis.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// The condition flags as pseudo-registers 16..19.
constexpr uint32_t kN = 1u << 16, kZ = 1u << 17, kC = 1u << 18, kV = 1u << 19;
constexpr uint32_t kFlags = kN | kZ | kC | kV;
constexpr uint32_t kCondAlways = 0xe;

uint32_t bit(uint32_t r) { return 1u << r; }

// Register use of one block, in program order.
struct Uses {
  uint32_t written = 0;     // unconditionally written so far
  uint32_t carried_in = 0;  // read before being written in the block
  uint32_t all_writes = 0;  // written anywhere in the block
  void read(uint32_t mask) { carried_in |= mask & ~written; }
  // A conditional write may leave the old value: it reads it.
  void write(uint32_t mask, bool conditional) {
    if (conditional)
      read(mask);
    else
      written |= mask;
    all_writes |= mask;
  }
};

// How a logical operation with S treats the carry: the shifter's carry-out
// replaces it, may replace it (a shift by register amount 0 keeps it), or
// it is kept.
enum class Carry { Written, MaybeWritten, Kept };

// Shifted-register operand 2 (data processing, register-offset loads).
// False if the form is one we do not accept.
bool shifted_register(uint32_t w, bool allow_register_shift, Uses& u, Carry& carry) {
  uint32_t rm = w & 0xf;
  u.read(bit(rm));
  if (w & 0x10) {  // shift by register
    uint32_t rs = (w >> 8) & 0xf;
    if (!allow_register_shift || rs == 15 || rm == 15) return false;
    u.read(bit(rs));
    carry = Carry::MaybeWritten;
    return true;
  }
  uint32_t type = (w >> 5) & 3, amount = (w >> 7) & 0x1f;
  if (type == 3 && amount == 0) u.read(kC);  // RRX shifts the carry in
  carry = (type == 0 && amount == 0) ? Carry::Kept : Carry::Written;
  return true;
}

// Where a pass's instruction sits, for the analysis of a whole loop.
struct Place {
  uint32_t at = 0;      // its address
  bool shadow = false;  // a forward branch of the loop may jump over it
  // The words it loads, when known from the registers at the head;
  // `closed` is cleared by a load that is not.
  std::vector<PassLoad>* loads = nullptr;
  bool closed = true;
  void load(uint32_t rn, bool up, uint32_t imm) {
    if (!loads) return;
    int32_t off = up ? static_cast<int32_t>(imm) : -static_cast<int32_t>(imm);
    if (rn == 15)
      loads->push_back({15, static_cast<int32_t>(at + 8 + static_cast<uint32_t>(off))});
    else
      loads->push_back({static_cast<int>(rn), off});
  }
};

// One non-branch instruction; false if it disqualifies the block.
bool instruction(uint32_t w, Uses& u, Place& place) {
  uint32_t cond = w >> 28;
  if (cond == 0xf) return false;
  if (cond != kCondAlways) u.read(kFlags);
  // A write that may not happen leaves the old value: it reads it.
  bool conditional = cond != kCondAlways || place.shadow;
  uint32_t rn = (w >> 16) & 0xf, rd = (w >> 12) & 0xf;
  bool load = w & (1u << 20), pre = w & (1u << 24), writeback = w & (1u << 21);

  switch ((w >> 25) & 7) {
    case 0:
    case 1: {
      bool imm = w & (1u << 25);
      if (!imm && (w & 0x90) == 0x90) {
        // Multiply and swap (bits 6..5 zero), or a halfword/signed transfer.
        if ((w & 0x60) == 0) return false;
        if (!load || !pre || writeback || rd == 15) return false;
        u.read(bit(rn));
        if (w & (1u << 22)) {
          place.load(rn, w & (1u << 23), ((w >> 4) & 0xf0) | (w & 0xf));
        } else {
          u.read(bit(w & 0xf));  // register offset
          place.closed = false;
        }
        u.write(bit(rd), conditional);
        return true;
      }
      uint32_t op = (w >> 21) & 0xf;
      bool s = w & (1u << 20);
      bool test = op >= 8 && op <= 11;  // TST TEQ CMP CMN
      if (test && !s) return false;     // MRS, MSR, BX and friends
      if (!test && rd == 15) return false;
      // An immediate rotated by 0 leaves the carry as it was.
      Carry carry = ((w >> 8) & 0xf) ? Carry::Written : Carry::Kept;
      if (!imm && !shifted_register(w, true, u, carry)) return false;
      if (op != 13 && op != 15) u.read(bit(rn));  // MOV and MVN have no Rn
      if (op == 5 || op == 6 || op == 7) u.read(kC);  // ADC SBC RSC
      bool logical = op == 0 || op == 1 || op == 8 || op == 9 || op == 12 || op == 13 || op == 14 || op == 15;
      if (s && !logical) u.write(kFlags, conditional);
      if (s && logical) {  // N and Z from the result, V kept, C from the shifter
        u.write(kN | kZ, conditional);
        if (carry != Carry::Kept) u.write(kC, conditional || carry == Carry::MaybeWritten);
      }
      if (!test) u.write(bit(rd), conditional);
      return true;
    }
    case 2:
    case 3: {
      if ((w & (1u << 25)) && (w & 0x10)) return false;  // undefined space
      if (!load || !pre || writeback || rd == 15) return false;
      u.read(bit(rn));
      Carry unused;
      if ((w & (1u << 25)) && !shifted_register(w, false, u, unused)) return false;
      if (w & (1u << 25))
        place.closed = false;  // register offset
      else
        place.load(rn, w & (1u << 23), w & 0xfff);
      u.write(bit(rd), conditional);
      return true;
    }
    case 4: {  // LDM / STM
      uint32_t list = w & 0xffff;
      if (!load || writeback || (w & (1u << 22)) || (list & 0x8000) || list == 0) return false;
      place.closed = false;
      u.read(bit(rn));
      u.write(list, conditional);
      return true;
    }
    default:  // branches inside a block, coprocessor, SWI
      return false;
  }
}

// A store an idle pass may make; false if `w` is not one.
bool store(uint32_t w, Uses& u, std::vector<PassStore>& stores, const Place& place) {
  uint32_t cond = w >> 28;
  if (cond == 0xf) return false;
  bool conditional = cond != kCondAlways;
  bool may_skip = conditional || place.shadow;
  int rn = static_cast<int>((w >> 16) & 0xf), rd = static_cast<int>((w >> 12) & 0xf);
  bool up = w & (1u << 23);
  if ((w & 0x0e100000) == 0x04000000 && (w & (1u << 24)) && !(w & (1u << 21))) {  // STR/STRB #imm
    if (rd == 15 || rn == 15) return false;
    int32_t imm = static_cast<int32_t>(w & 0xfff);
    if (conditional) u.read(kFlags);
    u.read(bit(rn) | bit(rd));
    stores.push_back({rn, up ? imm : -imm});
    return true;
  }
  if ((w & 0x0e5000f0) == 0x004000b0 && (w & (1u << 24)) && !(w & (1u << 21))) {  // STRH #imm
    if (rd == 15 || rn == 15) return false;
    int32_t imm = static_cast<int32_t>(((w >> 4) & 0xf0) | (w & 0xf));
    if (conditional) u.read(kFlags);
    u.read(bit(rn) | bit(rd));
    stores.push_back({rn, up ? imm : -imm});
    return true;
  }
  if ((w & 0x0fb00ff0) == 0x01000090) {  // SWP/SWPB rd, rm, [rn]
    uint32_t rm = w & 0xf;
    if (rd == 15 || rn == 15 || rm == 15) return false;
    if (conditional) u.read(kFlags);
    u.read(bit(rn) | bit(rm));
    u.write(bit(rd), may_skip);
    stores.push_back({rn, 0});
    return true;
  }
  return false;
}

}  // namespace

namespace {
uint32_t branch_target(uint32_t w, uint32_t at) {
  return at + 8 + static_cast<uint32_t>(static_cast<int32_t>(w << 8) >> 6);
}
bool is_branch(uint32_t w) { return (w >> 28) != 0xf && (w & 0x0e000000) == 0x0a000000; }
}  // namespace

LoopInfo analyse_loop(uint32_t head, const uint32_t* w, size_t n) {
  LoopInfo info;
  info.head = head;
  const LoopInfo none = info;  // what a loop that does not qualify gets
  if (n == 0) return info;
  uint32_t end = head + 4 * static_cast<uint32_t>(n);  // just past the closing branch
  uint32_t last = w[n - 1];
  if (!is_branch(last) || (last & (1u << 24)) || branch_target(last, end - 4) != head) return info;
  info.countdown = countdown_block(head, w, n);
  if (info.countdown.kind != Countdown::None) {
    info.kind = LoopInfo::Countdown;
    info.exits.push_back(end);  // its BNE falls through when the count ends
    return info;
  }
  // Instructions a forward branch of the loop jumps over may not run in a
  // pass; a branch back inside it (an inner loop) runs some more than once.
  std::vector<bool> shadow(n, false);
  bool inner = false;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!is_branch(w[i]) || (w[i] & (1u << 24))) continue;
    uint32_t target = branch_target(w[i], head + 4 * static_cast<uint32_t>(i));
    if (target < head || target >= end) continue;  // an exit
    size_t t = (target - head) / 4;
    if (t <= i) inner = true;
    for (size_t k = i + 1; k < t; ++k) shadow[k] = true;
  }
  Uses u;
  auto exit_to = [&](uint32_t a) {
    if (std::find(info.exits.begin(), info.exits.end(), a) == info.exits.end()) info.exits.push_back(a);
  };
  Place place;
  place.loads = &info.loads;
  for (size_t i = 0; i + 1 < n; ++i) {
    uint32_t at = head + 4 * static_cast<uint32_t>(i);
    if (is_branch(w[i])) {
      bool link = w[i] & (1u << 24), conditional = (w[i] >> 28) != kCondAlways;
      uint32_t target = branch_target(w[i], at);
      if (conditional) u.read(kFlags);
      if (link) {
        // A call may be on the loop's path only when it is not always taken;
        // taking it leaves the loop for code nobody analysed.
        if (!conditional) return none;
        u.write(bit(14), true);
        exit_to(target);
      } else if (target < head || target >= end) {
        exit_to(target);
      }
      continue;
    }
    place.at = at;
    place.shadow = shadow[i];
    if (!store(w[i], u, info.stores, place) && !instruction(w[i], u, place)) return none;
  }
  if ((last >> 28) != kCondAlways) {
    u.read(kFlags);
    exit_to(end);
  }
  for (const PassStore& s : info.stores)
    if (u.all_writes & bit(static_cast<uint32_t>(s.base))) return none;
  info.closed = place.closed;
  for (const PassLoad& l : info.loads)
    if (l.base != 15 && (u.all_writes & bit(static_cast<uint32_t>(l.base)))) info.closed = false;
  if (!info.closed) info.loads.clear();
  auto once = [](std::vector<PassStore>& v) {
    std::vector<PassStore> kept;
    for (const PassStore& s : v)
      if (std::find(kept.begin(), kept.end(), s) == kept.end()) kept.push_back(s);
    v = std::move(kept);
  };
  once(info.stores);
  once(info.loads);
  if (!inner) {
    auto cpsr_bits = [](uint32_t m) {  // flags from bits 16..19 to where the CPSR has them
      return (m & 0x7fffu) | (m & kN ? 1u << 31 : 0) | (m & kZ ? 1u << 30 : 0) | (m & kC ? 1u << 29 : 0) |
             (m & kV ? 1u << 28 : 0);
    };
    info.inputs = cpsr_bits(u.carried_in);
    info.outputs = cpsr_bits(u.written) & ~info.inputs;
  }
  info.kind = LoopInfo::Pass;
  return info;
}

bool is_poll_loop_block(uint32_t addr, const uint32_t* words, size_t n) {
  if (n == 0) return false;
  uint32_t last = words[n - 1];
  // B<cond> (not BL) back to the block's first instruction.
  if ((last >> 28) == 0xf || (last & 0x0f000000) != 0x0a000000) return false;
  int32_t offset = static_cast<int32_t>(last << 8) >> 6;
  uint32_t branch_pc = addr + 4 * static_cast<uint32_t>(n - 1);
  if (branch_pc + 8 + static_cast<uint32_t>(offset) != addr) return false;

  Uses u;
  for (size_t i = 0; i + 1 < n; ++i)
  {
    Place place;
    if (!instruction(words[i], u, place)) return false;
  }
  if ((last >> 28) != kCondAlways) u.read(kFlags);
  return (u.carried_in & u.all_writes) == 0;
}

Countdown countdown_block(uint32_t addr, const uint32_t* w, size_t n) {
  Countdown c;
  auto branch_back = [&](uint32_t word, size_t at) {
    // BNE to the block's first instruction.
    if ((word & 0xff000000) != 0x1a000000) return false;
    int32_t offset = static_cast<int32_t>(word << 8) >> 6;
    return addr + 4 * static_cast<uint32_t>(at) + 8 + static_cast<uint32_t>(offset) == addr;
  };
  auto rd = [](uint32_t word) { return static_cast<int>((word >> 12) & 0xf); };
  auto rn = [](uint32_t word) { return static_cast<int>((word >> 16) & 0xf); };
  // SUB(S) rc, rc, #1 (S as asked, or either when s < 0).
  auto sub_one = [&](uint32_t word, int s) {
    uint32_t mask = s < 0 ? 0xffe00fffu : 0xfff00fffu;  // Rn and Rd compared below
    uint32_t want = 0xe2400001u | (s > 0 ? 1u << 20 : 0);
    return (word & mask) == (want & mask) && (word & 0x000f0000) >> 16 == ((word >> 12) & 0xf);
  };
  if (n == 2 && sub_one(w[0], 1) && rd(w[0]) != 15 && branch_back(w[1], 1)) {
    c.kind = Countdown::Register;
    c.counter = rd(w[0]);
    return c;
  }
  if (n != 6 || !branch_back(w[5], 5)) return c;
  // LDR/STR rc, [rb, #+-imm12] without writeback: the three transfers alike.
  auto transfer = [](uint32_t word, bool load) {
    return (word & 0xff700000) == (load ? 0xe5100000u : 0xe5000000u);
  };
  int r = rd(w[0]), b = rn(w[0]);
  uint32_t imm = w[0] & 0x00800fff;
  bool same = [&] {
    for (int i : {0, 2, 3})
      if (rd(w[i]) != r || rn(w[i]) != b || (w[i] & 0x00800fff) != imm) return false;
    return true;
  }();
  if (!transfer(w[0], true) || !sub_one(w[1], -1) || rd(w[1]) != r || !transfer(w[2], false) ||
      !transfer(w[3], true) || !same || w[4] != (0xe3500000u | static_cast<uint32_t>(r) << 16) || r == b ||
      r == 15 || b == 15)
    return c;
  c.kind = Countdown::Memory;
  c.counter = r;
  c.base = b;
  c.offset = (imm & 0x00800000) ? static_cast<int32_t>(imm & 0xfff) : -static_cast<int32_t>(imm & 0xfff);
  return c;
}

}  // namespace sim
