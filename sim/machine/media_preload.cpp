#include "machine/media_preload.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "machine/board.h"
#include "media_manifest.h"

#include <algorithm>
#include <filesystem>

namespace sim {

namespace {

std::string hex32(uint64_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08llx", static_cast<unsigned long long>(v));
  return b;
}

// Bytes a BMP file needs by its own header (0 if it has no BMP header).
uint64_t bmp_needs(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  uint8_t h[30] = {};
  if (!f.read(reinterpret_cast<char*>(h), sizeof h) || h[0] != 'B' || h[1] != 'M') return 0;
  auto u32 = [&](int o) { return uint32_t(h[o]) | uint32_t(h[o + 1]) << 8 | uint32_t(h[o + 2]) << 16 | uint32_t(h[o + 3]) << 24; };
  int64_t width = int32_t(u32(18)), height = int32_t(u32(22));
  uint64_t bpp = uint64_t(h[28]) | uint64_t(h[29]) << 8;
  if (width <= 0 || height == 0 || bpp == 0) return 0;
  uint64_t row = (uint64_t(width) * bpp + 31) / 32 * 4;
  return uint64_t(u32(10)) + row * uint64_t(height < 0 ? -height : height);
}

// What the manifest may not cover: the firmware's loaded image and the
// loader's area at the top of SDRAM (the mode stacks and the handler
// slots). The board would overwrite the media there, or the media the
// firmware. A BMP shorter than its own header says is refused too.
std::string check_entries(Board& board, const std::string& dir) {
  zorvel_media::manifest_result m = zorvel_media::read_manifest(dir);
  if (!m.ok()) return m.error;
  std::string where = (std::filesystem::path(dir) / zorvel_media::MANIFEST_NAME).string();
  uint64_t floor = kSdramBase + kSdramSize;
  for (const Board::StackUse& s : board.stack_use()) floor = std::min<uint64_t>(floor, s.limit);
  for (const zorvel_media::manifest_entry& e : m.entries) {
    uint64_t a0 = e.address, a1 = e.address + e.size;
    std::string me = where + ":" + std::to_string(e.line) + ": '" + e.file + "' (" + std::to_string(e.size) +
                     " bytes at " + hex32(a0) + ".." + hex32(a1 - 1) + ")";
    if (board.has_firmware())
      for (const ElfSegment& s : board.elf().segments())
        if (s.memsz && a0 < uint64_t(s.paddr) + s.memsz && s.paddr < a1)
          return me + " overlaps the firmware image (" + hex32(s.paddr) + ".." + hex32(uint64_t(s.paddr) + s.memsz - 1) + ")";
    if (a1 > floor)
      return me + " reaches the stacks and handler slots (" + hex32(floor) + ".." + hex32(kSdramBase + kSdramSize - 1) + ")";
    uint64_t need = bmp_needs(e.path);
    if (need > e.size)
      return me + " is short: its BMP header needs " + std::to_string(need) + " bytes";
  }
  return "";
}

}  // namespace

bool preload_media(Board& board, const std::string& dir, std::string& error) {
  error = check_entries(board, dir);
  if (!error.empty()) return false;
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
