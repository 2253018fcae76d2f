// frontend::write_png / read_png for the web build, through stb.
#include "png_io.h"

#include "picture_io.h"

namespace frontend {

bool write_png(const std::string& path, const Image& img, std::string& error) {
  if (webport::write_png_file(path, img.width, img.height, 3, img.rgb.data(), error)) return true;
  error = path + ": cannot create the picture";
  return false;
}

bool read_png(const std::string& path, Image& img, std::string& error) {
  return webport::read_png_file(path, img.width, img.height, img.rgb, error);
}

}  // namespace frontend
