// The BMP importer's decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  auto r = zorvel_media::decode_bmp(file);
  (void)r;
  return 0;
}
