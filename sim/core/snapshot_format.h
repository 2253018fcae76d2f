// The snapshot container (docs/snapshot-format.md): a header (magic,
// version) and named sections, each with its length, so a reader finds the
// sections it knows and skips the others. What goes in each section is the
// owner's business (Board::save_state and the models' serialize()).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/state_io.h"

namespace sim {

constexpr char kSnapshotMagic[8] = {'S', '3', 'C', 'E', 'V', 'S', 'N', 'P'};
constexpr uint32_t kSnapshotVersion = 2;

class SnapshotWriter {
 public:
  SnapshotWriter();
  // Appends section `name` with what `fill` writes.
  void section(const std::string& name, const std::function<void(StateIo&)>& fill);
  // The finished snapshot (closed with the "end" section).
  std::vector<uint8_t> finish();

 private:
  std::vector<uint8_t> out_;
};

class SnapshotReader {
 public:
  // Checks the header and the section table; false with `error` (wrong
  // magic or version, truncated).
  bool parse(const std::vector<uint8_t>& data, std::string& error);
  bool has(const std::string& name) const { return sections_.count(name) != 0; }
  // Loads section `name` with `read`, which must use all of it; false with
  // `error` naming the section and the problem (missing, truncated, bytes
  // left over, or what `read` found wrong).
  bool load(const std::string& name, const std::function<void(StateIo&)>& read, std::string& error) const;
  std::vector<std::string> names() const;

 private:
  struct Span {
    const uint8_t* data;
    size_t size;
  };
  std::map<std::string, Span> sections_;
};

// 64-bit FNV-1a, for identifying images (firmware, boot ROM).
uint64_t fnv1a64(const void* data, size_t n, uint64_t h = 0xcbf29ce484222325ull);

// Whole files; errors name the file.
bool write_snapshot_file(const std::string& path, const std::vector<uint8_t>& data, std::string& error);
bool read_snapshot_file(const std::string& path, std::vector<uint8_t>& data, std::string& error);

}  // namespace sim
