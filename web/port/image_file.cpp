// zorvel_media's picture decoding for the web build: PNG, JPEG and BMP all
// through stb_image (libpng and libjpeg are not available to Emscripten
// here), with the same size limits, white ground and luma weights.
#include "image_file.h"

#include <stb_image.h>

#include <algorithm>
#include <cstdlib>

namespace zorvel_media {
namespace {

image_decode_result failure(std::string why) {
  image_decode_result r;
  r.error = std::move(why);
  return r;
}

uint8_t luma_of(int r, int g, int b) { return uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000); }
int over_white(int c, int a) { return (c * a + 255 * (255 - a) + 127) / 255; }

bool starts_with(const std::vector<uint8_t>& b, std::initializer_list<uint8_t> sig) {
  return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
}

}  // namespace

image_decode_result decode_image(const std::vector<uint8_t>& bytes, uint64_t max_pixels) {
  const char* format = starts_with(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}) ? "PNG"
                       : starts_with(bytes, {0xff, 0xd8, 0xff})                          ? "JPEG"
                       : starts_with(bytes, {'B', 'M'})                                  ? "BMP"
                                                                                         : nullptr;
  if (!format) return failure("not a PNG, JPEG or BMP picture (unknown signature)");
  if (bytes.size() > size_t(INT32_MAX)) return failure(std::string(format) + " file too large");
  const std::string cannot = std::string("cannot decode the ") + format + " picture (stb_image: ";
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n))
    return failure(cannot + stbi_failure_reason() + ")");
  uint64_t aw = uint64_t(std::abs(w)), ah = uint64_t(std::abs(h));
  if (aw == 0 || ah == 0 || aw > MAX_PICTURE_SIDE || ah > MAX_PICTURE_SIDE || aw * ah > max_pixels)
    return failure("unsupported picture size " + std::to_string(aw) + " x " + std::to_string(ah) + " (1 to " +
                   std::to_string(MAX_PICTURE_SIDE) + " pixels a side, " + std::to_string(max_pixels) +
                   " pixels in all)");
  stbi_uc* rgba = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
  if (!rgba) return failure(cannot + stbi_failure_reason() + ")");
  image_decode_result r;
  r.format = format;
  r.luma = grey_image(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = rgba + (size_t(y) * size_t(w) + size_t(x)) * 4;
      r.luma.at(x, y) = luma_of(over_white(p[0], p[3]), over_white(p[1], p[3]), over_white(p[2], p[3]));
    }
  stbi_image_free(rgba);
  return r;
}

}  // namespace zorvel_media
