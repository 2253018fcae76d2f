// Pixels, lines and boxes: each case draws on a known background and the
// whole screen is compared with the pixels the case names; nothing outside
// the frame buffer may change, whatever the coordinates.
#include <functional>

#include "display_test.h"

namespace {

using namespace display;

struct Call {
  const char* fn;
  std::vector<uint32_t> args;
};
struct DrawCase {
  const char* name;
  uint8_t background;
  std::vector<Call> calls;
  // Grey level expected at (x, y), or -1 for "the background".
  std::function<int(int x, int y)> expected;
};

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }
// Outline of the rectangle (l, t)-(r, b), edges inclusive.
bool outline(int x, int y, int l, int t, int r, int b) {
  return ((x == l || x == r) && in(y, t, b)) || ((y == t || y == b) && in(x, l, r));
}

class LcdDrawTest : public DisplayTest, public ::testing::WithParamInterface<DrawCase> {
 protected:
  void run(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
      ASSERT_TRUE(c.args.size() == 3 || c.args.size() >= 5) << c.fn;
      if (c.args.size() == 3)
        call(c.fn, {c.args[0], c.args[1], c.args[2]});
      else
        call_with_stack(c.fn, c.args);
    }
  }
};

TEST_P(LcdDrawTest, DrawsExactlyTheNamedPixels) {
  const DrawCase& c = GetParam();
  fill(c.background);
  SdramGuard g = guard();
  run(c.calls);
  Screen want;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int e = c.expected(x, y);
      want[y * W + x] = e < 0 ? c.background : static_cast<uint8_t>(e);
    }
  EXPECT_EQ(first_difference(pixels(), want), "");
  auto changed = g.first_change();
  EXPECT_FALSE(changed) << "wrote outside the frame buffer at 0x" << std::hex << changed.value_or(0);
}

constexpr uint32_t B = BLACK, D = DARKGRAY, L = LIGHTGRAY;
constexpr int kBg = -1;

const DrawCase kCases[] = {
    {"PixelEvenXIsTheHighNibble", WHITE, {{"lcd_putpixel", {0, 0, B}}},
     [](int x, int y) { return x == 0 && y == 0 ? BLACK : kBg; }},
    {"PixelOddXIsTheLowNibble", WHITE, {{"lcd_putpixel", {0, 0, B}}, {"lcd_putpixel", {1, 0, L}}},
     [](int x, int y) { return y == 0 && x == 0 ? BLACK : y == 0 && x == 1 ? LIGHTGRAY : kBg; }},
    {"LastPixelIsTheLowNibbleOfTheLastByte", DARKGRAY, {{"lcd_putpixel", {319, 239, B}}},
     [](int x, int y) { return x == 319 && y == 239 ? BLACK : kBg; }},
    {"PixelKeepsItsNeighbour", DARKGRAY, {{"lcd_putpixel", {100, 50, WHITE}}, {"lcd_putpixel", {103, 50, WHITE}}},
     [](int x, int y) { return y == 50 && (x == 100 || x == 103) ? WHITE : kBg; }},
    {"GreyLevelAbove15KeepsTheOtherNibble", DARKGRAY, {{"lcd_putpixel", {101, 9, 0x1f}}},
     [](int x, int y) { return x == 101 && y == 9 ? BLACK : kBg; }},
    {"PixelOffTheScreenIsSkipped", DARKGRAY,
     {{"lcd_putpixel", {320, 0, B}}, {"lcd_putpixel", {0, 240, B}}, {"lcd_putpixel", {65535, 65535, B}},
      {"lcd_putpixel", {400, 239, B}}},
     [](int, int) { return kBg; }},
    {"HlineOfOnePixel", WHITE, {{"lcd_draw_hline", {10, 10, 5, B, 1}}},
     [](int x, int y) { return x == 10 && y == 5 ? BLACK : kBg; }},
    {"HlineBandIsASquare", WHITE, {{"lcd_draw_hline", {0, 3, 0, B, 4}}},
     [](int x, int y) { return x <= 3 && y <= 3 ? BLACK : kBg; }},
    {"HlineOddStartEvenEnd", LIGHTGRAY, {{"lcd_draw_hline", {3, 8, 7, D, 2}}},
     [](int x, int y) { return in(x, 3, 8) && in(y, 7, 8) ? DARKGRAY : kBg; }},
    {"HlineWholeRow", LIGHTGRAY, {{"lcd_draw_hline", {0, 319, 120, B, 1}}},
     [](int, int y) { return y == 120 ? BLACK : kBg; }},
    {"VlineBandOverOddAndEvenColumns", LIGHTGRAY, {{"lcd_draw_vline", {5, 200, 7, D, 3}}},
     [](int x, int y) { return in(x, 7, 9) && in(y, 5, 200) ? DARKGRAY : kBg; }},
    {"WidthZeroDrawsNothing", LIGHTGRAY,
     {{"lcd_draw_hline", {0, 100, 10, B, 0}}, {"lcd_draw_vline", {0, 100, 10, B, 0}},
      {"lcd_draw_box", {0, 0, 100, 100, B, 0}}},
     [](int, int) { return kBg; }},
    {"StartBeyondEndDrawsNothing", LIGHTGRAY,
     {{"lcd_draw_hline", {20, 10, 5, B, 3}}, {"lcd_draw_vline", {30, 20, 5, B, 3}}},
     [](int, int) { return kBg; }},
    {"BoxOfWidthOneLiesOnItsCoordinates", WHITE, {{"lcd_draw_box", {53, 36, 99, 82, B, 1}}},
     [](int x, int y) { return outline(x, y, 53, 36, 99, 82) ? BLACK : kBg; }},
    {"BoxRingsGrowInward", WHITE, {{"lcd_draw_box", {0, 0, 9, 9, B, 2}}},
     [](int x, int y) { return outline(x, y, 0, 0, 9, 9) || outline(x, y, 1, 1, 8, 8) ? BLACK : kBg; }},
    {"BoxWiderThanItsHalfFillsIt", LIGHTGRAY, {{"lcd_draw_box", {0, 0, 5, 5, D, 100}}},
     [](int x, int y) { return x <= 5 && y <= 5 ? DARKGRAY : kBg; }},
    {"HlinePastTheCornerIsClipped", LIGHTGRAY, {{"lcd_draw_hline", {300, 400, 238, B, 5}}},
     [](int x, int y) { return x >= 300 && y >= 238 ? BLACK : kBg; }},
    {"VlinePastTheCornerIsClipped", LIGHTGRAY, {{"lcd_draw_vline", {230, 65535, 318, B, 10}}},
     [](int x, int y) { return x >= 318 && y >= 230 ? BLACK : kBg; }},
    {"LinesEntirelyOffTheScreenDrawNothing", LIGHTGRAY,
     {{"lcd_draw_hline", {320, 400, 0, B, 3}}, {"lcd_draw_hline", {0, 10, 240, B, 3}},
      {"lcd_draw_vline", {240, 300, 0, B, 3}}, {"lcd_draw_vline", {0, 10, 320, B, 3}},
      {"lcd_draw_hline", {0, 65535, 65535, B, 65535}}},
     [](int, int) { return kBg; }},
    {"BoxPastTheCornerKeepsItsOnScreenEdges", LIGHTGRAY, {{"lcd_draw_box", {310, 230, 330, 250, B, 1}}},
     [](int x, int y) { return (y == 230 && x >= 310) || (x == 310 && y >= 230) ? BLACK : kBg; }},
    {"BoxWithRingsPastZeroDoesNotWrap", LIGHTGRAY, {{"lcd_draw_box", {2, 2, 4, 4, B, 65535}}},
     [](int x, int y) { return in(x, 2, 4) && in(y, 2, 4) ? BLACK : kBg; }},
};

INSTANTIATE_TEST_SUITE_P(Cases, LcdDrawTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LcdPixelTest : public DisplayTest {};

TEST_F(LcdPixelTest, PutpixelBytesFollowTheFormat) {
  call("lcd_clear");
  call("lcd_putpixel", {0, 0, BLACK});
  EXPECT_EQ(fb()[0], 0xf0);
  call("lcd_putpixel", {1, 0, LIGHTGRAY});
  EXPECT_EQ(fb()[0], 0xf5);
  call("lcd_putpixel", {319, 239, BLACK});
  EXPECT_EQ(fb()[kBufferSize - 1], 0x0f);
}

TEST_F(LcdPixelTest, GetpixelReadsEachNibbleAndWhiteOffTheScreen) {
  for (int i = 0; i < kBufferSize; ++i) fb()[i] = static_cast<uint8_t>(i * 37 + 11);
  const Screen want = pixels();
  const std::pair<int, int> points[] = {{0, 0}, {1, 0}, {2, 0}, {319, 0}, {0, 1}, {318, 239}, {319, 239},
                                        {157, 99}, {158, 99}, {33, 200}};
  for (auto [x, y] : points)
    EXPECT_EQ(call("lcd_getpixel", {uint32_t(x), uint32_t(y)}), want[y * W + x]) << x << "," << y;
  for (int x = 0; x < W; x += 7) EXPECT_EQ(call("lcd_getpixel", {uint32_t(x), 123}), want[123 * W + x]) << x;
  EXPECT_EQ(call("lcd_getpixel", {320, 0}), WHITE);
  EXPECT_EQ(call("lcd_getpixel", {0, 240}), WHITE);
  EXPECT_EQ(call("lcd_getpixel", {65535, 65535}), WHITE);
}

TEST_F(LcdPixelTest, ClearMakesEveryPixelWhite) {
  fill(DARKGRAY);
  SdramGuard g = guard();
  call("lcd_clear");
  EXPECT_EQ(pixels(), filled(WHITE));
  EXPECT_FALSE(g.first_change());
}

}  // namespace
