#include "media_preload.h"

#include <cstdio>
#include <cstring>

#include "core/board.h"
#include "media_manifest.h"

namespace sim {

bool preload_media(Board& board, const std::string& dir, std::string& error) {
  // The manifest checks keep every entry inside SDRAM; a host pointer that
  // is still missing means the board's memory map and the checks disagree.
  std::string write_error;
  error = zorvel_media::load_media(dir, [&](uint32_t addr, std::span<const uint8_t> bytes) {
    uint8_t* p = board.host_ptr(addr, static_cast<uint32_t>(bytes.size()));
    if (p)
      std::memcpy(p, bytes.data(), bytes.size());
    else if (write_error.empty()) {
      char at[16];
      std::snprintf(at, sizeof at, "0x%08x", addr);
      write_error = dir + ": no board memory for " + std::to_string(bytes.size()) + " bytes at " + at;
    }
  });
  if (error.empty()) error = write_error;
  return error.empty();
}

}  // namespace sim
