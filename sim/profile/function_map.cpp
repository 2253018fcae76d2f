#include "profile/function_map.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

#include "core/elf.h"

namespace sim {

namespace {
constexpr uint8_t kSttNotype = 0, kSttFunc = 2;
constexpr uint32_t kShfExecinstr = 4;
constexpr uint32_t kMaxLabelReach = 0x10000;  // a label without a size, at most this far

// C++ names as written in the source ("(anonymous namespace)::delay_loop(unsigned int)").
std::string demangled(const std::string& name) {
  if (name.rfind("_Z", 0) != 0) return name;
  int status = 0;
  char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : name;
  std::free(d);
  return out;
}
}  // namespace

FunctionMap::FunctionMap() { funcs_.push_back({0, 0, "[unknown]"}); }

void FunctionMap::add_elf(const ElfImage& elf) {
  auto executable = [&](uint32_t addr) {
    for (const ElfSection& s : elf.sections())
      if ((s.flags & kShfExecinstr) && addr >= s.addr && addr - s.addr < s.size) return true;
    return false;
  };
  struct Sym {
    uint32_t addr, size;
    const std::string* name;
  };
  std::vector<Sym> syms;
  for (const ElfSymbol& s : elf.symbols()) {
    if (s.type != kSttFunc && s.type != kSttNotype) continue;
    uint32_t addr = s.value & ~1u;
    if (!executable(addr)) continue;
    syms.push_back({addr, s.size, &s.name});
  }
  // One name per address: a sized function symbol before a label.
  std::stable_sort(syms.begin(), syms.end(), [](const Sym& a, const Sym& b) {
    return a.addr != b.addr ? a.addr < b.addr : a.size > b.size;
  });
  // A label inside a sized function (a loop of an assembly routine) is
  // part of it, not a function of its own.
  std::vector<Sym> kept;
  uint32_t covered_until = 0;
  for (size_t i = 0; i < syms.size(); ++i) {
    if (i && syms[i].addr == syms[i - 1].addr) continue;
    if (!syms[i].size && syms[i].addr < covered_until) continue;
    if (syms[i].size) covered_until = std::max(covered_until, syms[i].addr + syms[i].size);
    kept.push_back(syms[i]);
  }
  syms = std::move(kept);
  for (size_t i = 0; i < syms.size(); ++i) {
    uint32_t next = i + 1 < syms.size() ? syms[i + 1].addr : ~0u;
    uint32_t end = syms[i].size ? syms[i].addr + syms[i].size
                                : uint32_t(std::min<uint64_t>(next, uint64_t(syms[i].addr) + kMaxLabelReach));
    end = std::min(end, next);  // overlapping sized symbols: the later one starts
    funcs_.push_back({syms[i].addr, end, demangled(*syms[i].name)});
    by_addr_.push_back(Id(funcs_.size() - 1));
  }
  std::sort(by_addr_.begin(), by_addr_.end(), [&](Id a, Id b) { return funcs_[a].begin < funcs_[b].begin; });
}

void FunctionMap::add_range(uint32_t begin, uint32_t end, const std::string& name) {
  funcs_.push_back({begin, end, name});
  ranges_.push_back(Id(funcs_.size() - 1));
}

FunctionMap::Id FunctionMap::add_pseudo(const std::string& name) {
  funcs_.push_back({0, 0, name});
  return Id(funcs_.size() - 1);
}

FunctionMap::Id FunctionMap::at(uint32_t addr) const {
  auto it = std::upper_bound(by_addr_.begin(), by_addr_.end(), addr,
                             [&](uint32_t a, Id id) { return a < funcs_[id].begin; });
  if (it != by_addr_.begin()) {
    const Func& f = funcs_[*(it - 1)];
    if (addr < f.end) return *(it - 1);
  }
  for (Id id : ranges_)
    if (addr >= funcs_[id].begin && addr < funcs_[id].end) return id;
  return kUnknown;
}

}  // namespace sim
