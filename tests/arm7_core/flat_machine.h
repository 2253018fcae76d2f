// A core on flat memory: 1 MB of RAM at 0 (wait states settable), a page
// of registers at 0x00200000 reached through the slow path, nothing else
// (an access there aborts).
#pragma once
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "arm7.h"
#include "state.h"

namespace arm7_test {

constexpr uint32_t kRamSize = 1u << 20, kIoBase = 0x00200000, kCode = 0x1000;

struct FlatBus : arm7::Bus {
  std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize);
  uint8_t cycles[2][3] = {{1, 1, 1}, {1, 1, 1}};
  uint32_t io[1024] = {};
  unsigned io_cycles = 3;
  std::vector<std::pair<uint32_t, uint32_t>> io_writes;  // addr, value

  arm7::Region region(uint32_t addr) override {
    arm7::Region r;
    if (addr < kRamSize) {
      r.base = 0, r.size = kRamSize, r.host = ram.data(), r.writable = true;
      std::memcpy(r.cycles, cycles, sizeof cycles);
    } else {
      r.base = addr & ~0xfffu, r.size = 4096;
    }
    return r;
  }
  bool read(uint32_t addr, unsigned size, unsigned, uint32_t& value, unsigned& cyc) override {
    if (addr - kIoBase >= 4096) return false;
    uint32_t word = io[(addr - kIoBase) / 4];
    value = size == 4 ? word : (word >> ((addr & 3) * 8)) & (size == 2 ? 0xffff : 0xff);
    cyc = io_cycles;
    return true;
  }
  bool write(uint32_t addr, unsigned size, uint32_t value, unsigned, unsigned& cyc) override {
    if (addr - kIoBase >= 4096) return false;
    uint32_t& word = io[(addr - kIoBase) / 4];
    unsigned shift = (addr & 3) * 8;
    uint32_t mask = size == 4 ? ~0u : (size == 2 ? 0xffffu : 0xffu) << shift;
    word = (word & ~mask) | ((value << shift) & mask);
    io_writes.push_back({addr, value});
    cyc = io_cycles;
    return true;
  }

  uint32_t word(uint32_t addr) const {
    uint32_t v;
    std::memcpy(&v, &ram[addr], 4);
    return v;
  }
  void set_word(uint32_t addr, uint32_t v) { std::memcpy(&ram[addr], &v, 4); }
  // ARM code from `addr` on, a word each.
  template <typename Words>
  void set_words(uint32_t addr, const Words& words) {
    for (uint32_t w : words) set_word(addr, w), addr += 4;
  }
  void set_half(uint32_t addr, uint16_t v) { std::memcpy(&ram[addr], &v, 2); }
};

// Records what the core reports; refuses exceptions when told to.
struct Recorder : arm7::Client {
  struct Seen {
    arm7::Exception e;
    uint32_t pc, addr;
  };
  std::vector<Seen> exceptions;
  bool refuse = false;
  std::vector<uint32_t> hooks;
  std::vector<std::pair<uint32_t, bool>> watched;  // addr, write
  bool on_exception(arm7::Exception e, uint32_t pc, uint32_t addr) override {
    exceptions.push_back({e, pc, addr});
    return !refuse;
  }
  void on_watchpoint(uint32_t addr, unsigned, bool write, uint32_t) override { watched.push_back({addr, write}); }
  void on_code_hook(uint32_t pc) override { hooks.push_back(pc); }
};

using Regs = std::vector<std::pair<int, uint32_t>>;

struct Machine {
  FlatBus bus;
  Recorder client;
  arm7::Core core{bus, &client};

  // Code at `addr`, PC there, in the given mode and state.
  void load_arm(std::initializer_list<uint32_t> words, uint32_t addr = kCode) {
    bus.set_words(addr, words);
    core.invalidate(0, kRamSize);
  }
  void load_thumb(std::initializer_list<uint16_t> halves, uint32_t addr = kCode) {
    for (uint16_t h : halves) bus.set_half(addr, h), addr += 2;
    core.invalidate(0, kRamSize);
  }
  void start(uint32_t cpsr, const Regs& regs = {}, uint32_t pc = kCode) {
    core.set_cpsr(cpsr);
    core.set_reg(15, pc);
    for (auto [n, v] : regs) core.set_reg(n, v);
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) core.step();
  }
};

constexpr uint32_t kSvcArm = arm7::kSvc | arm7::kFlagI | arm7::kFlagF;
constexpr uint32_t kSvcThumb = kSvcArm | arm7::kFlagT;

}  // namespace arm7_test

namespace arm7_test {

constexpr uint32_t N = arm7::kFlagN, Z = arm7::kFlagZ, C = arm7::kFlagC, V = arm7::kFlagV;
using Words = std::vector<std::pair<uint32_t, uint32_t>>;  // addr, value

// One instruction (or a few) from a given state to an expected one.
struct Case {
  const char* name;
  std::vector<uint32_t> code;  // ARM words or Thumb halfwords at kCode, one step each
  uint32_t cpsr;               // before (mode, state, flags)
  Regs regs;                   // before
  Words mem;                   // before
  Regs expect;                 // after; 15 is the next instruction's address
  uint32_t flags;              // NZCV after
  Words expect_mem = {};
};

inline void run_case(const Case& k) {
  SCOPED_TRACE(k.name);
  Machine m;
  bool thumb = k.cpsr & arm7::kFlagT;
  uint32_t addr = kCode;
  for (uint32_t w : k.code) {
    if (thumb)
      m.bus.set_half(addr, uint16_t(w)), addr += 2;
    else
      m.bus.set_word(addr, w), addr += 4;
  }
  for (auto [a, v] : k.mem) m.bus.set_word(a, v);
  m.start(k.cpsr, k.regs);
  m.steps(int(k.code.size()));
  for (auto [n, v] : k.expect) EXPECT_EQ(m.core.reg(n), v) << "r" << n;
  EXPECT_EQ(m.core.cpsr() & 0xf0000000u, k.flags) << "flags";
  for (auto [a, v] : k.expect_mem) EXPECT_EQ(m.bus.word(a), v) << "word at 0x" << std::hex << a;
  EXPECT_TRUE(m.client.exceptions.empty());
}

}  // namespace arm7_test
