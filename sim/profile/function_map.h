// Address -> function, for the profiler: the ELF's function symbols (and
// sized or next-symbol-bounded assembly labels), plus named ranges the owner
// adds (the boot ROM) and pseudo functions for exception roots and code
// outside every symbol.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class ElfImage;

class FunctionMap {
 public:
  using Id = uint32_t;
  static constexpr Id kUnknown = 0;  // code no symbol covers

  FunctionMap();
  // Every function symbol of `elf` (a Thumb symbol's bit 0 dropped; C++
  // names demangled). Labels without a size reach up to the next symbol.
  void add_elf(const ElfImage& elf);
  // A range no symbol names (the boot ROM). Symbols win where both cover.
  void add_range(uint32_t begin, uint32_t end, const std::string& name);
  // A name that covers no address (an exception's root frame).
  Id add_pseudo(const std::string& name);

  // The function holding `addr`, kUnknown if none.
  Id at(uint32_t addr) const;
  const std::string& name(Id id) const { return funcs_[id].name; }
  uint32_t begin(Id id) const { return funcs_[id].begin; }
  uint32_t end(Id id) const { return funcs_[id].end; }
  size_t size() const { return funcs_.size(); }

 private:
  struct Func {
    uint32_t begin, end;  // [begin, end); empty for pseudo functions
    std::string name;
  };
  std::vector<Func> funcs_;
  std::vector<Id> by_addr_;  // symbols, sorted by begin, not overlapping
  std::vector<Id> ranges_;   // add_range, looked at where no symbol covers
};

}  // namespace sim
