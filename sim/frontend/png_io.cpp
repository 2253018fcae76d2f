#include "png_io.h"

#include <png.h>

#include <cstdio>

namespace frontend {

bool write_png(const std::string& path, const Image& img, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": cannot create the picture";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    error = path + ": cannot write the picture";
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < img.height; ++y)
    png_write_row(png, const_cast<png_bytep>(img.rgb.data() + static_cast<size_t>(y) * img.width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) {
    error = path + ": cannot write the picture";
    return false;
  }
  return true;
}

bool read_png(const std::string& path, Image& img, std::string& error) {
  png_image im{};
  im.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&im, path.c_str())) {
    error = path + ": not a readable PNG picture (" + im.message + ")";
    return false;
  }
  im.format = PNG_FORMAT_RGB;
  img.width = static_cast<int>(im.width);
  img.height = static_cast<int>(im.height);
  img.rgb.assign(PNG_IMAGE_SIZE(im), 0);
  if (!png_image_finish_read(&im, nullptr, img.rgb.data(), 0, nullptr)) {
    error = path + ": cannot decode the picture (" + im.message + ")";
    png_image_free(&im);
    return false;
  }
  return true;
}

}  // namespace frontend
