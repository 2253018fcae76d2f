// PNG files of the panel's picture (via libpng): 8-bit greyscale, each grey
// level as its luminance, 320 x 240 pixels times an integer scale (each
// panel pixel a scale x scale square). Screenshots and golden images.
#pragma once
#include <string>

#include "core/lcd_panel.h"

namespace sim {

// Writes `image` as a PNG, `scale` (1..16) times its size. False with
// `error` set when the file cannot be written or the scale is out of range.
bool write_panel_png(const PanelImage& image, const std::string& path, int scale, std::string& error);
// Reads a PNG made by write_panel_png (any scale; colour or alpha are turned
// to grey) back into grey levels. False with `error` if it cannot be read or
// is not 320 x 240 times an integer scale.
bool read_panel_png(const std::string& path, PanelImage& image, std::string& error);

}  // namespace sim
