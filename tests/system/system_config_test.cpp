// SYSCFG and SBUSCON: reset values, what a write keeps, the settings this
// simulator cannot honour reported once each, and a boot that programs both
// without any "unmodelled register" line.
#include <gtest/gtest.h>

#include "sim_test.h"

namespace {

constexpr uint32_t kSyscfg = 0x01c00000, kNcachbe0 = 0x01c00004, kNcachbe1 = 0x01c00008, kSbuscon = 0x01c40000;

class SystemConfigRegs : public simtest::BoardTest {
 protected:
  void SetUp() override {
    board = std::make_unique<sim::Board>(
        sim::BoardConfig{.log = [this](const std::string& l) { log_lines.push_back(l); }});
  }
  int lines_with(const std::string& text) const {
    int n = 0;
    for (const std::string& l : log_lines) n += l.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(SystemConfigRegs, ResetValuesAndStoredBits) {
  EXPECT_EQ(board->read32(kSyscfg), 0x01u);
  EXPECT_EQ(board->read32(kNcachbe0), 0u);
  EXPECT_EQ(board->read32(kNcachbe1), 0u);
  EXPECT_EQ(board->read32(kSbuscon), 0x8000001bu);
  board->write32(kSyscfg, 0xffffffc0);  // bits above DA read 0
  EXPECT_EQ(board->read32(kSyscfg), 0u);
  board->write32(kNcachbe1, 0x0c7f0c00);
  EXPECT_EQ(board->read32(kNcachbe1), 0x0c7f0c00u);
  EXPECT_EQ(board->read16(kNcachbe1 + 2), 0x0c7fu);
  board->write32(kSbuscon, 0xffffffe4);
  EXPECT_EQ(board->read32(kSbuscon), 0x800000e4u) << "bit 31 and 7..0 only";
  auto& arbiter = board->peripherals().sbuscon;
  EXPECT_EQ(arbiter.priority(0), 3u);  // LCD DMA last
  EXPECT_EQ(arbiter.priority(3), 0u);  // nBREQ first
  EXPECT_EQ(board->peripherals().syscfg.cache_mode(), 0u);
  EXPECT_EQ(lines_with("unmodelled"), 0);
}

TEST_F(SystemConfigRegs, SettingsWithoutEffectHereAreReportedOnce) {
  struct Case {
    uint32_t addr, value;
    const char* line;  // "" for none
  } cases[] = {
      {kSyscfg, 0x0, ""},                                    // the board's mode
      {kSyscfg, 0x2, "SYSCFG: cache mode 01 (4 KB cache, 4 KB SRAM) asked for"},
      {kSyscfg, 0x6, "SYSCFG: cache mode 11 (8 KB cache) asked for"},
      {kSyscfg, 0x4, "SYSCFG: cache mode 10 is reserved"},
      {kSyscfg, 0x8, "SYSCFG: write buffer enabled"},
      {kSyscfg, 0x1, "SYSCFG: stall option SE set"},
      {kSyscfg, 0x10, "SYSCFG: read stall option RSE set"},
      {kSbuscon, 0x8000001b, ""},                            // the board's priorities
      {kSbuscon, 0x0000001b, "SBUSCON: 0x0000001b: round-robin priorities"},
      {kSbuscon, 0x80000000, "SBUSCON: 0x80000000: ZDMA shares priority 0"},
  };
  for (const Case& c : cases) {
    size_t before = log_lines.size();
    board->write32(c.addr, c.value);
    board->write32(c.addr, c.value);  // once only
    if (!*c.line) {
      EXPECT_EQ(log_lines.size(), before) << std::hex << c.value << ": " << log_lines.back();
      continue;
    }
    EXPECT_EQ(lines_with(c.line), 1) << c.line << "\n" << (log_lines.empty() ? "" : log_lines.back());
  }
  EXPECT_EQ(lines_with("the 8 KB stay SRAM at 0x10000000"), 3);
}

TEST_F(SystemConfigRegs, SramStaysUsableWithTheCacheAskedFor) {
  board->write32(kSyscfg, 0x6);
  board->write32(0x10001ffc, 0x12345678);
  EXPECT_EQ(board->read32(0x10001ffc), 0x12345678u);
}

class BootWithSystemConfig : public simtest::BoardTest {};

TEST_F(BootWithSystemConfig, SysInitProgramsBothWithoutAnUnmodelledLine) {
  boot();
  call("sys_init");
  EXPECT_EQ(board->read32(kSyscfg), 0u);
  EXPECT_EQ(board->read32(kSbuscon), 0x8000001bu);
  for (const std::string& l : log_lines) {
    EXPECT_EQ(l.find("0x01c00000"), std::string::npos) << l;
    EXPECT_EQ(l.find("0x01c40000"), std::string::npos) << l;
    EXPECT_EQ(l.find("SYSCFG"), std::string::npos) << l;
    EXPECT_EQ(l.find("SBUSCON"), std::string::npos) << l;
  }
}

}  // namespace
