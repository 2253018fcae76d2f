// The media manifest parser on arbitrary text (against an empty directory,
// so file checks run too).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "media_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::filesystem::path dir = std::filesystem::temp_directory_path();
  auto r = zorvel_media::parse_manifest(text, dir);
  if (!r.ok() && r.error.empty()) __builtin_trap();  // a failure must say why
  return 0;
}
