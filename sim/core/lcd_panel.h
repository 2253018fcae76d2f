// The S3CEV40's 320 x 240 STN glass as a picture: how each of the 16 grey
// levels the LCD controller drives looks.
//
// A grey level is 0 (white, no ink) to 15 (black); its 8-bit luminance is
// 255 - 17 x level, so 0 is white and 15 black.
// Not modelled: the glass's response time, contrast and viewing angle.
#pragma once
#include <array>
#include <cstdint>

namespace sim {

constexpr int kPanelWidth = 320, kPanelHeight = 240;
// Grey levels 0..15, row by row from the top-left pixel.
using PanelImage = std::array<uint8_t, kPanelWidth * kPanelHeight>;

// 8-bit luminance of a grey level (0 -> 255 white, 15 -> 0 black).
constexpr uint8_t panel_luminance(uint8_t level) { return static_cast<uint8_t>(255 - 17 * (level & 15)); }
// Nearest grey level of an 8-bit luminance.
constexpr uint8_t panel_level(uint8_t luminance) { return static_cast<uint8_t>((255 - luminance + 8) / 17); }

}  // namespace sim
