// PNG files for screenshots and golden pictures (libpng).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace frontend {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top first
};

bool write_png(const std::string& path, const Image& img, std::string& error);
bool read_png(const std::string& path, Image& img, std::string& error);

}  // namespace frontend
