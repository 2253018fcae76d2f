// Reader of 32-bit little-endian ARM ELF executables: loadable segments,
// sections and symbols. Errors name the file and what is wrong with it.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ElfSegment {
  uint32_t paddr, vaddr, memsz, flags;
  std::vector<uint8_t> data;  // p_filesz bytes; the rest up to memsz is zero
};
struct ElfSection {
  std::string name;
  uint32_t addr, size, type, flags;
};
struct ElfSymbol {
  std::string name;
  uint32_t value, size;
  uint8_t type;  // STT_*
};

class ElfImage {
 public:
  // Parses `bytes`; on failure returns nullopt and sets `error` to
  // "<path>: <problem>".
  static std::optional<ElfImage> parse(const std::vector<uint8_t>& bytes, const std::string& path,
                                       std::string& error);
  static std::optional<ElfImage> load(const std::string& path, std::string& error);

  uint32_t entry() const { return entry_; }
  const std::vector<ElfSegment>& segments() const { return segments_; }
  const std::vector<ElfSection>& sections() const { return sections_; }
  const std::vector<ElfSymbol>& symbols() const { return symbols_; }
  std::optional<uint32_t> symbol(const std::string& name) const;
  // Name of the function containing `addr`, with the offset ("main+0x1c").
  std::string describe(uint32_t addr) const;
  const ElfSection* section(const std::string& name) const;

 private:
  uint32_t entry_ = 0;
  std::vector<ElfSegment> segments_;
  std::vector<ElfSection> sections_;
  std::vector<ElfSymbol> symbols_;
  std::map<std::string, uint32_t> by_name_;
  std::map<uint32_t, size_t> funcs_;  // function start -> index in symbols_
};

}  // namespace sim
