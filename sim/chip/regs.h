// Register declarations for the models: each register is declared once, by
// its offset, its value after reset and which bits a write stores and a read
// gives, and the bit fields inside it are named; the models decode through
// these instead of bare shifts and masks, and the tests check every model
// against its own declarations.
//
// Everything here is constexpr or inline: `case kUcon.offset:` and
// `ucon::TxMode::get(v)` compile to the same code as the literals they
// replace.
//
// Identifiers are the datasheet names in the k-prefixed form (kIntmsk for
// INTMSK), so that a test may include the firmware's register macros too.
#pragma once
#include <cstdint>
#include <span>

#include "core/mmio.h"

namespace sim {

// `Width` bits of a register from bit `Shift` upwards.
template <unsigned Shift, unsigned Width = 1>
struct Field {
  static_assert(Width >= 1 && Shift + Width <= 32, "the field must lie inside a 32-bit register");
  static constexpr unsigned shift = Shift, width = Width;
  static constexpr uint32_t max = Width == 32 ? ~0u : (1u << Width) - 1;
  static constexpr uint32_t mask = max << Shift;

  // The field's value in register value `reg`.
  static constexpr uint32_t get(uint32_t reg) { return (reg >> Shift) & max; }
  // `reg` with the field set to `v` (cut to the field's width).
  static constexpr uint32_t set(uint32_t reg, uint32_t v) { return (reg & ~mask) | of(v); }
  // `v` placed at the field's position, the rest 0.
  static constexpr uint32_t of(uint32_t v) { return (v & max) << Shift; }
  // For one-bit fields and flags: whether any bit of the field is set.
  static constexpr bool in(uint32_t reg) { return (reg & mask) != 0; }
};

struct Reg {
  const char* name;     // as the datasheet spells it
  uint32_t offset;      // from the block's base
  uint32_t reset;       // what a read gives after reset (bits of read_mask)
  uint32_t write_mask;  // bits a write stores; the others keep their value
  uint32_t read_mask;   // bits a read gives; the others read 0
  // Bits of read_mask that follow the block's state rather than the reset
  // value or the last write: status flags, counts, pin levels.
  uint32_t live_mask = 0;

  constexpr bool at(uint32_t off) const { return (off & ~3u) == offset; }
  // The register's bits after a CPU write of `size` bytes at `off` (inside
  // this register) to a register that held `old`: the written lanes'
  // writable bits take the new value, every other bit keeps its own.
  uint32_t written(uint32_t old, uint32_t off, uint32_t value, unsigned size) const {
    return (old & ~write_mask) | (merge_write(old, off, value, size) & write_mask);
  }
};

// The declaration of the register at `off` in `regs`, nullptr if none. A
// table of consecutive words from offset 0 finds it at once. A table holds
// copies of the named declarations: compare what it returns by offset
// (Reg::at), not by address.
constexpr const Reg* find_reg(std::span<const Reg> regs, uint32_t off) {
  const uint32_t word = off & ~3u;
  if (word / 4 < regs.size() && regs[word / 4].offset == word) return &regs[word / 4];
  for (const Reg& r : regs)
    if (r.at(off)) return &r;
  return nullptr;
}

// Its name, or `fallback` for an offset that holds no register.
constexpr const char* reg_name(std::span<const Reg> regs, uint32_t off, const char* fallback = "an unknown offset") {
  const Reg* r = find_reg(regs, off);
  return r ? r->name : fallback;
}

// A table is consistent when every register is word-aligned and appears
// once, and its reset value, write mask and live bits lie inside what a read
// gives (a bit that a write acts on but that does not read back, a command
// or a FIFO's data, belongs to neither mask). Checked at compile time by
// each table's header.
constexpr bool consistent(std::span<const Reg> regs) {
  for (size_t i = 0; i < regs.size(); ++i) {
    const Reg& r = regs[i];
    if (r.offset & 3) return false;
    if (r.reset & ~r.read_mask) return false;
    if (r.write_mask & ~r.read_mask) return false;
    if (r.live_mask & ~r.read_mask) return false;
    for (size_t j = i + 1; j < regs.size(); ++j)
      if (regs[j].offset == r.offset) return false;
  }
  return true;
}

}  // namespace sim
