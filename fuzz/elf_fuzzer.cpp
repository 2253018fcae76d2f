// The ELF loader's parser on arbitrary bytes: must reject or accept, never crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/elf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::string error;
  auto img = sim::ElfImage::parse(bytes, "fuzz.elf", error);
  if (img) {
    for (const auto& s : img->symbols()) (void)img->describe(s.value);
    (void)img->symbol("main");
  }
  return 0;
}
