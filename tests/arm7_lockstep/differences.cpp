#include "differences.h"

#include <algorithm>
#include <cstring>

#include "bits.h"
#include "decode.h"
#include "layout.h"

namespace lockstep {

namespace {

const DifferenceInfo kDifferences[] = {
    {Difference::RegShiftReadsPcPlus12, "register-specified shift reading PC gives PC+12",
     "Rn or Rm = PC in a data-processing instruction with a register-specified shift reads the instruction's "
     "address + 12 (the register is read in the second cycle)",
     "reads address + 8; the lockstep runs a copy with PC replaced by a scratch register holding address + 12"},
    {Difference::StrOfPcStoresPcPlus12, "STR of PC stores PC+12", "STR with Rd = PC stores the address + 12",
     "stores address + 8; the copy it runs stores a scratch register holding address + 12"},
    {Difference::StmOfPcStoresPcPlus12, "STM of PC stores PC+12", "STM with PC in the list stores the address + 12",
     "stores address + 8; the word is replaced"},
    {Difference::DataProcSToPcRestoresCpsr, "data processing with S and Rd = PC restores CPSR from SPSR",
     "every data-processing operation with S and Rd = PC copies the mode's SPSR to CPSR",
     "does so for SUBS and MOVS only; ANDS, EORS, ADDS, ORRS... set the flags from the result"},
    {Difference::MisalignedLdrRotates, "misaligned LDR rotates",
     "LDR from address A loads the word at A & ~3 rotated right by 8 * (A & 3)",
     "loads the four bytes at A..A+3"},
    {Difference::LdrhAtOddAddressRotates, "LDRH at odd address rotates",
     "LDRH from an odd address loads the halfword at A & ~1 rotated right by 8 (in 32 bits)",
     "loads the bytes at A and A+1"},
    {Difference::LdrshAtOddAddressLoadsByte, "LDRSH at odd address sign-extends the byte",
     "LDRSH from an odd address loads the byte at A sign-extended (as LDRSB)",
     "loads the bytes at A and A+1 sign-extended"},
    {Difference::MisalignedStoreIsAligned, "misaligned STR/STRH writes the aligned word",
     "the memory ignores the low address bits of a word or halfword store: STR writes A & ~3, STRH writes A & ~1",
     "writes the bytes at A onwards"},
    {Difference::StmWritebackStoresUpdatedBase,
     "STM with base not first in list and write-back stores the updated base",
     "STM with write-back and the base in the list stores the original base if it is the lowest register, "
     "the written-back base otherwise",
     "stores the original base"},
    {Difference::LdmLoadedBaseWins, "LDM with base in list and write-back keeps the loaded base",
     "the loaded value overwrites the written-back base", "(agrees: the loaded value; asserted all the same)"},
    {Difference::EmptyListTransfersPc, "empty register list transfers PC and moves base by 0x40",
     "LDM/STM with an empty list transfers PC alone (STM stores address + 12) at the address a 16-register "
     "transfer starts at (IA: Rn, IB: Rn+4, DA: Rn-0x3c, DB: Rn-0x40) and write-back moves Rn by 0x40",
     "raises an invalid instruction"},
    {Difference::MisalignedSwpRotates, "misaligned SWP rotates like LDR",
     "SWP at address A loads the word at A & ~3 rotated as LDR and stores Rm at A & ~3",
     "raises a data abort (alignment fault)"},
    {Difference::CoprocessorIsUndefined, "coprocessor instructions are undefined",
     "with no coprocessor attached, CDP, MCR, MRC, LDC and STC that pass their condition take the undefined "
     "instruction trap",
     "executes CP15 (and CP14) operations of the TI925T and reports others as invalid"},
    {Difference::ExceptionEntry, "Unicorn leaves SWI and undefined entry to the host",
     "SWI and undefined instructions enter supervisor / undefined mode: LR = next instruction, SPSR = CPSR, "
     "I set, ARM state, PC = vector",
     "reports the exception and stops; the lockstep performs the entry by the ARM7TDMI's rules"},
    {Difference::ThumbBlIsTwoInstructions, "Thumb BL is two instructions",
     "each half of a Thumb BL is an instruction of its own: the first sets LR = PC + 4 + (offset << 12)",
     "executes the pair as one instruction; the lockstep checks the first half by the ARM7TDMI's rule"},
    {Difference::MultiplyCarryMeaningless, "flags a multiply leaves meaningless",
     "MULS/MLAS set C to a meaningless value; the long multiplies with S set C and V to meaningless values",
     "leaves them unchanged; those flags are not compared"},
};

const UnpredictableInfo kUnpredictable[] = {
    {Unpredictable::MulRdIsRm, "MUL/MLA with Rd = Rm", "UNPREDICTABLE in ARMv4", "Rd is drawn apart from Rm"},
    {Unpredictable::MulUsesPc, "multiply with PC as an operand or destination", "UNPREDICTABLE", "never drawn"},
    {Unpredictable::MulLongRegistersOverlap, "long multiply with RdHi, RdLo, Rm not distinct", "UNPREDICTABLE",
     "drawn distinct"},
    {Unpredictable::RegShiftByPc, "register-specified shift with Rs = PC", "UNPREDICTABLE", "never drawn"},
    {Unpredictable::PsrSpsrWithoutOne, "MRS/MSR of SPSR in user or system mode", "UNPREDICTABLE",
     "SPSR forms only in exception modes"},
    {Unpredictable::PsrUsesPc, "MRS to PC, MSR from PC", "UNPREDICTABLE", "never drawn"},
    {Unpredictable::PsrReservedOrState, "MSR writing reserved bits, the T bit or an invalid mode",
     "UNPREDICTABLE (T must be changed by BX, the mode must be valid)",
     "the MSR value (immediate or preset register) keeps bits 27..8 clear, T as it is and a valid mode"},
    {Unpredictable::TransferWritebackBaseIsPc, "load/store with write-back (or post-index) and Rn = PC",
     "UNPREDICTABLE", "never drawn"},
    {Unpredictable::TransferWritebackBaseIsRd, "load/store with write-back and Rn = Rd", "UNPREDICTABLE",
     "never drawn"},
    {Unpredictable::TransferRegOffsetIsPc, "load/store with register offset Rm = PC", "UNPREDICTABLE", "never drawn"},
    {Unpredictable::TransferWritebackRmIsRn, "load/store with write-back and Rm = Rn", "UNPREDICTABLE",
     "never drawn"},
    {Unpredictable::ByteOrHalfOfPc, "byte, halfword or signed transfer of PC", "UNPREDICTABLE", "never drawn"},
    {Unpredictable::LoadPcMisaligned, "LDR to PC from a misaligned address", "UNPREDICTABLE",
     "the address word-aligned when Rd = PC (base and offset, or the aimed base)"},
    {Unpredictable::HalfwordDoubleEncoding, "halfword-space stores with the S bit (LDRD/STRD of ARMv5E)",
     "UNPREDICTABLE in ARMv4T", "never drawn"},
    {Unpredictable::SwpUsesPcOrBaseOverlaps, "SWP with PC, or Rn = Rd or Rn = Rm", "UNPREDICTABLE", "never drawn"},
    {Unpredictable::BlockBaseIsPc, "LDM/STM with Rn = PC", "UNPREDICTABLE", "never drawn"},
    {Unpredictable::BlockUserBankInUserMode, "LDM/STM with the S bit in user or system mode", "UNPREDICTABLE",
     "S bit only in exception modes"},
    {Unpredictable::BlockUserBankWithWriteback, "user-bank LDM/STM (S bit, no PC loaded) with write-back",
     "UNPREDICTABLE", "never drawn"},
    {Unpredictable::BlockEmptyWithUserBank, "empty register list with the S bit", "UNPREDICTABLE", "never drawn"},
    {Unpredictable::BlockMisalignedBase, "LDM/STM/PUSH/POP with a base that is not word-aligned",
     "UNPREDICTABLE", "base registers preset word-aligned"},
    {Unpredictable::ThumbEmptyList, "Thumb LDMIA/STMIA/PUSH/POP with an empty list", "UNPREDICTABLE in ARMv4T",
     "never drawn (the ARM-state empty list is covered)"},
    {Unpredictable::DataProcFlagsToPcWithoutSpsr, "data processing with S and Rd = PC in user or system mode",
     "UNPREDICTABLE", "only in exception modes"},
    {Unpredictable::ShouldBeZeroFields, "MOV/MVN with Rn != 0, compares with Rd != 0",
     "SBZ fields: UNPREDICTABLE (Unicorn takes them as invalid)", "drawn as zero"},
    {Unpredictable::PcWriteMisaligned, "a value with bits 1..0 set written to PC in ARM state", "UNPREDICTABLE",
     "operands of Rd = PC data processing preset word-aligned, with no carry-in"},
    {Unpredictable::BxToMisalignedArm, "BX to ARM state at an address with bit 1 set", "UNPREDICTABLE",
     "BX targets preset: bit 0 set (Thumb) or word-aligned"},
    {Unpredictable::ThumbBxWithH1, "Thumb BX with H1 set (BLX of ARMv5)", "UNPREDICTABLE in ARMv4T",
     "never drawn"},
    {Unpredictable::ThumbBxPcMisaligned, "Thumb BX PC from an address that is not word-aligned", "UNPREDICTABLE",
     "branch streams start word-aligned and BX PC is their first instruction"},
    {Unpredictable::ThumbHiOpLowRegs, "Thumb hi-register ADD/CMP/MOV with two low registers",
     "UNPREDICTABLE in ARMv4T", "never drawn"},
    {Unpredictable::ThumbBlHalfAlone, "a Thumb BL half not paired with the other", "not generated by compilers",
     "BL drawn as a prefix-suffix pair"},
    {Unpredictable::MiscEncodingsOfLaterCores,
     "the NV condition and the compare-without-S / halfword-space encodings later cores use (CLZ, BKPT, QADD, "
     "SMLA, LDREX...)",
     "UNPREDICTABLE in ARMv4T", "never drawn"},
};

uint32_t rd32(const uint8_t* mem, uint32_t a) {
  uint32_t v;
  std::memcpy(&v, mem + a, 4);
  return v;
}
uint16_t rd16(const uint8_t* mem, uint32_t a) {
  uint16_t v;
  std::memcpy(&v, mem + a, 2);
  return v;
}
void wr32(uint8_t* mem, uint32_t a, uint32_t v) { std::memcpy(mem + a, &v, 4); }

void enter_exception(CpuState& s, Mode mode, uint32_t vector, uint32_t return_address) {
  uint32_t old = s.cpsr;
  s.switch_mode(mode);
  *s.spsr_of(mode) = old;
  s.r[14] = return_address;
  s.banks_from_view();
  s.cpsr = (s.cpsr & ~kT) | kI;
  s.r[15] = vector;
}

bool privileged_with_spsr(Mode m) { return m != kUsr && m != kSys; }

std::optional<Unpredictable> unpredictable_arm(uint32_t insn, Mode mode) {
  using U = Unpredictable;
  Decoded d = decode_arm(insn);
  if (d.cond == 15) return U::MiscEncodingsOfLaterCores;
  switch (d.op) {
    case Op::Mul:
      if (d.rd == 15 || d.rm == 15 || d.rs == 15 || (bit(insn, 21) && d.rn == 15)) return U::MulUsesPc;
      if (d.rd == d.rm) return U::MulRdIsRm;
      break;
    case Op::MulLong:
      if (d.rd == 15 || d.rn == 15 || d.rm == 15 || d.rs == 15) return U::MulUsesPc;
      if (d.rd == d.rn || d.rd == d.rm || d.rn == d.rm) return U::MulLongRegistersOverlap;
      break;
    case Op::DataProc: {
      uint32_t opc = field(insn, 24, 21);
      if (d.reg_shift && d.rs == 15) return U::RegShiftByPc;
      if ((opc >= 8 && opc <= 11 && d.rd != 0) || ((opc == 13 || opc == 15) && field(insn, 19, 16) != 0))
        return U::ShouldBeZeroFields;
      if (d.rd == 15 && d.s_bit && !privileged_with_spsr(mode)) return U::DataProcFlagsToPcWithoutSpsr;
      break;
    }
    case Op::Psr: {
      bool mrs = (insn & 0x0fbf0fff) == 0x010f0000;
      bool msr_reg = (insn & 0x0fb0fff0) == 0x0120f000;
      bool msr_imm = (insn & 0x0fb0f000) == 0x0320f000;
      if (!mrs && !msr_reg && !msr_imm) return U::MiscEncodingsOfLaterCores;
      if (bit(insn, 22) && !privileged_with_spsr(mode)) return U::PsrSpsrWithoutOne;
      if ((mrs && d.rd == 15) || (msr_reg && d.rm == 15)) return U::PsrUsesPc;
      if (msr_imm) {
        uint32_t v = ror32(insn & 0xff, 2 * field(insn, 11, 8));
        uint32_t mask = (bit(insn, 19) ? 0xff000000u : 0) | (bit(insn, 18) ? 0xff0000u : 0) |
                        (bit(insn, 17) ? 0xff00u : 0) | (bit(insn, 16) ? 0xffu : 0);
        if (v & mask & 0x0fffff00) return U::PsrReservedOrState;
        if (bit(insn, 16) && (!valid_mode(v) || (!bit(insn, 22) && (v & kT)))) return U::PsrReservedOrState;
      }
      break;
    }
    case Op::LoadWord: case Op::LoadByte: case Op::StoreWord: case Op::StoreByte:
    case Op::LoadHalf: case Op::LoadSignedHalf: case Op::LoadSignedByte: case Op::StoreHalf:
      if (d.writeback && d.rn == 15) return U::TransferWritebackBaseIsPc;
      if (d.writeback && d.rn == d.rd) return U::TransferWritebackBaseIsRd;
      if (d.rm == 15) return U::TransferRegOffsetIsPc;
      if (d.writeback && d.rm == d.rn) return U::TransferWritebackRmIsRn;
      if (d.rd == 15 && d.op != Op::LoadWord && d.op != Op::StoreWord) return U::ByteOrHalfOfPc;
      break;
    case Op::Swp:
      if (d.rd == 15 || d.rn == 15 || d.rm == 15) return U::SwpUsesPcOrBaseOverlaps;
      if (d.rn == d.rd || d.rn == d.rm) return U::SwpUsesPcOrBaseOverlaps;
      break;
    case Op::Ldm: case Op::Stm:
      if (d.rn == 15) return U::BlockBaseIsPc;
      if (d.s_bit && !privileged_with_spsr(mode)) return U::BlockUserBankInUserMode;
      if (d.s_bit && d.list == 0) return U::BlockEmptyWithUserBank;
      if (d.s_bit && d.writeback && !(d.op == Op::Ldm && (d.list & 0x8000))) return U::BlockUserBankWithWriteback;
      break;
    case Op::Other: return U::MiscEncodingsOfLaterCores;
    default: break;
  }
  return std::nullopt;
}

std::optional<Unpredictable> unpredictable_thumb(uint16_t insn) {
  using U = Unpredictable;
  if ((insn & 0xfc00) == 0x4400) {  // hi-register operations / BX
    uint32_t op = (insn >> 8) & 3;
    bool h1 = bit(insn, 7), h2 = bit(insn, 6);
    if (op == 3 && h1) return U::ThumbBxWithH1;
    if (op != 3 && !h1 && !h2) return U::ThumbHiOpLowRegs;
  }
  Decoded d = decode_thumb(insn);
  if ((d.op == Op::Ldm || d.op == Op::Stm) && d.list == 0) return U::ThumbEmptyList;
  if (d.op == Op::ThumbBlPrefix || d.op == Op::ThumbBlSuffix) return U::ThumbBlHalfAlone;
  return std::nullopt;
}

// The Unicorn write log of one block transfer, lowest address first.
std::vector<Access> words(const std::vector<Access>& accesses, bool write) {
  std::vector<Access> out;
  for (const Access& a : accesses)
    if (a.write == write && a.size == 4) out.push_back(a);
  std::sort(out.begin(), out.end(), [](const Access& x, const Access& y) { return x.addr < y.addr; });
  return out;
}

int index_in_list(uint32_t list, int reg) { return __builtin_popcount(list & ((1u << reg) - 1)); }

}  // namespace

const DifferenceInfo& info(Difference d) { return kDifferences[static_cast<int>(d)]; }
const UnpredictableInfo& info(Unpredictable u) { return kUnpredictable[static_cast<int>(u)]; }

std::optional<Unpredictable> unpredictable(uint32_t insn, bool thumb, Mode mode) {
  return thumb ? unpredictable_thumb(static_cast<uint16_t>(insn)) : unpredictable_arm(insn, mode);
}

Plan plan(uint32_t insn, bool thumb, const CpuState& pre, const uint8_t*) {
  Plan p;
  if (thumb) {
    Decoded d = decode_thumb(static_cast<uint16_t>(insn));
    if (d.op == Op::ThumbBlPrefix) {
      p.thumb_bl_pair = true;
      p.applies.push_back(Difference::ThumbBlIsTwoInstructions);
    }
    if ((insn & 0xffc0) == 0x4340) {  // MUL sets the flags
      p.cpsr_dont_care = kC;
      p.applies.push_back(Difference::MultiplyCarryMeaningless);
    }
    return p;
  }
  Decoded d = decode_arm(insn);
  bool pass = condition_passed(d.cond, pre.cpsr);
  uint32_t pc = pre.r[15];
  // Rewrites the instruction for Unicorn with each PC operand (at bit
  // position `lsb`) replaced by a free low register holding `value`.
  auto rewrite = [&](std::initializer_list<std::pair<int, uint32_t>> operands) {
    uint32_t used = 0;
    for (int r : {d.rd, d.rn, d.rm, d.rs})
      if (r >= 0) used |= 1u << r;
    p.run = Plan::Run::Shadow;
    p.shadow_insn = insn;
    int next = 0;
    for (auto [lsb, value] : operands) {
      while (used & (1u << next)) ++next;
      used |= 1u << next;
      p.shadow_insn = (p.shadow_insn & ~(15u << lsb)) | (uint32_t(next) << lsb);
      p.scratch.push_back({next, value});
    }
  };
  switch (d.op) {
    case Op::DataProc:
      if (d.reg_shift && (d.rn == 15 || d.rm == 15)) {
        if (d.rn == 15 && d.rm == 15) {
          rewrite({{16, pc + 12}});
          p.shadow_insn = (p.shadow_insn & ~15u) | field(p.shadow_insn, 19, 16);
        } else if (d.rn == 15) {
          rewrite({{16, pc + 12}});
        } else {
          rewrite({{0, pc + 12}});
        }
        p.applies.push_back(Difference::RegShiftReadsPcPlus12);
      }
      break;
    case Op::StoreWord:
      if (d.rd == 15) {
        if (d.rn == 15) rewrite({{12, pc + 12}, {16, pc + 8}});
        else rewrite({{12, pc + 12}});
        p.applies.push_back(Difference::StrOfPcStoresPcPlus12);
      }
      break;
    case Op::Ldm: case Op::Stm:
      if (pass && d.list == 0) {
        p.run = Plan::Run::None;
        p.applies.push_back(Difference::EmptyListTransfersPc);
      }
      break;
    case Op::Swp:
      if (pass && !d.byte && (pre.r[d.rn] & 3)) {
        p.run = Plan::Run::None;
        p.applies.push_back(Difference::MisalignedSwpRotates);
      }
      break;
    case Op::Coprocessor:
      p.run = Plan::Run::None;
      p.applies.push_back(Difference::CoprocessorIsUndefined);
      break;
    case Op::Mul: case Op::MulLong:
      if (d.s_bit) {
        p.cpsr_dont_care = d.op == Op::Mul ? kC : kC | kV;
        p.applies.push_back(Difference::MultiplyCarryMeaningless);
      }
      break;
    default: break;
  }
  return p;
}

bool apply(const Plan& p, uint32_t insn, bool thumb, const CpuState& pre, UnicornEngine::Event event,
           const std::vector<Access>& accesses, CpuState& post, uint8_t* mem, std::vector<Difference>& hits) {
  const uint32_t pc = pre.r[15];
  const uint32_t step = thumb ? 2 : 4;
  Decoded d = thumb ? decode_thumb(static_cast<uint16_t>(insn)) : decode_arm(insn);
  bool pass = thumb ? true : condition_passed(d.cond, pre.cpsr);
  if (p.run == Plan::Run::None) {
    post = pre;
    post.r[15] = pc + step;
    if (!pass) return true;
    if (d.op == Op::Coprocessor) {
      enter_exception(post, kUnd, 0x04, pc + 4);
    } else if (d.op == Op::Swp) {
      uint32_t a = pre.r[d.rn];
      uint32_t loaded = ror32(rd32(mem, a & ~3u), 8 * (a & 3));
      wr32(mem, a & ~3u, pre.r[d.rm]);
      post.r[d.rd] = loaded;
    } else {  // empty register list
      uint32_t base = pre.r[d.rn];
      uint32_t start = d.up ? base + (d.pre ? 4 : 0) : base - (d.pre ? 0x40 : 0x3c);
      if (d.writeback) post.r[d.rn] = d.up ? base + 0x40 : base - 0x40;
      if (d.op == Op::Ldm) post.r[15] = rd32(mem, start & ~3u) & ~3u;
      else wr32(mem, start & ~3u, pc + 12);
    }
    post.banks_from_view();
    return true;
  }
  if (event == UnicornEngine::Event::Swi || event == UnicornEngine::Event::Undefined)
    hits.push_back(Difference::ExceptionEntry);
  if (event == UnicornEngine::Event::Swi) {
    enter_exception(post, kSvc, 0x08, pc + step);
    return true;
  }
  if (event == UnicornEngine::Event::Undefined) {
    post = pre;
    if (!pass) {  // a failing condition skips even an undefined encoding
      post.r[15] = pc + step;
      return true;
    }
    enter_exception(post, kUnd, 0x04, pc + step);
    return true;
  }
  if (event == UnicornEngine::Event::Fault) return false;
  if (p.run == Plan::Run::Shadow) {
    for (const Plan::Scratch& s : p.scratch) post.r[s.reg] = pre.r[s.reg];
    if (post.r[15] == pc - kPoolBase + kShadowBase + 4) post.r[15] = pc + 4;
  }
  if (!pass) {
    post.banks_from_view();
    return true;
  }
  auto single = [&](bool write) -> const Access* {
    for (const Access& a : accesses)
      if (a.write == write) return &a;
    return nullptr;
  };
  switch (d.op) {
    case Op::LoadWord:
      if (const Access* a = single(false); a && (a->addr & 3))
        post.r[d.rd] = ror32(rd32(mem, a->addr & ~3u), 8 * (a->addr & 3)), hits.push_back(Difference::MisalignedLdrRotates);
      break;
    case Op::LoadHalf:
      if (const Access* a = single(false); a && (a->addr & 1)) {
        post.r[d.rd] = ror32(rd16(mem, a->addr & ~1u), 8);
        hits.push_back(Difference::LdrhAtOddAddressRotates);
      }
      break;
    case Op::LoadSignedHalf:
      if (const Access* a = single(false); a && (a->addr & 1))
        post.r[d.rd] = static_cast<uint32_t>(static_cast<int8_t>(mem[a->addr])),
        hits.push_back(Difference::LdrshAtOddAddressLoadsByte);
      break;
    case Op::StoreWord: case Op::StoreHalf:
      if (const Access* a = single(true); a && (a->addr & (a->size - 1))) {
        std::memcpy(mem + a->addr, &a->previous, a->size);
        uint32_t aligned = a->addr & ~(a->size - 1);
        std::memcpy(mem + aligned, &a->value, a->size);
        hits.push_back(Difference::MisalignedStoreIsAligned);
      }
      break;
    case Op::Stm: {
      std::vector<Access> w = words(accesses, true);
      if (w.size() != static_cast<size_t>(__builtin_popcount(d.list))) return false;
      if (d.list & 0x8000) wr32(mem, w.back().addr, pc + 12), hits.push_back(Difference::StmOfPcStoresPcPlus12);
      if (d.writeback && (d.list & (1u << d.rn))) {
        uint32_t n = __builtin_popcount(d.list);
        uint32_t updated = d.up ? pre.r[d.rn] + 4 * n : pre.r[d.rn] - 4 * n;
        bool first = lowest_reg(d.list) == d.rn;
        wr32(mem, w[index_in_list(d.list, d.rn)].addr, first ? pre.r[d.rn] : updated);
        hits.push_back(Difference::StmWritebackStoresUpdatedBase);
      }
      break;
    }
    case Op::Ldm:
      if (d.writeback && (d.list & (1u << d.rn))) {
        std::vector<Access> r = words(accesses, false);
        if (r.size() != static_cast<size_t>(__builtin_popcount(d.list))) return false;
        // The base is the mode's the instruction ran in (LDM^ with PC may
        // have switched since).
        post.banks_from_view();
        uint32_t loaded = rd32(mem, r[index_in_list(d.list, d.rn)].addr);
        if (d.rn >= 8) post.banked(pre.mode(), d.rn) = loaded;
        else post.r[d.rn] = loaded;
        post.view_from_banks();
        hits.push_back(Difference::LdmLoadedBaseWins);
      }
      break;
    case Op::DataProc:
      if (d.rd == 15 && d.s_bit) {
        uint32_t spsr = *const_cast<CpuState&>(pre).spsr_of(pre.mode());
        if (post.cpsr != spsr) {
          post.banks_from_view();
          post.switch_mode(static_cast<Mode>(spsr & 0x1f));
          post.cpsr = spsr;
          hits.push_back(Difference::DataProcSToPcRestoresCpsr);
        }
      }
      break;
    default: break;
  }
  post.banks_from_view();
  return true;
}

}  // namespace lockstep
