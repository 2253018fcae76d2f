// lcd_init programs the controller register by register, the two address
// words follow the buffer's address, and lcd_on/lcd_off switch only ENVID.
#include "display_test.h"

namespace {

using namespace display;

constexpr uint32_t kClkcon = 0x01d80004, kPcond = 0x01d2001c, kPupd = 0x01d20024;
constexpr uint32_t kLcdc = 0x01f00000;
constexpr uint32_t kLcdcon1 = kLcdc + 0x00, kLcdsaddr1 = kLcdc + 0x08, kLcdsaddr2 = kLcdc + 0x0c;
constexpr uint32_t kLinecntMask = 0xffc00000;  // LCDCON1 31:22: read-only line counter

class LcdInitTest : public DisplayTest {};

TEST_F(LcdInitTest, LeavesEveryRegisterWithItsValue) {
  board->write32(kClkcon, 0);
  call("lcd_init");
  struct Reg {
    const char* name;
    uint32_t addr, value;
  };
  const Reg table[] = {
      {"CLKCON", kClkcon, 0x4c0},  // LCD with the BDMA and GPIO clocks it needs
      {"PCOND", kPcond, 0xaaaa},          {"PUPD", kPupd, 0xff},
      {"DITHMODE", kLcdc + 0x44, 0x12210}, {"DP1_2", kLcdc + 0x20, 0xa5a5},
      {"DP4_7", kLcdc + 0x24, 0xba5da65},  {"DP3_5", kLcdc + 0x28, 0xa5a5f},
      {"DP2_3", kLcdc + 0x2c, 0xd6b},      {"DP5_7", kLcdc + 0x30, 0xeb7b5ed},
      {"DP3_4", kLcdc + 0x34, 0x7dbe},     {"DP4_5", kLcdc + 0x38, 0x7ebdf},
      {"DP6_7", kLcdc + 0x3c, 0x7fdfbfe},  {"REDLUT", kLcdc + 0x14, 0},
      {"GREENLUT", kLcdc + 0x18, 0},       {"BLUELUT", kLcdc + 0x1c, 0},
      {"LCDCON2", kLcdc + 0x04, 0x13cef},  {"LCDCON3", kLcdc + 0x40, 0},
      {"LCDSADDR3", kLcdc + 0x10, 0x50},
  };
  for (const Reg& r : table) EXPECT_EQ(board->read32(r.addr), r.value) << r.name;
  EXPECT_EQ(board->read32(kLcdcon1) & ~kLinecntMask, 0x1c020u);
  EXPECT_EQ(call("lcd_status"), 0u);
  EXPECT_TRUE(board->peripherals().lcd.unsupported_reason().empty())
      << board->peripherals().lcd.unsupported_reason();
}

TEST_F(LcdInitTest, AddressWordsDescribeTheRealBuffer) {
  call("lcd_init");
  const uint32_t sa1 = board->read32(kLcdsaddr1), sa2 = board->read32(kLcdsaddr2);
  EXPECT_EQ(fb_addr % 4, 0u);
  EXPECT_EQ((sa1 >> 27) & 3, 2u) << "MODESEL: 16 grey levels";
  EXPECT_EQ(((sa1 >> 21) & 0x3f) << 22 | (sa1 & 0x1fffff) << 1, fb_addr) << "LCDBANK:LCDBASEU";
  EXPECT_EQ((sa2 >> 29) & 1, 1u) << "BSWP";
  EXPECT_EQ((sa2 >> 21) & 0xff, 0u) << "MVAL";
  EXPECT_EQ((sa2 & 0x1fffff) << 1, (fb_addr + kBufferSize) & 0x3fffff) << "LCDBASEL";
  EXPECT_EQ(board->peripherals().lcd.frame_address(), fb_addr);
}

TEST_F(LcdInitTest, AddressWordsForABufferAt0x0c200000) {
  boot_image(simtest::test_image("lcd_probe.elf"));
  ASSERT_EQ(fb_addr, 0x0c200000u);
  call("lcd_init");
  EXPECT_EQ(board->read32(kLcdsaddr1), 0x16100000u);
  EXPECT_EQ(board->read32(kLcdsaddr2), 0x20104b00u);
}

TEST_F(LcdInitTest, OnAndOffSwitchOnlyEnvidAndInitSwitchesOffAgain) {
  call("lcd_init");
  fill(DARKGRAY);
  call("lcd_on");
  EXPECT_EQ(board->read32(kLcdcon1) & ~kLinecntMask, 0x1c021u);
  EXPECT_EQ(call("lcd_status"), 1u);
  call("lcd_off");
  EXPECT_EQ(board->read32(kLcdcon1) & ~kLinecntMask, 0x1c020u);
  EXPECT_EQ(call("lcd_status"), 0u);
  call("lcd_on");
  call("lcd_init");
  EXPECT_EQ(board->read32(kLcdcon1) & ~kLinecntMask, 0x1c020u);
  EXPECT_EQ(call("lcd_status"), 0u);
  EXPECT_EQ(pixels(), filled(DARKGRAY)) << "the buffer survives init, on and off";
}

TEST_F(LcdInitTest, BufferIsAllWhiteAtLoadInItsOwnSection) {
  const sim::ElfSection* data = board->elf().section(".data");
  const sim::ElfSection* section = board->elf().section(".lcdbuffer");
  ASSERT_NE(section, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(section->addr, fb_addr);
  EXPECT_EQ(section->size, uint32_t(kBufferSize));
  EXPECT_GE(section->addr, data->addr + data->size) << "after .data";
  EXPECT_EQ(section->type, 1u) << "PROGBITS: part of the loaded image";
  EXPECT_EQ(pixels(), filled(WHITE));
  EXPECT_EQ(call("lcd_status"), 0u);
}

}  // namespace
