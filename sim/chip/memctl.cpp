#include "chip/memctl.h"
#include "core/state_io.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {
constexpr uint32_t kBwscon = 0x00, kBankcon0 = 0x04, kRefresh = 0x24, kBanksize = 0x28, kMrsrb6 = 0x2c,
                   kMrsrb7 = 0x30;
constexpr uint32_t kBwsconWritable = 0xfffffff0;  // ENDIAN and DW0 come from pins, bit 3 reserved
constexpr uint32_t kBankconMask = 0x7fff, kBankcon67Mask = 0x1ffff, kRefreshMask = 0xff07ff,
                   kBanksizeMask = 0x17, kMrsrMask = 0x3ff;
constexpr uint8_t kFourStep[4] = {0, 1, 2, 4};            // Tacs, Tcos, Toch, Tcah
constexpr uint8_t kTacc[8] = {1, 2, 3, 4, 6, 8, 10, 14};  // BANKCON bits 10..8
constexpr uint8_t kTpac[4] = {2, 3, 4, 6};                // BANKCON bits 3..2
constexpr int kMtSdram = 3, kMtStatic = 0;

const char* register_name(uint32_t reg) {
  static const char* const names[] = {"BWSCON",   "BANKCON0", "BANKCON1", "BANKCON2", "BANKCON3",
                                      "BANKCON4", "BANKCON5", "BANKCON6", "BANKCON7", "REFRESH",
                                      "BANKSIZE", "MRSRB6",   "MRSRB7"};
  return reg / 4 < std::size(names) ? names[reg / 4] : "?";
}

int memory_type(int bank, uint32_t bankcon) { return bank >= 6 ? static_cast<int>((bankcon >> 15) & 3) : kMtStatic; }
}  // namespace

MemoryController::MemoryController(LogSink log) : log_(std::move(log)) {
  for (int b = 0; b < kBanks; ++b) bankcon_[b] = b >= 6 ? kBankcon67Reset : kBankconReset;
}

int MemoryController::bank_of(uint32_t addr) {
  if (addr >= 0x0c000000 + 0x04000000) return -1;  // above bank 7's largest map
  if (addr >= 0x0c000000) return addr - 0x0c000000 < 0x02000000 ? 6 : 7;
  return static_cast<int>(addr >> 25);
}

unsigned MemoryController::bus_bytes(int bank) const {
  uint32_t dw = bank == 0 ? (bwscon_ >> 1) & 3 : (bwscon_ >> (4 * bank)) & 3;
  return dw == 0 ? 1 : dw == 1 ? 2 : 4;  // 11 is reserved: logged, taken as 32 bits
}

MemoryController::Timing MemoryController::timing(int bank) const {
  uint32_t c = bankcon_[bank];
  unsigned first, next_in_access, sequential;
  switch (memory_type(bank, c)) {
    case kMtSdram: {
      unsigned trcd = 2 + ((c >> 2) & 3);  // 11 is reserved: 5 here
      uint32_t cl = (mrsr_[bank - 6] >> 4) & 7;
      unsigned latency = cl == 0 ? 1 : cl == 2 ? 2 : 3;
      first = trcd + latency;
      next_in_access = sequential = 1;
      break;
    }
    case kMtStatic: {
      first = kFourStep[(c >> 13) & 3] + kFourStep[(c >> 11) & 3] + kTacc[(c >> 8) & 7] + kFourStep[(c >> 6) & 3] +
              kFourStep[(c >> 4) & 3];
      bool page = (c & 3) != 0;
      next_in_access = sequential = page ? kTpac[(c >> 2) & 3] : first;
      break;
    }
    default: {  // FP or EDO DRAM: RAS to CAS, then CAS cycles in the page
      unsigned trcd = 1 + ((c >> 4) & 3), tcas = 1 + ((c >> 3) & 1), tcp = 1 + ((c >> 2) & 1);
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

uint32_t MemoryController::read(uint32_t offset, unsigned size) {
  uint32_t reg = offset & ~3u, v = 0;
  if (reg == kBwscon)
    v = bwscon_;
  else if (reg >= kBankcon0 && reg < kRefresh)
    v = bankcon_[(reg - kBankcon0) / 4];
  else if (reg == kRefresh)
    v = refresh_;
  else if (reg == kBanksize)
    v = banksize_;
  else if (reg == kMrsrb6 || reg == kMrsrb7)
    v = mrsr_[(reg - kMrsrb6) / 4];
  else
    complain(reg, "no register at this offset; reads 0");
  return narrow_read(v, offset, size);
}

void MemoryController::write(uint32_t offset, uint32_t value, unsigned size) {
  uint32_t reg = offset & ~3u;
  uint32_t* r = nullptr;
  uint32_t mask = 0, fixed = 0;
  if (reg == kBwscon) {
    r = &bwscon_, mask = kBwsconWritable, fixed = kDw0Pins;
  } else if (reg >= kBankcon0 && reg < kRefresh) {
    int bank = static_cast<int>((reg - kBankcon0) / 4);
    r = &bankcon_[bank], mask = bank >= 6 ? kBankcon67Mask : kBankconMask;
  } else if (reg == kRefresh) {
    r = &refresh_, mask = kRefreshMask;
  } else if (reg == kBanksize) {
    r = &banksize_, mask = kBanksizeMask;
  } else if (reg == kMrsrb6 || reg == kMrsrb7) {
    r = &mrsr_[(reg - kMrsrb6) / 4], mask = kMrsrMask;
  } else {
    complain(reg, "no register at this offset; write ignored");
    return;
  }
  uint32_t v = (merge_write(*r, offset, value, size) & mask) | fixed;
  if (v == *r) return;
  *r = v;
  check(reg, v);
  changed();
}

void MemoryController::check(uint32_t reg, uint32_t v) {
  if (reg == kBwscon) {
    for (int b = 1; b < kBanks; ++b)
      if (((v >> (4 * b)) & 3) == 3) complain(reg, "bank " + std::to_string(b) + " bus width 11 is reserved");
  } else if (reg >= kBankcon0 + 24 && reg < kRefresh) {
    int mt = static_cast<int>((v >> 15) & 3);
    if (mt == 1 || mt == 2) complain(reg, "FP/EDO DRAM selected; the board has SDRAM in banks 6/7");
    if (mt == kMtSdram && ((v >> 2) & 3) == 3) complain(reg, "SDRAM Trcd 11 is reserved");
  } else if (reg == kRefresh) {
    if (v & (1u << 22)) complain(reg, "self refresh selected: the SDRAM keeps its data but is not accessible");
    if (!(v & (1u << 23))) complain(reg, "refresh disabled: a real SDRAM loses its data");
  } else if (reg == kMrsrb6 || reg == kMrsrb7) {
    uint32_t cl = (v >> 4) & 7;
    if (cl != 0 && cl != 2 && cl != 3) complain(reg, "CAS latency field " + std::to_string(cl) + " is reserved");
    if ((v & 0xf) != 0 || (v & 0x380) != 0)
      complain(reg, "burst length, burst type, test mode and write burst must be 0 (the only mode supported)");
  }
}

void MemoryController::complain(uint32_t reg, const std::string& problem) {
  uint32_t key = reg ^ static_cast<uint32_t>(std::hash<std::string>{}(problem));
  if (std::find(reported_.begin(), reported_.end(), key) != reported_.end()) return;
  reported_.push_back(key);
  char where[64];
  std::snprintf(where, sizeof where, "memory controller: %s (0x%08x): ", register_name(reg), kBase + reg);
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
