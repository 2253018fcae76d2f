// The WAV importer's decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  (void)zorvel_media::decode_wav(file);
  return 0;
}
