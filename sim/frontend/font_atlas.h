// The window's text atlas: the board font's 256 cells of 8 x 16 pixels in a
// 16 x 16 grid (code c at column c % 16, row c / 16), one byte per pixel,
// 1 for ink. Built from the table the firmware stores, aliases included, so
// that the window draws every code the way the panel shows it.
#pragma once
#include <array>
#include <cstdint>

#include "board_font.h"

namespace frontend {

struct FontAtlas {
  static constexpr int kWidth = 16 * 8, kHeight = 16 * FONT8X16_ROWS;
  std::array<uint8_t, kWidth * kHeight> ink{};
  bool at(int x, int y) const { return ink[y * kWidth + x] != 0; }
};

inline FontAtlas build_font_atlas() {
  static constexpr font8x16_table table = font8x16_build();
  static_assert(table.well_formed, "the board font's glyph source is malformed");
  FontAtlas a;
  for (int code = 0; code < FONT8X16_GLYPHS; ++code)
    for (int r = 0; r < FONT8X16_ROWS; ++r) {
      unsigned char bits = table.bytes[code * FONT8X16_ROWS + r];
      int y = (code / 16) * FONT8X16_ROWS + r;
      for (int c = 0; c < 8; ++c) a.ink[y * FontAtlas::kWidth + (code % 16) * 8 + c] = (bits >> (7 - c)) & 1;
    }
  return a;
}

}  // namespace frontend
