// Text: opaque cells at even and odd x, double size, strings, numbers, and
// cells clipped at the right and bottom edges. Each case is compared over the
// whole screen with cells painted from the font table the image holds.
#include "display_test.h"

namespace {

using namespace display;

class LcdTextTest : public DisplayTest {
 protected:
  // Runs `draw` on a LIGHTGRAY screen and checks the screen equals `want`
  // and that only the frame buffer (and `extra`) changed.
  void expect_drawn(const std::function<void()>& draw, const Screen& want,
                    std::vector<std::pair<uint32_t, uint32_t>> extra = {}) {
    SdramGuard g = guard(std::move(extra));
    draw();
    EXPECT_EQ(first_difference(pixels(), want), "");
    auto changed = g.first_change();
    EXPECT_FALSE(changed) << "wrote outside the frame buffer at 0x" << std::hex << changed.value_or(0);
  }
  // The .bss after the buffer holds the number operations' digit buffers.
  std::vector<std::pair<uint32_t, uint32_t>> number_buffers() {
    return {{fb_addr + kBufferSize, sym("_data_end")}};
  }
};

TEST_F(LcdTextTest, CellsAreOpaqueAtEvenAndOddX) {
  struct Case {
    int x, y;
    uint8_t color, ch;
  };
  const Case cases[] = {
      {0, 0, BLACK, 'A'},      {1, 0, BLACK, 'A'},      {101, 37, DARKGRAY, 'g'}, {200, 100, BLACK, '%'},
      {7, 200, BLACK, 0xf1},   {8, 200, BLACK, 0xd1},   {33, 50, BLACK, ' '},      {34, 50, BLACK, 0x00},
      {311, 224, BLACK, 0x80}, {312, 224, LIGHTGRAY, 'W'}, {150, 3, WHITE, '#'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "char 0x" << std::hex << int(c.ch) << std::dec << " at " << c.x << "," << c.y);
    fill(LIGHTGRAY);
    Screen want = filled(LIGHTGRAY);
    ref_cell(want, c.x, c.y, c.color, c.ch);
    expect_drawn([&] { call("lcd_putchar", {uint32_t(c.x), uint32_t(c.y), c.color, c.ch}); }, want);
  }
}

TEST_F(LcdTextTest, OddXKeepsTheOuterNibblesOfTheFirstAndFifthByte) {
  fill(LIGHTGRAY);
  call("lcd_putchar", {11, 20, BLACK, ' '});
  for (int r = 0; r < 16; ++r) {
    const uint8_t* row = fb() + 160 * (20 + r);
    EXPECT_EQ(row[5], 0x50) << "row " << r;  // pixel 10 kept, 11 white
    for (int b = 6; b <= 8; ++b) EXPECT_EQ(row[b], 0x00) << "row " << r;
    EXPECT_EQ(row[9], 0x05) << "row " << r;  // pixel 18 white, 19 kept
  }
}

TEST_F(LcdTextTest, DoubleSizeDrawsEachFontPixelAsABlock) {
  fill(LIGHTGRAY);
  call("lcd_putchar_x2", {0, 0, BLACK, 'A'});
  const Screen s = pixels();
  int ink = 0;
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 16; ++c) {
      const bool bit = font[16 * 'A' + r / 2] & (0x80 >> (c / 2));
      ASSERT_EQ(s[r * W + c], bit ? BLACK : WHITE) << c << "," << r;
      ink += bit;
    }
  EXPECT_GT(ink, 0);
  for (int r = 0; r < 40; ++r) EXPECT_EQ(s[r * W + 16], LIGHTGRAY) << "column 16 untouched, row " << r;
  for (int c = 0; c < 20; ++c) EXPECT_EQ(s[32 * W + c], LIGHTGRAY) << "row 32 untouched, column " << c;

  for (auto [x, y] : {std::pair{1, 3}, std::pair{303, 207}, std::pair{150, 100}}) {
    fill(LIGHTGRAY);
    Screen want = filled(LIGHTGRAY);
    ref_cell(want, x, y, DARKGRAY, 0xf1, 2);
    expect_drawn([&] { call("lcd_putchar_x2", {uint32_t(x), uint32_t(y), DARKGRAY, 0xf1}); }, want);
  }
}

TEST_F(LcdTextTest, StringsAdvanceOneCellPerCharacter) {
  const std::string text = "Hola, mundo! 0123 ~{}";
  for (int zoom : {1, 2}) {
    SCOPED_TRACE(zoom);
    fill(LIGHTGRAY);
    Screen want = filled(LIGHTGRAY);
    ref_string(want, 3, 40, BLACK, text.substr(0, zoom == 1 ? text.size() : 19), zoom);
    const uint32_t s = put_string(zoom == 1 ? text : text.substr(0, 19));
    expect_drawn([&] { call(zoom == 1 ? "lcd_puts" : "lcd_puts_x2", {3, 40, BLACK, s}); }, want);
  }
  fill(LIGHTGRAY);
  const uint32_t empty = put_string("");
  expect_drawn([&] {
    call("lcd_puts", {5, 5, BLACK, empty});
    call("lcd_puts_x2", {5, 5, BLACK, empty});
  }, filled(LIGHTGRAY));
}

TEST_F(LcdTextTest, NumbersPrintTheirDigits) {
  struct Case {
    const char* fn;
    uint32_t value;
    std::string text;
    int zoom;
  };
  const Case cases[] = {
      {"lcd_putint", 0, "0", 1},
      {"lcd_putint", uint32_t(-7), "-7", 1},
      {"lcd_putint", 2147483647u, "2147483647", 1},
      {"lcd_putint", 0x80000000u, "-2147483648", 1},
      {"lcd_putint", 1000000, "1000000", 1},
      {"lcd_puthex", 0, "0", 1},
      {"lcd_puthex", 255, "ff", 1},
      {"lcd_puthex", 0x1000, "1000", 1},
      {"lcd_puthex", 0xffffffffu, "ffffffff", 1},
      {"lcd_puthex", 0xa5c30b9du, "a5c30b9d", 1},
      {"lcd_putint_x2", uint32_t(-7), "-7", 2},
      {"lcd_putint_x2", 0x80000000u, "-2147483648", 2},
      {"lcd_puthex_x2", 0xffffffffu, "ffffffff", 2},
      {"lcd_puthex_x2", 0, "0", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + " " + c.text);
    fill(LIGHTGRAY);
    Screen want = filled(LIGHTGRAY);
    ref_string(want, 9, 60, BLACK, c.text, c.zoom);
    expect_drawn([&] { call(c.fn, {9, 60, BLACK, c.value}); }, want, number_buffers());
  }
}

TEST_F(LcdTextTest, CellsPastTheRightAndBottomEdgeAreClipped) {
  // The calibration prompt's case: 39 characters at x = 10, the last cell
  // (a blank) covering x 314..321.
  const std::string prompt = "Pulse en el centro de la cruz, despues ";
  ASSERT_EQ(prompt.size(), 39u);
  fill(LIGHTGRAY);
  Screen want = filled(LIGHTGRAY);
  ref_string(want, 10, 100, BLACK, prompt);
  const uint32_t s = put_string(prompt);
  expect_drawn([&] { call("lcd_puts", {10, 100, BLACK, s}); }, want);
  const Screen got = pixels();
  for (int r = 100; r < 117; ++r)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(got[r * W + x], LIGHTGRAY) << "wrapped into x " << x << ", row " << r;

  struct Case {
    const char* fn;
    int x, y;
    std::string text;
    int zoom;
  };
  const Case cases[] = {
      {"lcd_puts", 300, 230, "XyZ", 1},   // right and bottom at once
      {"lcd_puts", 0, 239, "Wq", 1},      // one row left on the screen
      {"lcd_puts", 317, 0, "M", 1},       // odd x, three columns left
      {"lcd_puts_x2", 290, 215, "Ag", 2},
      {"lcd_puts_x2", 0, 225, "n", 2},
      {"lcd_puts", 320, 0, "off", 1},     // wholly off the screen
      {"lcd_puts", 0, 240, "off", 1},
      {"lcd_puts_x2", 65530, 65530, "off", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    fill(LIGHTGRAY);
    Screen want = filled(LIGHTGRAY);
    ref_string(want, c.x, c.y, DARKGRAY, c.text, c.zoom);
    const uint32_t str = put_string(c.text);
    expect_drawn([&] { call(c.fn, {uint32_t(c.x), uint32_t(c.y), DARKGRAY, str}); }, want);
  }
}

TEST_F(LcdTextTest, EveryGlyphDrawsFromTheFontTable) {
  // All 256 codes, 16 rows of 16 cells at alternating even and odd x.
  fill(LIGHTGRAY);
  Screen want = filled(LIGHTGRAY);
  for (int code = 0; code < 256; ++code) {
    const int x = 19 * (code % 16) + (code / 16) % 2, y = 14 * (code / 16);
    call("lcd_putchar", {uint32_t(x), uint32_t(y), BLACK, uint32_t(code)});
    ref_cell(want, x, y, BLACK, static_cast<uint8_t>(code));
  }
  EXPECT_EQ(first_difference(pixels(), want), "");
}

}  // namespace
