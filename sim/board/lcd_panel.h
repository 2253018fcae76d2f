// The S3CEV40's 320 x 240 STN glass as a picture: how each of the 16 grey
// levels the LCD controller drives looks, and PNG files of what the panel
// shows (via libpng).
//
// A grey level is 0 (white, no ink) to 15 (black); in a PNG it is the 8-bit
// grey value 255 - 17 x level, so 0 is white and 15 black. PNGs are 8-bit
// greyscale, 320 x 240 pixels times an integer scale (each panel pixel a
// scale x scale square).
// Not modelled: the glass's response time, contrast and viewing angle.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace sim {

constexpr int kPanelWidth = 320, kPanelHeight = 240;
// Grey levels 0..15, row by row from the top-left pixel.
using PanelImage = std::array<uint8_t, kPanelWidth * kPanelHeight>;

// 8-bit luminance of a grey level (0 -> 255 white, 15 -> 0 black).
constexpr uint8_t panel_luminance(uint8_t level) { return static_cast<uint8_t>(255 - 17 * (level & 15)); }
// Nearest grey level of an 8-bit luminance.
constexpr uint8_t panel_level(uint8_t luminance) { return static_cast<uint8_t>((255 - luminance + 8) / 17); }

// Writes `image` as a PNG, `scale` (1..16) times its size. False with
// `error` set when the file cannot be written or the scale is out of range.
bool write_panel_png(const PanelImage& image, const std::string& path, int scale, std::string& error);
// Reads a PNG made by write_panel_png (any scale; colour or alpha are turned
// to grey) back into grey levels. False with `error` if it cannot be read or
// is not 320 x 240 times an integer scale.
bool read_panel_png(const std::string& path, PanelImage& image, std::string& error);

}  // namespace sim
