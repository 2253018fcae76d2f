#include "picture_io.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>

#include "wav_file.h"

namespace webport {

bool write_png_file(const std::string& path, int w, int h, int channels, const uint8_t* pixels, std::string& error) {
  if (!stbi_write_png(path.c_str(), w, h, channels, pixels, w * channels)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool read_png_file(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) {
    error = "cannot open " + path;
    return false;
  }
  int n = 0;
  stbi_uc* p = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 3);
  if (!p || bytes.size() < 8 || bytes[0] != 0x89 || bytes[1] != 'P') {
    error = path + ": not a readable PNG picture (" + (p ? "not a PNG" : stbi_failure_reason()) + ")";
    if (p) stbi_image_free(p);
    return false;
  }
  rgb.assign(p, p + size_t(w) * size_t(h) * 3);
  stbi_image_free(p);
  return true;
}

}  // namespace webport
