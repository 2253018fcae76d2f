#include "elf.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim {
namespace {

constexpr uint32_t kPtLoad = 1, kShtSymtab = 2, kSttFunc = 2, kEmArm = 40;

struct Reader {
  const std::vector<uint8_t>& b;
  bool ok(uint64_t off, uint64_t len) const { return off + len <= b.size(); }
  uint32_t u32(uint64_t off) const {
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
  }
  uint16_t u16(uint64_t off) const { return static_cast<uint16_t>(b[off] | b[off + 1] << 8); }
};

std::string cstr_at(const std::vector<uint8_t>& b, uint64_t off, uint64_t end) {
  std::string s;
  while (off < end && off < b.size() && b[off]) s += static_cast<char>(b[off++]);
  return s;
}

}  // namespace

std::optional<ElfImage> ElfImage::load(const std::string& path, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": cannot open: " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  return parse(bytes, path, error);
}

std::optional<ElfImage> ElfImage::parse(const std::vector<uint8_t>& b, const std::string& path,
                                        std::string& error) {
  auto fail = [&](const std::string& why) {
    error = path + ": " + why;
    return std::nullopt;
  };
  Reader r{b};
  if (b.size() < 52 || std::memcmp(b.data(), "\x7f" "ELF", 4) != 0) return fail("not an ELF file");
  if (b[4] != 1) return fail("not a 32-bit ELF file");
  if (b[5] != 1) return fail("not a little-endian ELF file");
  if (r.u16(18) != kEmArm) return fail("not an ARM executable (e_machine " + std::to_string(r.u16(18)) + ")");
  if (r.u16(16) != 2) return fail("not an executable (e_type " + std::to_string(r.u16(16)) + ")");

  ElfImage img;
  img.entry_ = r.u32(24);
  uint32_t phoff = r.u32(28), shoff = r.u32(32);
  uint16_t phentsize = r.u16(42), phnum = r.u16(44), shentsize = r.u16(46), shnum = r.u16(48),
           shstrndx = r.u16(50);
  if (phnum && (phentsize < 32 || !r.ok(phoff, uint64_t(phentsize) * phnum)))
    return fail("program header table truncated");
  for (unsigned i = 0; i < phnum; ++i) {
    uint64_t p = phoff + uint64_t(i) * phentsize;
    if (r.u32(p) != kPtLoad) continue;
    uint32_t off = r.u32(p + 4), vaddr = r.u32(p + 8), paddr = r.u32(p + 12), filesz = r.u32(p + 16),
             memsz = r.u32(p + 20), flags = r.u32(p + 24);
    if (filesz > memsz) return fail("segment " + std::to_string(i) + " has file size above memory size");
    if (!r.ok(off, filesz)) return fail("segment " + std::to_string(i) + " extends past the end of the file");
    if (memsz == 0) continue;
    ElfSegment seg{paddr, vaddr, memsz, flags, std::vector<uint8_t>(b.begin() + off, b.begin() + off + filesz)};
    img.segments_.push_back(std::move(seg));
  }
  if (img.segments_.empty()) return fail("no loadable segment");

  if (shnum && (shentsize < 40 || !r.ok(shoff, uint64_t(shentsize) * shnum)))
    return fail("section header table truncated");
  uint64_t shstr_off = 0, shstr_end = 0;
  if (shnum && shstrndx < shnum) {
    uint64_t s = shoff + uint64_t(shstrndx) * shentsize;
    shstr_off = r.u32(s + 16);
    shstr_end = shstr_off + r.u32(s + 20);
  }
  for (unsigned i = 0; i < shnum; ++i) {
    uint64_t s = shoff + uint64_t(i) * shentsize;
    ElfSection sec{cstr_at(b, shstr_off + r.u32(s), shstr_end), r.u32(s + 12), r.u32(s + 20), r.u32(s + 4),
                   r.u32(s + 8)};
    img.sections_.push_back(sec);
    if (sec.type != kShtSymtab) continue;
    uint32_t off = r.u32(s + 16), size = r.u32(s + 20), link = r.u32(s + 24);
    if (!r.ok(off, size) || link >= shnum) return fail("symbol table truncated");
    uint64_t str = shoff + uint64_t(link) * shentsize;
    uint64_t str_off = r.u32(str + 16), str_end = str_off + r.u32(str + 20);
    for (uint64_t e = off; e + 16 <= off + size; e += 16) {
      ElfSymbol sym{cstr_at(b, str_off + r.u32(e), str_end), r.u32(e + 4), r.u32(e + 8),
                    static_cast<uint8_t>(b[e + 12] & 0xf)};
      if (sym.name.empty() || sym.name[0] == '$') continue;  // mapping symbols $a/$d
      img.symbols_.push_back(sym);
    }
  }
  for (const ElfSymbol& s : img.symbols_) img.by_name_.emplace(s.name, s.value);
  for (size_t i = 0; i < img.symbols_.size(); ++i)
    if (img.symbols_[i].type == kSttFunc || (img.symbols_[i].type == 0 && img.symbols_[i].value))
      img.funcs_.emplace(img.symbols_[i].value, i);  // functions and assembly labels
  return img;
}

std::optional<uint32_t> ElfImage::symbol(const std::string& name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

const ElfSection* ElfImage::section(const std::string& name) const {
  for (const ElfSection& s : sections_)
    if (s.name == name) return &s;
  return nullptr;
}

std::string ElfImage::describe(uint32_t addr) const {
  char buf[32];
  auto it = funcs_.upper_bound(addr);
  if (it != funcs_.begin()) {
    --it;
    const ElfSymbol* f = &symbols_[it->second];
    // Labels without a size reach up to the next symbol.
    if (f->size ? addr < f->value + f->size : addr - f->value < 0x10000) {
      std::snprintf(buf, sizeof buf, "+0x%x", addr - f->value);
      return f->name + buf;
    }
  }
  std::snprintf(buf, sizeof buf, "0x%08x", addr);
  return buf;
}

}  // namespace sim
