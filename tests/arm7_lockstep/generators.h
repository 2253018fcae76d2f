// Instruction-stream generators, one per instruction class. A stream is a
// few instructions of the class with the mode it runs in and the registers
// that must hold a certain kind of value (addresses into the data window,
// shift amounts, valid PSR values); everything else is random.
//
// A transfer with a register offset reaches any address its offset can
// name (a ROR, an RRX or a large shift of any value), so its address is
// aimed instead: the offset register keeps its random value and the base is
// set, once the rest of the state is known (C for RRX, the instruction's
// own address when the base is PC), so that the access lands in the data
// window. With PC as the base the offset register is the one set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bits.h"
#include "cpu_state.h"

namespace lockstep {

struct Preset {
  enum Kind {
    Address,      // inside the data window, any alignment
    WordAddress,  // inside the data window, word-aligned
    Offset,       // 0..0xff, a register offset
    WordOffset,   // 0..0xfc, word-aligned
    ShiftAmount,  // low byte 0, 1..31, 32, 33..255 (edges weighted)
    Aligned,      // any value with bits 1..0 clear
    PsrValue,     // a valid mode, flags, I/F, T clear, reserved bits clear
    BxTarget,     // bit 0 set (to Thumb), or word-aligned (to ARM)
    Aimed,        // the base (or, with PC as base, the offset) of `insn`: it accesses the data window
    AimedWord,    // as Aimed, at a word-aligned address
    AimedPc,      // Rn (ORR/MOV/MVN: Rm) of a data-processing `insn` with Rd = PC: the result is word-aligned
  };
  int reg;
  Kind kind;
  uint32_t insn = 0;  // Aimed*: the instruction (ARM word or Thumb halfword)
  uint32_t at = 0;    // Aimed*: its byte offset in the stream (set by the stream)
};

struct Stream {
  std::vector<uint32_t> code;  // ARM words, or Thumb halfwords
  Mode mode = kSvc;
  std::vector<Preset> presets;
};

struct InstructionClass {
  const char* name;
  bool thumb;
  Stream (*generate)(Rng&);
};

const std::vector<InstructionClass>& instruction_classes();
const InstructionClass* find_class(const std::string& name);

// Values the random state and the presets draw from.
uint32_t random_value(Rng& rng);
uint32_t preset_value(Rng& rng, Preset::Kind kind);
uint32_t random_psr(Rng& rng);  // valid mode; any flags, I, F, T
bool is_aimed(Preset::Kind kind);
// The value of an Aimed* preset, in `s` (the state the stream starts from,
// the presets before this one applied) for the transfer at address `pc`.
uint32_t aimed_value(Rng& rng, const Preset& p, const CpuState& s, uint32_t pc, bool thumb);
// The offset an LDR/STR register offset applies: Rm shifted by an
// immediate (LSR and ASR #0 mean #32, ROR #0 is RRX with the C flag).
uint32_t shifted_offset(uint32_t rm, uint32_t type, uint32_t amount, bool carry);
// A register-specified shift's result (amount: Rs & 0xff).
uint32_t shifted_by_register(uint32_t rm, uint32_t type, uint32_t amount);

}  // namespace lockstep
