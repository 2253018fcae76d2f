// Wallpapers: the pixel data is taken from the offset in the file header,
// rows bottom-up, every byte inverted, and the whole buffer overwritten.
#include <random>

#include "display_test.h"

namespace {

using namespace display;

class LcdWallpaperTest : public DisplayTest {
 protected:
  // A bitmap file at `addr`: header bytes 0..offset-1 filled with 0xee
  // except the offset field, then 38400 bytes of pseudo-random pixel data.
  std::vector<uint8_t> make_bitmap(uint32_t addr, uint32_t offset, uint32_t seed) {
    std::vector<uint8_t> file(offset + kBufferSize + 64, 0xee);
    file[0] = 'B';
    file[1] = 'M';
    for (int i = 0; i < 4; ++i) file[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
    std::mt19937 rng(seed);
    for (int i = 0; i < kBufferSize; ++i) file[offset + i] = static_cast<uint8_t>(rng());
    EXPECT_TRUE(board->write_block(addr, file));
    return file;
  }
};

TEST_F(LcdWallpaperTest, CopiesRowsBottomUpInvertedFromTheDataOffset) {
  // 118 is the usual offset of a 16-colour bitmap; the others cover a
  // word-aligned, an odd and a far offset, and a file at an odd address.
  struct Case {
    uint32_t addr, offset;
  };
  const Case cases[] = {{kWallpaper, 118}, {kWallpaper, 120}, {kWallpaper, 119},
                        {kWallpaper + 0x10000, 1078}, {kWallpaper + 0x20001, 118}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " at 0x" << std::hex << c.addr);
    const std::vector<uint8_t> file = make_bitmap(c.addr, c.offset, seed++);
    fill(DARKGRAY);
    SdramGuard g = guard();
    call("lcd_putWallpaper", {c.addr});
    const uint8_t* b = fb();
    int wrong = 0;
    for (int s = 0; s < H; ++s)
      for (int k = 0; k < 160; ++k)
        wrong += b[(239 - s) * 160 + k] != static_cast<uint8_t>(~file[c.offset + s * 160 + k]);
    EXPECT_EQ(wrong, 0) << "bytes not copied as the inverted bottom-up rows";
    EXPECT_FALSE(g.first_change());
  }
}

TEST_F(LcdWallpaperTest, FirstDataByteIsTheBottomLeftPair) {
  std::vector<uint8_t> file(118 + kBufferSize, 0xff);  // 15 everywhere: white
  file[10] = 118, file[11] = file[12] = file[13] = 0;
  file[118] = 0x0f;
  ASSERT_TRUE(board->write_block(kWallpaper, file));
  fill(DARKGRAY);
  call("lcd_putWallpaper", {kWallpaper});
  EXPECT_EQ(fb()[239 * 160], 0xf0);
  Screen want = filled(WHITE);
  want[239 * W + 0] = BLACK;
  EXPECT_EQ(first_difference(pixels(), want), "");
}

TEST_F(LcdWallpaperTest, ABlankCellOverAWallpaperIsWhite) {
  std::vector<uint8_t> file(118 + kBufferSize, 0x00);  // 0 everywhere: black
  file[10] = 118;
  ASSERT_TRUE(board->write_block(kWallpaper, file));
  call("lcd_putWallpaper", {kWallpaper});
  call("lcd_putchar", {41, 33, BLACK, ' '});
  Screen want = filled(BLACK);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 8; ++c) want[(33 + r) * W + 41 + c] = WHITE;
  EXPECT_EQ(first_difference(pixels(), want), "");
}

}  // namespace
