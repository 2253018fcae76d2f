// sim::write_panel_png / read_panel_png for the web build, through stb.
#include "recorders/panel_png.h"

#include <vector>

#include "picture_io.h"

namespace sim {

bool write_panel_png(const PanelImage& image, const std::string& path, int scale, std::string& error) {
  if (scale < 1 || scale > 16) {
    error = "screenshot scale must be 1 to 16, not " + std::to_string(scale);
    return false;
  }
  const int w = kPanelWidth * scale, h = kPanelHeight * scale;
  std::vector<uint8_t> pixels(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels[size_t(y) * w + x] = panel_luminance(image[(y / scale) * kPanelWidth + x / scale]);
  return webport::write_png_file(path, w, h, 1, pixels.data(), error);
}

bool read_panel_png(const std::string& path, PanelImage& image, std::string& error) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!webport::read_png_file(path, w, h, rgb, error)) return false;
  const int scale = w / kPanelWidth;
  if (scale < 1 || w != kPanelWidth * scale || h != kPanelHeight * scale) {
    error = path + ": " + std::to_string(w) + " x " + std::to_string(h) +
            " is not the panel's 320 x 240 times an integer scale";
    return false;
  }
  for (int y = 0; y < kPanelHeight; ++y)
    for (int x = 0; x < kPanelWidth; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * scale * w + size_t(x) * scale) * 3];
      image[y * kPanelWidth + x] = panel_level(uint8_t((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000));
    }
  return true;
}

}  // namespace sim
