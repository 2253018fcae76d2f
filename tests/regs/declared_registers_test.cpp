// Every register a model declares, driven through the bus as the CPU sees
// it, on a board fresh from reset: a read gives the declared reset value, a
// write stores the writable bits (whole words and single byte lanes) and
// leaves the read-only ones as they were, and bits outside the register read
// 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "chip/adc.h"
#include "chip/bdma.h"
#include "chip/clock_power.h"
#include "chip/gpio.h"
#include "chip/iis.h"
#include "chip/intc.h"
#include "chip/lcd_controller.h"
#include "chip/memctl.h"
#include "chip/pwm_timer.h"
#include "chip/sbuscon.h"
#include "chip/syscfg.h"
#include "chip/uart.h"
#include "chip/watchdog.h"
#include "machine/board.h"

namespace {

using sim::Field;
using sim::Reg;

// Field arithmetic at the edges: a field at the top bit, a whole word, a
// value wider than its field.
static_assert(Field<31>::mask == 0x80000000u && Field<31>::get(0x80000000u) == 1);
static_assert(Field<0, 32>::mask == ~0u && Field<0, 32>::get(0x12345678u) == 0x12345678u);
static_assert(Field<4, 2>::set(0xff, 1) == 0xdf && Field<4, 2>::of(7) == 0x30);
static_assert(Field<4, 2>::in(0x20) && !Field<4, 2>::in(0xcf));

struct Block {
  const char* name;
  uint32_t base;
  std::span<const Reg> regs;
};

const Block kBlocks[] = {
    {"SYSCFG", sim::SystemConfig::kBase, sim::syscfg_regs::kRegisters},
    {"SBUSCON", sim::BusArbiter::kBase, sim::sbuscon_regs::kRegisters},
    {"MEMCON", sim::MemoryController::kBase, sim::memctl_regs::kRegisters},
    {"CLKPOW", sim::ClockPower::kBase, sim::clock_power_regs::kRegisters},
    {"WDT", sim::Watchdog::kBase, sim::watchdog_regs::kRegisters},
    {"INTC", sim::InterruptController::kBase, sim::intc_regs::kRegisters},
    {"UART0", sim::Uart::kUart0Base, sim::uart_regs::kRegisters},
    {"UART1", sim::Uart::kUart1Base, sim::uart_regs::kRegisters},
    {"PWM", sim::PwmTimers::kBase, sim::pwm_timer_regs::kRegisters},
    {"IOPORT", sim::IoPorts::kBase, sim::gpio_regs::kRegisters},
    {"ADC", sim::Adc::kBase, sim::adc_regs::kRegisters},
    {"IIS", sim::Iis::kBase, sim::iis_regs::kRegisters},
    {"BDMA", sim::Bdma::kBase, sim::bdma_regs::kRegisters},
    {"LCD", sim::LcdController::kBase, sim::lcd_controller_regs::kRegisters},
};

struct Case {
  const Block* block;
  const Reg* reg;
  uint32_t addr() const { return block->base + reg->offset; }
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.block->name << " " << c.reg->name; }

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Block& b : kBlocks)
    for (const Reg& r : b.regs) cases.push_back({&b, &r});
  return cases;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string n = std::string(info.param.block->name) + "_" + info.param.reg->name;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

class DeclaredRegister : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    sim::BoardConfig config;
    config.log = [this](const std::string& l) { log_lines.push_back(l); };
    board = std::make_unique<sim::Board>(std::move(config));
  }
  const Reg& reg() const { return *GetParam().reg; }
  uint32_t addr() const { return GetParam().addr(); }
  uint32_t stored() const { return reg().write_mask & ~reg().live_mask; }
  uint32_t read_only() const { return reg().read_mask & ~reg().write_mask; }

  std::unique_ptr<sim::Board> board;
  std::vector<std::string> log_lines;
};

TEST_P(DeclaredRegister, ReadsItsResetValue) {
  const uint32_t v = board->read32(addr());
  const uint32_t defined = reg().read_mask & ~reg().live_mask;
  EXPECT_EQ(v & defined, reg().reset & defined) << std::hex << "read 0x" << v;
  EXPECT_EQ(v & ~reg().read_mask, 0u) << std::hex << "read 0x" << v;
}

TEST_P(DeclaredRegister, WordWritesKeepReadOnlyBitsAndStoreTheRest) {
  for (uint32_t pattern : {~0u, 0u, 0xa5a5a5a5u, 0x5a5a5a5au}) {
    SCOPED_TRACE(::testing::Message() << std::hex << "write 0x" << pattern);
    const uint32_t before = board->read32(addr());
    board->write32(addr(), pattern);
    const uint32_t after = board->read32(addr());
    EXPECT_EQ(after & read_only(), before & read_only()) << std::hex << "read 0x" << after;
    EXPECT_EQ(after & stored(), pattern & stored()) << std::hex << "read 0x" << after;
    EXPECT_EQ(after & ~reg().read_mask, 0u) << std::hex << "read 0x" << after;
  }
}

TEST_P(DeclaredRegister, ByteAndHalfwordWritesChangeOnlyTheirLanes) {
  for (unsigned size : {1u, 2u}) {
    board->write32(addr(), 0);
    for (unsigned lane = 0; lane < 4; lane += size) {
      SCOPED_TRACE(::testing::Message() << size << "-byte write at byte " << lane);
      const uint32_t before = board->read32(addr());
      if (size == 1)
        board->write8(addr() + lane, 0xff);
      else
        board->write16(addr() + lane, 0xffff);
      const uint32_t after = board->read32(addr());
      const uint32_t lane_mask = (size == 1 ? 0xffu : 0xffffu) << (8 * lane);
      EXPECT_EQ(after & read_only(), before & read_only()) << std::hex << "read 0x" << after;
      EXPECT_EQ(after & stored() & lane_mask, stored() & lane_mask) << std::hex << "read 0x" << after;
      EXPECT_EQ(after & stored() & ~lane_mask, before & stored() & ~lane_mask) << std::hex << "read 0x" << after;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DeclaredRegister, ::testing::ValuesIn(all_cases()), case_name);

// The words of a block's page up to just past its last register that hold
// none: an access there is reported the first time only, and a write there
// is lost.
class UndeclaredOffsets : public ::testing::TestWithParam<const Block*> {};

TEST_P(UndeclaredOffsets, AreReportedOnce) {
  const Block& b = *GetParam();
  uint32_t end = 0;
  for (const Reg& r : b.regs) end = std::max(end, r.offset + 4);
  std::vector<std::string> log;
  sim::BoardConfig config;
  config.log = [&log](const std::string& l) { log.push_back(l); };
  sim::Board board(std::move(config));
  for (uint32_t off = 0; off <= end; off += 4) {
    if (sim::find_reg(b.regs, off)) continue;
    SCOPED_TRACE(::testing::Message() << std::hex << "offset 0x" << off);
    size_t before = log.size();
    board.read32(b.base + off);
    EXPECT_EQ(log.size(), before + 1) << "the first read is reported";
    board.read32(b.base + off);
    board.read32(b.base + off);
    EXPECT_EQ(log.size(), before + 1) << "only once";
    // Nothing there keeps a value: the chip ignores the write.
    board.write32(b.base + off, ~0u);
    board.write32(b.base + off, ~0u);
    EXPECT_LE(log.size(), before + 2) << "a write is reported once at most";
    EXPECT_EQ(board.read32(b.base + off), 0u) << "no register there: the write is not stored";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, UndeclaredOffsets, ::testing::ValuesIn([] {
                           std::vector<const Block*> v;
                           for (const Block& b : kBlocks) v.push_back(&b);
                           return v;
                         }()),
                         [](const ::testing::TestParamInfo<const Block*>& info) { return std::string(info.param->name); });

}  // namespace
