// The core's architectural state: a plain struct, copyable as a whole (save
// states, lockstep comparison).
#pragma once
#include <cstdint>

#include "arm7.h"

namespace arm7 {

// Register banks by mode: user and system share bank 0.
enum Bank : int { kBankUsr = 0, kBankFiq, kBankIrq, kBankSvc, kBankAbt, kBankUnd, kBankCount };

constexpr int bank_of(uint32_t mode) {
  switch (mode & 0x1f) {
    case kFiq: return kBankFiq;
    case kIrq: return kBankIrq;
    case kSvc: return kBankSvc;
    case kAbt: return kBankAbt;
    case kUnd: return kBankUnd;
    default: return kBankUsr;
  }
}

constexpr bool valid_mode(uint32_t mode) {
  switch (mode & 0x1f) {
    case kUsr: case kFiq: case kIrq: case kSvc: case kAbt: case kUnd: case kSys: return true;
    default: return false;
  }
}

struct State {
  // The current mode's registers. r[15] is the pipeline's view of the PC:
  // the executing instruction's address + 8 in ARM state, + 4 in Thumb
  // state, so between instructions it is reg(15) + 8 (or + 4). Core::reg(15)
  // gives the address of the next instruction.
  uint32_t r[16] = {};
  uint32_t cpsr = kSvc | kFlagI | kFlagF;
  // Registers of the banks that are not current (the current bank's live in r).
  uint32_t r8_12[2][5] = {};           // [0] user/system and every mode but FIQ, [1] FIQ
  uint32_t r13_14[kBankCount][2] = {};  // by Bank
  uint32_t spsr[kBankCount] = {};       // by Bank; [kBankUsr] unused
  bool irq_line = false, fiq_line = false;
  bool halted = false;

  bool thumb() const { return cpsr & kFlagT; }
  uint32_t mode() const { return cpsr & 0x1f; }
  uint32_t pc() const { return r[15] - (thumb() ? 4 : 8); }

  // Changes the mode bits, swapping the banked registers.
  void switch_bank(uint32_t new_mode) {
    int from = bank_of(cpsr), to = bank_of(new_mode);
    if (from == to) return;
    int fiq_from = from == kBankFiq, fiq_to = to == kBankFiq;
    if (fiq_from != fiq_to) [[unlikely]]
      swap_r8_12(fiq_from, fiq_to);
    r13_14[from][0] = r[13];
    r13_14[from][1] = r[14];
    r[13] = r13_14[to][0];
    r[14] = r13_14[to][1];
  }
  // Into or out of FIQ mode (rare): out of every mode switch's way.
  [[gnu::noinline]] void swap_r8_12(int fiq_from, int fiq_to) {
    for (int i = 0; i < 5; ++i) {
      r8_12[fiq_from][i] = r[8 + i];
      r[8 + i] = r8_12[fiq_to][i];
    }
  }
};

}  // namespace arm7
