// The one translation unit with stb_image's and stb_image_write's code: the
// web build's PNG, JPEG and BMP decoder and its PNG encoder (libpng and
// libjpeg are not available to Emscripten here).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_THREAD_LOCALS
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
