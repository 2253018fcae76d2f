// Fixture for the application on the firmware itself: boot with the default
// media preloaded, read the frame buffer, and what a wallpaper shows.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/elf.h"
#include "media_preload.h"
#include "sim_test.h"

namespace apptest {

using namespace simtest;

constexpr int kW = 320, kH = 240;
constexpr uint8_t kBlack = 0xf, kWhite = 0x0;
using Screen = std::vector<uint8_t>;  // kW * kH grey levels, row by row

struct Pad {
  int xleft, yup, xright, ydown;
};
constexpr Pad kPads[16] = {
    {9, 213, 77, 240},  {87, 213, 155, 240},  {165, 213, 233, 240}, {243, 213, 311, 240},
    {53, 36, 99, 82},   {109, 36, 155, 82},   {165, 36, 211, 82},   {221, 36, 267, 82},
    {53, 92, 99, 138},  {109, 92, 155, 138},  {165, 92, 211, 138},  {221, 92, 267, 138},
    {53, 148, 99, 194}, {109, 148, 155, 194}, {165, 148, 211, 194}, {221, 148, 267, 194},
};

inline uint32_t wallpaper_addr(int n) { return 0x0c660000 + 0x10000 * n; }

class AppTest : public BoardTest {
 protected:
  void boot_app() {
    boot();
    std::string error;
    ASSERT_TRUE(sim::preload_media(*board, MEDIA_DIR, error)) << error;
    lcd_buffer = sym("lcd_buffer");
  }

  uint8_t pixel(int x, int y) {
    uint8_t b = board->read8(lcd_buffer + 160 * y + x / 2);
    return (x & 1) ? (b & 0xf) : (b >> 4);
  }
  Screen screen() {
    Screen s(kW * kH);
    const uint8_t* p = board->host_ptr(lcd_buffer, kW * kH / 2);
    for (int i = 0; i < kW * kH; ++i) s[i] = (i & 1) ? (p[i / 2] & 0xf) : (p[i / 2] >> 4);
    return s;
  }
  void set_pixel(int x, int y, uint8_t c) {
    uint32_t a = lcd_buffer + 160 * y + x / 2;
    uint8_t b = board->read8(a);
    board->write8(a, (x & 1) ? uint8_t((b & 0xf0) | c) : uint8_t((b & 0x0f) | (c << 4)));
  }
  // What wallpaper n shows: value v at grey 15 - v, bottom row first.
  Screen wallpaper(int n) {
    uint32_t base = wallpaper_addr(n);
    uint32_t off = board->read32(base + 10);
    Screen s(kW * kH);
    for (int sy = 0; sy < kH; ++sy)
      for (int x = 0; x < kW; ++x) {
        uint8_t b = board->read8(base + off + 160 * sy + x / 2);
        uint8_t v = (x & 1) ? (b & 0xf) : (b >> 4);
        s[(kH - 1 - sy) * kW + x] = 15 - v;
      }
    return s;
  }
  // Glyph row `line` of character `ch` in the firmware's font.
  uint8_t glyph(uint8_t ch, int line) { return board->read8(sym("font") + 16 * ch + line); }

  // Address range of a firmware function.
  std::pair<uint32_t, uint32_t> function_range(const std::string& name) {
    for (const sim::ElfSymbol& s : board->elf().symbols())
      if (s.name == name) return {s.value, s.value + s.size};
    ADD_FAILURE() << "no function " << name;
    return {0, 0};
  }

  uint32_t lcd_buffer = 0;
};

// Pixels where two screens differ, as "(x, y) a->b" lines (at most `max`).
inline std::string diff(const Screen& a, const Screen& b, int max = 8) {
  std::string out;
  int n = 0;
  for (int i = 0; i < kW * kH; ++i)
    if (a[i] != b[i]) {
      if (n++ < max)
        out += "(" + std::to_string(i % kW) + ", " + std::to_string(i / kW) + ") " + std::to_string(a[i]) +
               "->" + std::to_string(b[i]) + "\n";
    }
  if (n > max) out += "... " + std::to_string(n) + " pixels in all\n";
  return out;
}

}  // namespace apptest
