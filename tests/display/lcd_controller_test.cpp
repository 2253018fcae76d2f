// The LCD controller model showing what the firmware draws: the picture is
// fetched from memory as the registers say, shows only with ENVID set and
// the clock on, and frames follow CLKVAL, the geometry and the master clock.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "display_test.h"
#include "golden.h"

namespace {

using namespace display;

constexpr uint32_t kWtcon = 0x01d30000, kPllcon = 0x01d80000, kClkslow = 0x01d80008;
constexpr uint32_t kLcdcon1 = 0x01f00000, kLcdsaddr1 = 0x01f00008, kLcdsaddr2 = 0x01f0000c,
                   kLcdsaddr3 = 0x01f00010;

class LcdControllerTest : public DisplayTest {
 protected:
  sim::LcdController& lcd() { return board->peripherals().lcd; }

  // A test card: grey ramp, boxes, lines and text in several sizes.
  void draw_test_card() {
    call("lcd_init");
    call("lcd_clear");
    for (uint32_t level = 0; level < 16; ++level)
      call_with_stack("lcd_draw_hline", {20 * level, 20 * level + 19, 200, level, 40});
    call_with_stack("lcd_draw_box", {0, 0, 319, 239, BLACK, 3});
    call_with_stack("lcd_draw_box", {53, 36, 99, 82, DARKGRAY, 5});
    call_with_stack("lcd_draw_vline", {10, 190, 160, BLACK, 1});
    call("lcd_puts", {8, 8, BLACK, put_string("S3CEV40 zorvel")});
    call("lcd_puts_x2", {111, 40, BLACK, put_string("Ma\xf1" "ana")});
    call("lcd_puthex", {171, 100, DARKGRAY, 0xc0ffee});
    call("lcd_putint", {170, 120, BLACK, uint32_t(-2147483647 - 1)});
    call("lcd_putpixel", {319, 239, WHITE});
  }
  // Grey levels of the memory at `addr` laid out as 240 rows of 160 bytes,
  // `stride` bytes apart, high nibble first.
  Screen memory_as_screen(uint32_t addr, uint32_t stride = 160) {
    Screen s;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint8_t b = board->read8(addr + y * stride + x / 2);
        s[y * W + x] = (b >> (x & 1 ? 0 : 4)) & 15;
      }
    return s;
  }
  bool mentions(const std::string& text) {
    return std::count_if(log_lines.begin(), log_lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; }) > 0;
  }
};

TEST_F(LcdControllerTest, ShowsWhatTheFirmwareDrewWithEnvidSet) {
  draw_test_card();
  EXPECT_FALSE(lcd().showing()) << "lcd_init leaves the output off";
  call("lcd_on");
  ASSERT_TRUE(lcd().showing()) << lcd().unsupported_reason();
  const Screen shown = lcd().snapshot();
  EXPECT_EQ(first_difference(shown, pixels()), "");
  EXPECT_TRUE(golden::matches(shown, GOLDEN_DIR "/test_card.png"));
  EXPECT_EQ(shown[0], BLACK);
  EXPECT_EQ(shown[200 * W + 20 * 7 + 5], 7u);
  EXPECT_FALSE(mentions("LCD controller")) << "nothing reported for the firmware's set";
}

TEST_F(LcdControllerTest, ScreenshotIsTheSnapshotAsAPng) {
  draw_test_card();
  call("lcd_on");
  const Screen shown = lcd().snapshot();
  for (int scale : {1, 3}) {
    const std::string path = "lcd_screenshot_x" + std::to_string(scale) + ".png";
    std::string error;
    ASSERT_TRUE(sim::write_panel_png(shown, path, scale, error)) << error;
    Screen back;
    ASSERT_TRUE(sim::read_panel_png(path, back, error)) << error;
    EXPECT_EQ(first_difference(back, shown), "") << "scale " << scale;
    std::ifstream f(path, std::ios::binary);
    unsigned char header[24];
    f.read(reinterpret_cast<char*>(header), sizeof header);
    const uint32_t w = header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19];
    const uint32_t h = header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23];
    EXPECT_EQ(w, 320u * scale);
    EXPECT_EQ(h, 240u * scale);
    std::remove(path.c_str());
  }
  EXPECT_EQ(sim::panel_luminance(WHITE), 255);
  EXPECT_EQ(sim::panel_luminance(BLACK), 0);
  std::string error;
  EXPECT_FALSE(sim::write_panel_png(lcd().snapshot(), "/nonexistent-dir/x.png", 1, error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos) << error;
  EXPECT_FALSE(sim::write_panel_png(lcd().snapshot(), "x.png", 0, error));
}

TEST_F(LcdControllerTest, NothingShowsWithEnvidClearOrTheClockOff) {
  draw_test_card();
  call("lcd_on");
  ASSERT_TRUE(lcd().showing());
  call("lcd_off");
  EXPECT_FALSE(lcd().showing());
  EXPECT_EQ(lcd().snapshot(), filled(WHITE)) << "an undriven panel is blank white";

  call("lcd_on");
  call("power_off", {6});
  EXPECT_FALSE(lcd().showing());
  EXPECT_EQ(lcd().snapshot(), filled(WHITE));
  call("power_on", {6});
  EXPECT_TRUE(lcd().showing());
  EXPECT_EQ(first_difference(lcd().snapshot(), pixels()), "");
}

TEST_F(LcdControllerTest, FetchFollowsStartAddressOffsizeAndByteSwap) {
  call("lcd_init");
  for (int i = 0; i < kBufferSize; ++i) fb()[i] = static_cast<uint8_t>(i * 131 + i / 160);
  call("lcd_on");
  const uint32_t sa1 = board->read32(kLcdsaddr1), sa2 = board->read32(kLcdsaddr2);

  // BSWP clear: each 32-bit word is shown from its most significant byte.
  board->write32(kLcdsaddr2, sa2 & ~(1u << 29));
  ASSERT_TRUE(lcd().showing());
  Screen swapped = lcd().snapshot();
  const Screen plain = pixels();
  for (int y = 0; y < H; y += 37)
    for (int x = 0; x < W; ++x) {
      const int byte = x / 2, from = (byte ^ 3) * 2 + (x & 1);
      ASSERT_EQ(swapped[y * W + x], plain[y * W + from]) << x << "," << y;
    }
  board->write32(kLcdsaddr2, sa2);

  // One row further on: row y shows buffer row y + 1, the last the memory after it.
  board->write32(kLcdsaddr1, sa1 + 80);
  board->write32(kLcdsaddr2, sa2 + 80);
  ASSERT_TRUE(lcd().showing()) << lcd().unsupported_reason();
  EXPECT_EQ(first_difference(lcd().snapshot(), memory_as_screen(fb_addr + 160)), "");

  // OFFSIZE 80: every other row of a 320-byte-wide virtual screen.
  board->write32(kLcdsaddr1, sa1);
  board->write32(kLcdsaddr3, (80 << 9) | 80);
  board->write32(kLcdsaddr2, sa2 + 240 * 80);
  ASSERT_TRUE(lcd().showing()) << lcd().unsupported_reason();
  EXPECT_EQ(first_difference(lcd().snapshot(), memory_as_screen(fb_addr, 320)), "");

  // INVVD shows every level inverted.
  board->write32(kLcdsaddr3, 80);
  board->write32(kLcdsaddr2, sa2);
  board->write32(kLcdcon1, 0x1c023);
  Screen inverted = lcd().snapshot();
  for (int i = 0; i < W * H; ++i) ASSERT_EQ(inverted[i], 15 - plain[i]) << i;
}

TEST_F(LcdControllerTest, AFrameWrappingPastItsBankStaysInTheBank) {
  // Frames starting 160 and 80 bytes before the end of the 4 MB bank at
  // 0x0c400000: the address counter wraps to the bank's start, within a row
  // in the second case.
  call("lcd_init");
  for (uint32_t i = 0; i < 160; ++i) board->write8(0x0c3fff60 + i, static_cast<uint8_t>(0x12 + i));
  for (uint32_t i = 0; i < 320; ++i) board->write8(0x0c000000 + i, static_cast<uint8_t>(0x9a + 3 * i));
  call("lcd_on");
  for (uint32_t start : {0x0c3fff60u, 0x0c3fffb0u}) {
    SCOPED_TRACE(testing::Message() << std::hex << start);
    board->write32(kLcdsaddr1, (start >> 1) | 0x10000000);
    board->write32(kLcdsaddr2, (((start + kBufferSize) & 0x3fffff) >> 1) | 0x20000000);
    ASSERT_TRUE(lcd().showing()) << lcd().unsupported_reason();
    const Screen shown = lcd().snapshot();
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < W; ++x) {
        const uint32_t addr = 0x0c000000 | ((start + 160 * y + x / 2) & 0x3fffff);
        ASSERT_EQ(shown[y * W + x], (board->read8(addr) >> (x & 1 ? 0 : 4)) & 15) << x << "," << y;
      }
  }
}

TEST_F(LcdControllerTest, UnsupportedRegisterSetsAreReportedOnceAndShowNothing) {
  struct Case {
    const char* name;
    uint32_t addr, value;
    const char* reported;
  };
  const Case cases[] = {
      {"8-bit single scan", kLcdcon1, 0x1c041, "DISMODE 2"},
      {"4-bit dual scan", kLcdcon1, 0x1c001, "DISMODE 0"},
      {"4 grey levels", kLcdsaddr1, 0, "MODESEL 1"},
      {"CLKVAL 1", kLcdcon1, 0x01021, "CLKVAL 1"},
      {"inverted VLINE", kLcdcon1, 0x1c029, "INVLINE"},
      {"end not matching", kLcdsaddr2, 0, "LCDBASEL"},
      {"another geometry", 0x01f00004, 0x13c7f, "LINEVAL 127"},
      {"page width", kLcdsaddr3, 40, "PAGEWIDTH 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_lines.clear();
    boot();
    call("lcd_init");
    call("lcd_on");
    ASSERT_TRUE(lcd().showing());
    uint32_t value = c.value;
    if (c.addr == kLcdsaddr1) value = (board->read32(kLcdsaddr1) & ~(3u << 27)) | (1u << 27);
    if (c.addr == kLcdsaddr2) value = board->read32(kLcdsaddr2) + 2;
    board->write32(c.addr, value);
    EXPECT_FALSE(lcd().showing());
    EXPECT_EQ(lcd().snapshot(), filled(WHITE));
    call("lcd_off");
    call("lcd_on");
    const auto n = std::count_if(log_lines.begin(), log_lines.end(),
                                 [&](const std::string& l) { return l.find(c.reported) != std::string::npos; });
    EXPECT_EQ(n, 1) << (log_lines.empty() ? "nothing reported" : log_lines.back());
  }
}

TEST_F(LcdControllerTest, DutyPatternsAreDecodedAndOddOnesReported) {
  call("lcd_init");
  call("lcd_on");
  const int fractions[8][2] = {{1, 2}, {4, 7}, {3, 5}, {2, 3}, {5, 7}, {3, 4}, {4, 5}, {6, 7}};
  for (int i = 0; i < 8; ++i) {
    const auto d = lcd().duty(i);
    EXPECT_EQ(d.ones * fractions[i][1], d.bits * fractions[i][0]) << "pattern " << i;
  }
  EXPECT_FALSE(mentions("duty"));
  board->write32(0x01f00024, 0xba5da64);  // DP4_7 with one bit less
  board->write32(0x01f00044, 0x12211);    // DITHMODE
  board->write32(0x01f00044, 0x12212);
  EXPECT_TRUE(lcd().showing()) << "dithering is not modelled: the levels still show";
  const auto n = std::count_if(log_lines.begin(), log_lines.end(),
                               [](const std::string& l) { return l.find("DP4_7 duty is 15/28") != std::string::npos; });
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(mentions("DITHMODE other than 0x12210"));
}

class LcdTimingTest : public LcdControllerTest {
 protected:
  void SetUp() override {
    boot_image(simtest::test_image("lcd_probe.elf"));
    board->write32(kWtcon, 0);  // the probe idles without start-up: no watchdog
  }
  void use_64mhz() {
    board->write32(kPllcon, 0x38060);  // (56 + 8) x 8 MHz / (6 + 2)
    board->write32(kClkslow, 0);
    ASSERT_EQ(board->mclk(), 64000000u);
  }
  uint32_t linecnt() { return board->read32(kLcdcon1) >> 22; }
};

TEST_F(LcdTimingTest, FramePeriodFollowsClkvalTheGeometryAndTheMasterClock) {
  use_64mhz();
  call("lcd_init");
  // Line: 80 VCLKs of 56 MCLKs, plus 4 (WLH) and 4 (WDLY): 4488 MCLKs.
  constexpr uint64_t kFrameCycles = 4488ull * 240;
  EXPECT_EQ(lcd().frame_cycles(), kFrameCycles);
  EXPECT_EQ(lcd().frame_period(), sim::time_of_cycles(kFrameCycles, 64000000));
  EXPECT_EQ(lcd().frames(), 0u);

  const sim::Picos t0 = board->now();
  board->write32(kLcdcon1, 0x1c021);  // ENVID
  advance(sim::ms(1000));
  const uint64_t cycles = sim::cycles_in(board->now() - t0, 64000000);
  EXPECT_EQ(lcd().frames(), cycles / kFrameCycles);
  EXPECT_GE(lcd().frames(), 59u);
  EXPECT_EQ(linecnt(), 239 - (cycles % kFrameCycles) / 4488) << "LINECNT counts down over the frame";

  // Clock gated: the controller stops; frames and LINECNT freeze.
  const uint64_t before = lcd().frames();
  call("power_off", {6});
  const uint32_t frozen = linecnt();
  advance(sim::ms(500));
  EXPECT_EQ(lcd().frames(), before);
  EXPECT_EQ(linecnt(), frozen);

  // Back on at 8 MHz: eight times longer frames.
  board->write32(kClkslow, 0x10);
  ASSERT_EQ(board->mclk(), 8000000u);
  call("power_on", {6});
  const sim::Picos t1 = board->now();
  const uint64_t at_t1 = lcd().frames();
  advance(sim::ms(1000));
  EXPECT_EQ(lcd().frames() - at_t1, sim::cycles_in(board->now() - t1, 8000000) / kFrameCycles);
  EXPECT_EQ(lcd().frame_period(), sim::time_of_cycles(kFrameCycles, 8000000));
}

TEST_F(LcdTimingTest, LineBlankAndPulseWidthsLengthenTheLine) {
  call("lcd_init");
  board->write32(0x01f00004, 0x13cef | (3u << 21));  // LINEBLANK 3: 24 MCLKs
  board->write32(kLcdcon1, 0x1c020 | (2u << 10) | (3u << 8));  // WLH 12, WDLY 16
  EXPECT_EQ(lcd().frame_cycles(), (80ull * 56 + 12 + 16 + 24) * 240);
}

}  // namespace
