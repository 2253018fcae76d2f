#include "chip/memctl.h"
#include "core/state_io.h"

#include <algorithm>
#include <cstdio>

namespace sim {

using namespace memctl_regs;

namespace {
constexpr uint8_t kFourStep[4] = {0, 1, 2, 4};            // Tacs, Tcos, Toch, Tcah
constexpr uint8_t kTacc[8] = {1, 2, 3, 4, 6, 8, 10, 14};  // BANKCON bits 10..8
constexpr uint8_t kTpac[4] = {2, 3, 4, 6};                // BANKCON bits 3..2
constexpr int kMtSdram = 3, kMtStatic = 0;

int memory_type(int bank, uint32_t c) { return bank >= 6 ? static_cast<int>(bankcon::Mt::get(c)) : kMtStatic; }
}  // namespace

MemoryController::MemoryController(LogSink log) : log_(std::move(log)) {
  for (int b = 0; b < kBanks; ++b) bankcon_[b] = kBankcon[b].reset;
}

int MemoryController::bank_of(uint32_t addr) {
  if (addr >= 0x0c000000 + 0x04000000) return -1;  // above bank 7's largest map
  if (addr >= 0x0c000000) return addr - 0x0c000000 < 0x02000000 ? 6 : 7;
  return static_cast<int>(addr >> 25);
}

unsigned MemoryController::bus_bytes(int bank) const {
  uint32_t dw = bank == 0 ? bwscon::Dw0::get(bwscon_) : (bwscon_ >> bwscon::dw_shift(bank)) & 3;
  return dw == 0 ? 1 : dw == 1 ? 2 : 4;  // 11 is reserved: logged, taken as 32 bits
}

MemoryController::Timing MemoryController::timing(int bank) const {
  uint32_t c = bankcon_[bank];
  unsigned first, next_in_access, sequential;
  switch (memory_type(bank, c)) {
    case kMtSdram: {
      unsigned trcd = 2 + bankcon::Trcd::get(c);  // 11 is reserved: 5 here
      uint32_t cl = mrsr::Cl::get(mrsr_[bank - 6]);
      unsigned latency = cl == 0 ? 1 : cl == 2 ? 2 : 3;
      first = trcd + latency;
      next_in_access = sequential = 1;
      break;
    }
    case kMtStatic: {
      first = kFourStep[bankcon::Tacs::get(c)] + kFourStep[bankcon::Tcos::get(c)] + kTacc[bankcon::Tacc::get(c)] +
              kFourStep[bankcon::Toch::get(c)] + kFourStep[bankcon::Tcah::get(c)];
      bool page = bankcon::Pmc::get(c) != 0;
      next_in_access = sequential = page ? kTpac[bankcon::Tpac::get(c)] : first;
      break;
    }
    default: {  // FP or EDO DRAM: RAS to CAS, then CAS cycles in the page
      unsigned trcd = 1 + bankcon::DramTrcd::get(c), tcas = 1 + bankcon::Tcas::get(c), tcp = 1 + bankcon::Tcp::get(c);
      first = trcd + tcas;
      next_in_access = sequential = tcas + tcp;
    }
  }
  unsigned width = bus_bytes(bank);
  Timing t{};
  for (int log2 = 0; log2 < 3; ++log2) {
    unsigned units = std::max(1u, (1u << log2) / width);
    t.cycles[0][log2] = static_cast<uint8_t>(first + (units - 1) * next_in_access);
    t.cycles[1][log2] = static_cast<uint8_t>(units * sequential);
  }
  return t;
}

uint32_t* MemoryController::slot(uint32_t offset, const Reg*& decl) {
  decl = find_reg(kRegisters, offset);
  if (!decl) return nullptr;
  switch (decl->offset) {
    case kBwscon.offset: return &bwscon_;
    case kRefresh.offset: return &refresh_;
    case kBanksize.offset: return &banksize_;
    case kMrsrb6.offset: return &mrsr_[0];
    case kMrsrb7.offset: return &mrsr_[1];
    default: return &bankcon_[(decl->offset - kBankcon[0].offset) / 4];
  }
}

uint32_t MemoryController::read(uint32_t offset, unsigned size) {
  const Reg* decl;
  uint32_t* r = slot(offset, decl);
  if (!r) {
    complain(offset & ~3u, "no register at this offset; reads 0");
    return 0;
  }
  return narrow_read(*r, offset, size);
}

void MemoryController::write(uint32_t offset, uint32_t value, unsigned size) {
  const Reg* decl;
  uint32_t* r = slot(offset, decl);
  if (!r) {
    complain(offset & ~3u, "no register at this offset; write ignored");
    return;
  }
  uint32_t v = decl->written(*r, offset, value, size);
  if (v == *r) return;
  *r = v;
  check(decl->offset, v);
  changed();
}

void MemoryController::check(uint32_t reg, uint32_t v) {
  if (reg == kBwscon.offset) {
    for (int b = 1; b < kBanks; ++b)
      if (((v >> bwscon::dw_shift(b)) & 3) == 3) complain(reg, "bank " + std::to_string(b) + " bus width 11 is reserved");
  } else if (reg == kBankcon[6].offset || reg == kBankcon[7].offset) {
    uint32_t mt = bankcon::Mt::get(v);
    if (mt == 1 || mt == 2) complain(reg, "FP/EDO DRAM selected; the board has SDRAM in banks 6/7");
    if (mt == kMtSdram && bankcon::Trcd::get(v) == 3) complain(reg, "SDRAM Trcd 11 is reserved");
  } else if (reg == kRefresh.offset) {
    if (refresh::Trefmd::in(v)) complain(reg, "self refresh selected: the SDRAM keeps its data but is not accessible");
    if (!refresh::RefEn::in(v)) complain(reg, "refresh disabled: a real SDRAM loses its data");
  } else if (reg == kMrsrb6.offset || reg == kMrsrb7.offset) {
    uint32_t cl = mrsr::Cl::get(v);
    if (cl != 0 && cl != 2 && cl != 3) complain(reg, "CAS latency field " + std::to_string(cl) + " is reserved");
    if (v & (mrsr::Bl::mask | mrsr::Bt::mask | mrsr::Tm::mask | mrsr::Wbl::mask))
      complain(reg, "burst length, burst type, test mode and write burst must be 0 (the only mode supported)");
  }
}

void MemoryController::complain(uint32_t reg, const std::string& problem) {
  uint32_t key = reg ^ static_cast<uint32_t>(std::hash<std::string>{}(problem));
  if (std::find(reported_.begin(), reported_.end(), key) != reported_.end()) return;
  reported_.push_back(key);
  char where[64];
  std::snprintf(where, sizeof where, "memory controller: %s (0x%08x): ", sim::reg_name(kRegisters, reg, "?"), kBase + reg);
  if (log_) log_(where + problem);
}

void MemoryController::changed() {
  for (auto& fn : listeners_) fn();
}

void MemoryController::program_boot_values() {
  const uint32_t values[] = {
      0x01000000,  // BWSCON: bank 6 16 bits wide, banks 1..5 and 7 8 bits
      0x0400,      // BANKCON0: Tacc 6 clocks (70 ns flash at 64 MHz)
      kBankconReset, kBankconReset, kBankconReset, kBankconReset, kBankconReset,
      0x18000,     // BANKCON6: SDRAM, Trcd 2 clocks, 8 column bits
      0x18000,     // BANKCON7
      0x80041b,    // REFRESH: on, auto refresh, Trp 2, Trc 4 clocks, 2049 - 15.6 us x 64 MHz
      0x06,        // BANKSIZE: 8 MB in bank 6
      0x20, 0x20,  // MRSRB6/7: CAS latency 2, burst of 1
  };
  for (uint32_t i = 0; i < std::size(values); ++i) write(4 * i, values[i], 4);
}

void MemoryController::serialize(StateIo& io) {
  io(bwscon_, bankcon_, refresh_, banksize_, mrsr_, reported_);
}

}  // namespace sim
