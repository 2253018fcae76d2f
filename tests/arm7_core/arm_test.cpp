// ARM state instructions, one table per class, expectations worked out by
// hand from the ARM7TDMI data sheet.
#include <gtest/gtest.h>

#include "flat_machine.h"

namespace arm7_test {
namespace {

// Runs single ARM instructions from tables and compares the resulting registers, flags and memory
// with listed values. A row gives, in order, a name, the opcode, the starting status word, input
// registers, input memory words, expected registers, expected flags and, where the instruction
// stores, expected memory. Each test walks its table and hands the rows one by one to run_case, so
// a new case is a new row and needs no code. S is the starting status shared by the rows, with the
// condition flags clear; a row ORs in C or V when it must show a flag being consumed, kept or
// cleared.
constexpr uint32_t S = kSvcArm;

// The rows use MOVS into r0, so the result is the shifter's output and C is the shifter's carry
// with no arithmetic mixed in. A row that expects C to survive starts with it set, and one that
// expects a carry out starts with it clear, so a core that leaves C alone fails the latter.
TEST(ArmShifter, CarryOutInEveryForm) {
  // An immediate amount of 0 is a special encoding, while a register amount of 0 leaves value and
  // carry alone. RRX of 3 with C set gives 3 >> 1 = 1 plus the old carry in bit 31, 0x80000001,
  // and bit 0 becomes the new C. Register amounts count modulo 256: 0x104 acts as 4, so 0xf
  // rotates to 0xf0000000. The immediate 0xe3b00102 is 2 rotated right by 2, which is 0x80000000,
  // and its bit 31 goes to C.
  const Case cases[] = {
      {"LSL #0 keeps C", {0xe1b00001}, S | C, {{1, 0x80000001}}, {}, {{0, 0x80000001}}, N | C},
      {"LSR #0 encodes LSR #32", {0xe1b00021}, S, {{1, 0x80000000}}, {}, {{0, 0}}, Z | C},
      {"ASR #0 encodes ASR #32", {0xe1b00041}, S, {{1, 0x80000000}}, {}, {{0, 0xffffffff}}, N | C},
      {"ROR #0 encodes RRX", {0xe1b00061}, S | C, {{1, 3}}, {}, {{0, 0x80000001}}, N | C},
      {"LSR #4 carries bit 3", {0xe1b00221}, S, {{1, 0x18}}, {}, {{0, 1}}, C},
      {"LSL by register 0 keeps value and C", {0xe1b00211}, S | C, {{1, 0x80000000}, {2, 0}}, {}, {{0, 0x80000000}}, N | C},
      {"LSL by 0x100 uses the bottom byte only", {0xe1b00211}, S, {{1, 1}, {2, 0x100}}, {}, {{0, 1}}, 0},
      {"LSL by 32 carries bit 0", {0xe1b00211}, S, {{1, 1}, {2, 32}}, {}, {{0, 0}}, Z | C},
      {"LSL by 33 clears C", {0xe1b00211}, S | C, {{1, 1}, {2, 33}}, {}, {{0, 0}}, Z},
      {"LSR by 32 carries bit 31", {0xe1b00231}, S, {{1, 0x80000000}, {2, 32}}, {}, {{0, 0}}, Z | C},
      {"LSR by 33 clears C", {0xe1b00231}, S | C, {{1, 0x80000000}, {2, 33}}, {}, {{0, 0}}, Z},
      {"ASR by 40 fills with the sign", {0xe1b00251}, S, {{1, 0x80000000}, {2, 40}}, {}, {{0, 0xffffffff}}, N | C},
      {"ROR by 32 carries bit 31", {0xe1b00271}, S, {{1, 0x80000000}, {2, 32}}, {}, {{0, 0x80000000}}, N | C},
      {"ROR by 0x104 rotates by 4", {0xe1b00271}, S, {{1, 0xf}, {2, 0x104}}, {}, {{0, 0xf0000000}}, N | C},
      {"rotated immediate carries bit 31", {0xe3b00102}, S, {}, {}, {{0, 0x80000000}}, N | C},
      {"unrotated immediate keeps C", {0xe3b00001}, S | C, {}, {}, {{0, 1}}, C},
  };
  for (const Case& k : cases) run_case(k);
}

// Subtractions treat C as "no borrow": 0 - 1 clears it and 5 - 5 sets it. The logical rows take C
// from the shifter, which passes the old value through for an unshifted register, so TEQ must end
// with the C it started with.
TEST(ArmAlu, ArithmeticFlagsAndLogicalOps) {
  // With C clear, SBCS takes one more away: 5 - 2 - 1 = 2. RSCS swaps the operands, and with C set
  // computes 5 - 2 = 3. In the last row the condition is EQ and Z is clear, so r0 keeps 5 while
  // the PC still moves on by 4.
  const Case cases[] = {
      {"ADDS signed overflow", {0xe0910002}, S, {{1, 0x7fffffff}, {2, 1}}, {}, {{0, 0x80000000}}, N | V},
      {"ADDS carry out", {0xe0910002}, S, {{1, 0xffffffff}, {2, 1}}, {}, {{0, 0}}, Z | C},
      {"SUBS borrow clears C", {0xe0510002}, S | C, {{1, 0}, {2, 1}}, {}, {{0, 0xffffffff}}, N},
      {"SUBS equal sets Z and C", {0xe0510002}, S, {{1, 5}, {2, 5}}, {}, {{0, 0}}, Z | C},
      {"ADCS adds the carry", {0xe0b10002}, S | C, {{1, 1}, {2, 1}}, {}, {{0, 3}}, 0},
      {"SBCS subtracts the borrow", {0xe0d10002}, S, {{1, 5}, {2, 2}}, {}, {{0, 2}}, C},
      {"RSCS", {0xe0f10002}, S | C, {{1, 2}, {2, 5}}, {}, {{0, 3}}, C},
      {"RSBS #0 of the most negative overflows", {0xe2710000}, S, {{1, 0x80000000}}, {}, {{0, 0x80000000}}, N | V},
      {"TEQ sets Z, keeps C", {0xe1300001}, S | C, {{0, 5}, {1, 5}}, {}, {{0, 5}}, Z | C},
      {"CMN carries", {0xe1700001}, S, {{0, 0xffffffff}, {1, 1}}, {}, {{0, 0xffffffff}}, Z | C},
      {"BICS", {0xe1d10002}, S, {{1, 0xff}, {2, 0x0f}}, {}, {{0, 0xf0}}, 0},
      {"MVNS", {0xe1f00001}, S, {{1, 0}}, {}, {{0, 0xffffffff}}, N},
      {"a failed condition does nothing", {0x03a00001}, S, {{0, 5}}, {}, {{0, 5}, {15, kCode + 4}}, 0},
  };
  for (const Case& k : cases) run_case(k);
}

// A shift amount taken from a register costs an extra internal cycle, by which time the PC has
// advanced another word; that is why the same operand reads +8 in one row and +12 in the next.
TEST(ArmPc, ReadsPlus8AndPlus12WhereTheArm7tdmiGivesIt) {
  // The shifted rows zero r1 and r2 as needed so that r0 receives the bare PC value. For BL the
  // offset field 0x3e is scaled by 4 to 0xf8 and added to kCode + 8, giving 0x1100 with kCode at
  // 0x1000.
  const Case cases[] = {
      {"PC operand is +8", {0xe28f0000}, S, {}, {}, {{0, kCode + 8}}, 0},
      {"PC as Rn with a register shift is +12", {0xe08f0211}, S, {{1, 0}, {2, 0}}, {}, {{0, kCode + 12}}, 0},
      {"PC as Rm with a register shift is +12", {0xe1a0021f}, S, {{2, 0}}, {}, {{0, kCode + 12}}, 0},
      {"STR PC stores +12", {0xe581f000}, S, {{1, 0x2000}}, {}, {}, 0, {{0x2000, kCode + 12}}},
      {"STM of PC stores +12", {0xe8818000}, S, {{1, 0x2000}}, {}, {}, 0, {{0x2000, kCode + 12}}},
      {"LDR PC branches", {0xe591f000}, S, {{1, 0x2000}}, {{0x2000, 0x3000}}, {{15, 0x3000}}, 0},
      {"BL links the next instruction", {0xeb00003e}, S, {}, {}, {{15, 0x1100}, {14, kCode + 4}}, 0},
  };
  for (const Case& k : cases) run_case(k);
}

// Memory is listed as little-endian words, so byte 1 of 0x44332211 is 0x22. Loads rotate or narrow
// a misaligned value, whereas stores drop the low address bits and write the value unrotated.
TEST(ArmTransfer, AddressingModesAndMisalignedAccesses) {
  // LDR from 0x2001 reads the word at 0x2000 and rotates it right by 8, giving 0x11443322. In the
  // RRX row, 0x4000 becomes 0x80002000 with C shifted in, and adding the base 0x80000000 wraps to
  // 0x2000; without the carry the address would be wrong.
  const Case cases[] = {
      {"LDR misaligned rotates the word", {0xe5910000}, S, {{1, 0x2001}}, {{0x2000, 0x44332211}}, {{0, 0x11443322}}, 0},
      {"LDRH at an odd address rotates the halfword", {0xe1d100b0}, S, {{1, 0x2001}}, {{0x2000, 0x44332211}}, {{0, 0x11000022}}, 0},
      {"LDRSH at an odd address loads the byte", {0xe1d100f0}, S, {{1, 0x2001}}, {{0x2000, 0x44338211}}, {{0, 0xffffff82}}, 0},
      {"LDRSH aligned", {0xe1d100f0}, S, {{1, 0x2002}}, {{0x2000, 0x80012211}}, {{0, 0xffff8001}}, 0},
      {"LDRSB", {0xe1d100d0}, S, {{1, 0x2000}}, {{0x2000, 0xf0}}, {{0, 0xfffffff0}}, 0},
      {"SWP misaligned rotates like LDR", {0xe1010092}, S, {{1, 0x2002}, {2, 0xaabbccdd}}, {{0x2000, 0x44332211}}, {{0, 0x22114433}}, 0, {{0x2000, 0xaabbccdd}}},
      {"SWPB", {0xe1410092}, S, {{1, 0x2001}, {2, 0x1ff}}, {{0x2000, 0x44332211}}, {{0, 0x22}}, 0, {{0x2000, 0x4433ff11}}},
      {"LDR pre-indexed with write-back", {0xe5b10004}, S, {{1, 0x2000}}, {{0x2004, 9}}, {{0, 9}, {1, 0x2004}}, 0},
      {"LDR post-indexed", {0xe4910004}, S, {{1, 0x2000}}, {{0x2000, 9}}, {{0, 9}, {1, 0x2004}}, 0},
      {"LDRT post-indexed", {0xe4b10004}, S, {{1, 0x2000}}, {{0x2000, 9}}, {{0, 9}, {1, 0x2004}}, 0},
      {"STR of the base with write-back stores the original", {0xe5a11004}, S, {{1, 0x2000}}, {}, {{1, 0x2004}}, 0, {{0x2004, 0x2000}}},
      {"LDR into the base with write-back: the load wins", {0xe5b11004}, S, {{1, 0x2000}}, {{0x2004, 0x55}}, {{1, 0x55}}, 0},
      {"LDR scaled negative register offset", {0xe7110102}, S, {{1, 0x2010}, {2, 2}}, {{0x2008, 0x99}}, {{0, 0x99}, {1, 0x2010}}, 0},
      {"LDR register offset RRX shifts C in", {0xe7910062}, S | C, {{1, 0x80000000}, {2, 0x4000}}, {{0x2000, 0x77}}, {{0, 0x77}}, C},
      {"LDRB register offset ROR #8", {0xe7d10462}, S, {{1, 0x2000}, {2, 0x100}}, {{0x2000, 0xab00}}, {{0, 0xab}}, 0},
      {"STRB stores the low byte", {0xe5c10001}, S, {{0, 0x1234}, {1, 0x2000}}, {{0x2000, 0}}, {}, 0, {{0x2000, 0x3400}}},
      {"STRH at an odd address stores the aligned halfword", {0xe1c100b3}, S, {{0, 0xabcd}, {1, 0x2000}}, {{0x2000, 0}}, {}, 0, {{0x2000, 0xabcd0000}}},
      {"LDRH pre-indexed down with write-back", {0xe17100b2}, S, {{1, 0x2004}}, {{0x2000, 0xbeef0000}}, {{0, 0xbeef}, {1, 0x2002}}, 0},
      {"LDRSB post-indexed by register", {0xe09100d2}, S, {{1, 0x2000}, {2, 3}}, {{0x2000, 0x80}}, {{0, 0xffffff80}, {1, 0x2003}}, 0},
  };
  for (const Case& k : cases) run_case(k);
}

// Registers go to ascending addresses from the lowest number up, whichever way the base moves. A
// stored base depends on its place in the list, because write-back takes effect after the first
// transfer.
TEST(ArmBlock, ListEdgeCases) {
  // An empty list moves one word, the PC, yet shifts the base as if sixteen were moved. STMDB from
  // 0x2000 therefore stores at 0x1fc0, and STMDA one word higher at 0x1fc4. In the page-crossing
  // STMDB, r12 comes second, so it is stored already lowered to 0x3004 - 8 = 0x2ffc.
  const Case cases[] = {
      {"STM: base first in the list stores the original", {0xe8a00003}, S, {{0, 0x2000}, {1, 7}}, {}, {{0, 0x2008}}, 0, {{0x2000, 0x2000}, {0x2004, 7}}},
      {"STM: base later in the list stores the written-back", {0xe8a10003}, S, {{0, 5}, {1, 0x2000}}, {}, {{1, 0x2008}}, 0, {{0x2000, 5}, {0x2004, 0x2008}}},
      {"LDM: the loaded base wins over write-back", {0xe8b00003}, S, {{0, 0x2000}}, {{0x2000, 0x1234}, {0x2004, 0x5678}}, {{0, 0x1234}, {1, 0x5678}}, 0},
      {"LDMIA empty list loads PC, base + 0x40", {0xe8b00000}, S, {{0, 0x2000}}, {{0x2000, 0x3000}}, {{15, 0x3000}, {0, 0x2040}}, 0},
      {"STMIA empty list stores PC + 12, base + 0x40", {0xe8a00000}, S, {{0, 0x2000}}, {}, {{0, 0x2040}}, 0, {{0x2000, kCode + 12}}},
      {"STMDB empty list", {0xe9200000}, S, {{0, 0x2000}}, {}, {{0, 0x1fc0}}, 0, {{0x1fc0, kCode + 12}}},
      {"STMDA empty list without write-back", {0xe8000000}, S, {{0, 0x2000}}, {}, {{0, 0x2000}}, 0, {{0x1fc4, kCode + 12}}},
      {"STMDB with write-back", {0xe920000e}, S, {{0, 0x2010}, {1, 1}, {2, 2}, {3, 3}}, {}, {{0, 0x2004}}, 0, {{0x2004, 1}, {0x2008, 2}, {0x200c, 3}}},
      {"LDMIB", {0xe9900006}, S, {{0, 0x2000}}, {{0x2004, 11}, {0x2008, 22}}, {{1, 11}, {2, 22}, {0, 0x2000}}, 0},
      {"LDMDA with write-back", {0xe8300006}, S, {{0, 0x2008}}, {{0x2004, 11}, {0x2008, 22}}, {{1, 11}, {2, 22}, {0, 0x2000}}, 0},
      {"LDMIA of two across a page", {0xe8b00006}, S, {{0, 0x2ffc}}, {{0x2ffc, 11}, {0x3000, 22}}, {{1, 11}, {2, 22}, {0, 0x3004}}, 0},
      {"STMDB of two across a page, base second", {0xe92c1001}, S, {{0, 5}, {12, 0x3004}}, {}, {{12, 0x2ffc}}, 0, {{0x2ffc, 5}, {0x3000, 0x2ffc}}},
      {"STMIB of two, base first, no write-back", {0xe9820006}, S, {{1, 7}, {2, 0x2000}}, {}, {{2, 0x2000}}, 0, {{0x2004, 7}, {0x2008, 0x2000}}},
  };
  for (const Case& k : cases) run_case(k);
}

// Forms without the S bit must leave the flags clear even when the high word comes out negative,
// as in UMULL and SMULL.
TEST(ArmMultiply, ResultsAndFlags) {
  // Long forms here put the low half in r0 and the high half in r1. SMLAL adds -1 to 1, so the
  // carry out of the low half must reach the high half for both to end at 0. UMLALS has a zero low
  // half but bit 63 set, so testing 32 bits alone would wrongly give Z.
  const Case cases[] = {
      {"MUL", {0xe0000291}, S, {{1, 6}, {2, 7}}, {}, {{0, 42}}, 0},
      {"MLA", {0xe0203291}, S, {{1, 6}, {2, 7}, {3, 1}}, {}, {{0, 43}}, 0},
      {"UMULL", {0xe0810392}, S, {{2, 0xffffffff}, {3, 0xffffffff}}, {}, {{0, 1}, {1, 0xfffffffe}}, 0},
      {"SMULL", {0xe0c10392}, S, {{2, 0xffffffff}, {3, 2}}, {}, {{0, 0xfffffffe}, {1, 0xffffffff}}, 0},
      {"SMLAL", {0xe0e10392}, S, {{0, 1}, {1, 0}, {2, 0xffffffff}, {3, 1}}, {}, {{0, 0}, {1, 0}}, 0},
      // C is meaningless after a multiply on the ARM7TDMI; this core keeps it, and V.
      {"UMLALS: N and Z of 64 bits, C and V kept", {0xe0b10392}, S | C | V, {{0, 0}, {1, 0x80000000}, {2, 0}, {3, 0}}, {}, {{0, 0}, {1, 0x80000000}}, N | C | V},
      {"MULS zero", {0xe0100291}, S | C | V, {{1, 0}, {2, 5}}, {}, {{0, 0}}, Z | C | V},
  };
  for (const Case& k : cases) run_case(k);
}

}  // namespace
}  // namespace arm7_test
