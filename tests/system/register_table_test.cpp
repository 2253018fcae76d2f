// The chip's register tables for the clock and power block, the I/O ports
// and the watchdog, run against the models on a fresh board: reset value,
// which bits a write keeps, read-only and write-1-to-clear registers, and
// the values stored without effect that are reported.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/board.h"

namespace {

struct RegisterCase {
  const char* name;
  uint32_t addr, reset, write, reads_after;
  const char* reported = nullptr;  // part of the log line the write gives
};

void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }

class RegisterTable : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(RegisterTable, ResetWriteMaskAndReport) {
  const RegisterCase& c = GetParam();
  std::vector<std::string> log;
  sim::BoardConfig config;
  config.log = [&](const std::string& l) { log.push_back(l); };
  sim::Board board(config);
  EXPECT_EQ(board.read32(c.addr), c.reset) << std::hex << "reset of " << c.name;
  board.write32(c.addr, c.write);
  EXPECT_EQ(board.read32(c.addr), c.reads_after) << std::hex << c.name << " after writing 0x" << c.write;
  if (c.reported) {
    size_t n = 0;
    for (auto& l : log) n += l.find(c.reported) != std::string::npos;
    EXPECT_EQ(n, 1u) << "one report naming \"" << c.reported << "\"";
    board.write32(c.addr, c.write);
    size_t again = 0;
    for (auto& l : log) again += l.find(c.reported) != std::string::npos;
    EXPECT_EQ(again, 1u) << "reported once only";
  }
}

const RegisterCase kClockPower[] = {
    {"PLLCON", 0x01d80000, 0x38080, 0xffffffff, 0xff3f3},
    {"CLKCON", 0x01d80004, 0x7ff8, 0xfffffff8, 0x7ff8},
    {"CLKCON_all_off", 0x01d80004, 0x7ff8, 0, 0},
    {"CLKSLOW", 0x01d80008, 0x10, 0xffffffff, 0x3f, "CLKSLOW = 0x3f sets PLL_OFF"},
    {"LOCKTIME", 0x01d8000c, 0xfff, 0xffffffff, 0xfff},
    {"LOCKTIME_stored", 0x01d8000c, 0xfff, 0x123, 0x123, "LOCKTIME = 0x123 stored"},
    {"reserved_0x10", 0x01d80010, 0, 0x55, 0, "write of 0x55 to reserved offset 0x10"},
};
INSTANTIATE_TEST_SUITE_P(ClockPower, RegisterTable, ::testing::ValuesIn(kClockPower),
                         [](const auto& info) { return std::string(info.param.name); });

const RegisterCase kPorts[] = {
    {"PCONA", 0x01d20000, 0x3ff, 0xffffffff, 0x3ff},
    {"PCONB", 0x01d20008, 0x7ff, 0xffffffff, 0x7ff},
    {"PCONC", 0x01d20010, 0x0ff0ffff, 0xffffffff, 0xffffffff},
    {"PUPC", 0x01d20018, 0, 0xffffffff, 0xffff},
    {"PCOND", 0x01d2001c, 0, 0xffffffff, 0xffff},
    {"PUPD", 0x01d20024, 0, 0xffffffff, 0xff},
    {"PCONE", 0x01d20028, 0, 0xffffffff, 0x3ffff},
    {"PUPE", 0x01d20030, 0, 0xffffffff, 0x1ff},
    {"PCONF", 0x01d20034, 0, 0xffffffff, 0x3fffff},
    {"PUPF", 0x01d2003c, 0, 0xffffffff, 0x1ff},
    {"PCONG", 0x01d20040, 0, 0xffffffff, 0xffff},
    {"PUPG", 0x01d20048, 0, 0xffffffff, 0xff},
    {"SPUCR", 0x01d2004c, 0x4, 0xffffffff, 0x7, "SPUCR = 0x7 stored"},
    {"EXTINT", 0x01d20050, 0, 0xffffffff, 0x77777777},
    {"EXTINTPND_nothing_pending", 0x01d20054, 0, 0xf, 0},
    {"reserved_0x58", 0x01d20058, 0, 0x1234, 0, "write of 0x1234 to reserved offset 0x58"},
};
INSTANTIATE_TEST_SUITE_P(Ports, RegisterTable, ::testing::ValuesIn(kPorts),
                         [](const auto& info) { return std::string(info.param.name); });

const RegisterCase kWatchdog[] = {
    {"WTCON", 0x01d30000, 0x8021, 0xffffffff, 0xff3d},
    {"WTDAT", 0x01d30004, 0x8000, 0xffffffff, 0xffff},
    {"WTCNT", 0x01d30008, 0x8000, 0x12345, 0x2345},
    {"reserved_0x0c", 0x01d3000c, 0, 0x77, 0, "write of 0x77 to reserved offset 0xc"},
};
INSTANTIATE_TEST_SUITE_P(Watchdog, RegisterTable, ::testing::ValuesIn(kWatchdog),
                         [](const auto& info) { return std::string(info.param.name); });

// EXTINTPND: EINT4..7 set their bit; a write of 1 clears it, of 0 keeps it.
TEST(PortRegisters, ExtintpndIsWriteOneToClear) {
  sim::Board board;
  constexpr uint32_t PCONG = 0x01d20040, EXTINT = 0x01d20050, EXTINTPND = 0x01d20054;
  board.write32(PCONG, 3u << 8);   // PG4: EINT4
  board.write32(EXTINT, 2u << 16); // falling edge
  board.pins().board_drive({sim::Port::G, 4}, false);
  EXPECT_EQ(board.read32(EXTINTPND), 1u);
  board.write32(EXTINTPND, 0xe);
  EXPECT_EQ(board.read32(EXTINTPND), 1u);
  board.write32(EXTINTPND, 1);
  EXPECT_EQ(board.read32(EXTINTPND), 0u);
}

}  // namespace
