// A reference CPU engine on Unicorn (ARM TI925T core model, ARMv4T) for the
// tests and the bench only: the same CpuEngine behaviour as the board's own
// core in its flat cost mode (every instruction costs 4 cycles fetched from
// ROM, 3 from SDRAM, 1 from on-chip SRAM; memory cycles are not charged),
// interrupts taken at the exact instruction boundary (a code hook on every
// instruction), so a whole firmware can run on both and be compared.
//
// Where Unicorn's core differs from the ARM7TDMI (PC+12 reads, misaligned
// loads, LDM/STM edge cases) this engine gives Unicorn's answer; the
// firmware's compiled code does not meet those cases.
#pragma once
#include <memory>

#include "machine/board.h"
#include "core/cpu.h"

namespace engine_ref {

// A factory for BoardConfig::engine.
std::unique_ptr<sim::CpuEngine> make_unicorn_engine(arm7::Bus& bus, arm7::Client& client);

// BoardConfig with the Unicorn engine.
inline sim::BoardConfig unicorn_config(sim::BoardConfig c = {}) {
  c.engine = make_unicorn_engine;
  return c;
}

}  // namespace engine_ref
