// The scenario-script parser on arbitrary text: accepts, or rejects with a
// message that names the file and line; never crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  frontend::Script script;
  std::string error;
  if (!frontend::parse_script(text, "fuzz.scn", script, error) && error.find("fuzz.scn") == std::string::npos)
    __builtin_trap();
  return 0;
}
