// PNG files through stb for the web build: writing any 8-bit grey or RGB
// picture, reading one as RGB.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace webport {

// `channels` 1 (grey) or 3 (RGB); false with `error` naming the path.
bool write_png_file(const std::string& path, int w, int h, int channels, const uint8_t* pixels, std::string& error);
// The picture as RGB, 3 bytes a pixel; false with `error` (stb's reason).
bool read_png_file(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb, std::string& error);

}  // namespace webport
