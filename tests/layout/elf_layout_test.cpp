// Memory layout of the ARM images, read from their ELF files.
//
// For the firmware (zorvel.elf) and the definitions probe (defs_probe.elf):
// the sections, their order and places in SDRAM and on-chip SRAM, that each
// is loaded where it is linked, the entry point, and the nine linker-defined
// image symbols. For the probe also: the header types' sizes on the target,
// the assembler's view of the definitions, and the SDRAM <-> SRAM veneers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Minimal ELF32 little-endian reader: sections, program headers, symbols.
// ---------------------------------------------------------------------------
constexpr uint32_t SHT_SYMTAB = 2, SHT_NOBITS = 8;
constexpr uint32_t SHF_ALLOC = 2;
constexpr uint32_t PT_LOAD = 1;
constexpr uint16_t EM_ARM = 40;

struct Section {
  std::string name;
  uint32_t type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0, align = 0;
  uint32_t end() const { return addr + size; }
};

struct Segment {
  uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0;
};

struct Symbol {
  uint32_t value = 0, size = 0;
};

class ElfImage {
 public:
  // Returns an empty string on success, else what is wrong with the file.
  std::string load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + path;
    data_.assign(std::istreambuf_iterator<char>(in), {});
    if (data_.size() < 52 || std::memcmp(data_.data(), "\x7f" "ELF", 4) != 0)
      return path + ": not an ELF file";
    if (data_[4] != 1 || data_[5] != 1) return path + ": not ELF32 little-endian";
    if (u16(18) != EM_ARM) return path + ": not an ARM image";
    entry_ = u32(24);
    const uint32_t phoff = u32(28), shoff = u32(32);
    const uint16_t phentsize = u16(42), phnum = u16(44);
    const uint16_t shentsize = u16(46), shnum = u16(48), shstrndx = u16(50);
    if (shoff + uint64_t(shnum) * shentsize > data_.size() ||
        phoff + uint64_t(phnum) * phentsize > data_.size() || shstrndx >= shnum)
      return path + ": truncated headers";
    for (uint16_t i = 0; i < phnum; ++i) {
      const uint32_t p = phoff + i * phentsize;
      segments_.push_back({u32(p), u32(p + 4), u32(p + 8), u32(p + 12), u32(p + 16), u32(p + 20)});
    }
    std::vector<uint32_t> name_offsets;
    for (uint16_t i = 0; i < shnum; ++i) {
      const uint32_t s = shoff + i * shentsize;
      Section sec;
      name_offsets.push_back(u32(s));
      sec.type = u32(s + 4);
      sec.flags = u32(s + 8);
      sec.addr = u32(s + 12);
      sec.offset = u32(s + 16);
      sec.size = u32(s + 20);
      sec.link = u32(s + 24);
      sec.align = u32(s + 32);
      if (sec.type != SHT_NOBITS && uint64_t(sec.offset) + sec.size > data_.size())
        return path + ": section data beyond the end of the file";
      sections_.push_back(sec);
    }
    for (size_t i = 0; i < sections_.size(); ++i)
      sections_[i].name = cstr(sections_[shstrndx].offset + name_offsets[i]);
    for (const Section& sec : sections_) {
      if (sec.type != SHT_SYMTAB || sec.link >= sections_.size()) continue;
      const Section& strtab = sections_[sec.link];
      for (uint32_t off = sec.offset + 16; off + 16 <= sec.offset + sec.size; off += 16) {
        std::string name = cstr(strtab.offset + u32(off));
        if (!name.empty()) symbols_.emplace(name, Symbol{u32(off + 4), u32(off + 8)});
      }
    }
    return "";
  }

  uint32_t entry() const { return entry_; }
  const std::vector<Section>& sections() const { return sections_; }
  const std::vector<Segment>& segments() const { return segments_; }

  const Section* section(const std::string& name) const {
    for (const Section& s : sections_)
      if (s.name == name) return &s;
    return nullptr;
  }
  std::optional<Symbol> symbol(const std::string& name) const {
    auto it = symbols_.find(name);
    if (it == symbols_.end()) return std::nullopt;
    return it->second;
  }
  // Loaded bytes at a link address, from the allocated section holding them.
  std::optional<std::vector<uint8_t>> bytes_at(uint32_t addr, uint32_t n) const {
    for (const Section& s : sections_) {
      if (!(s.flags & SHF_ALLOC) || s.type == SHT_NOBITS) continue;
      if (addr >= s.addr && uint64_t(addr) + n <= s.end()) {
        const uint8_t* p = data_.data() + s.offset + (addr - s.addr);
        return std::vector<uint8_t>(p, p + n);
      }
    }
    return std::nullopt;
  }
  std::optional<uint32_t> word_at(uint32_t addr) const {
    auto b = bytes_at(addr, 4);
    if (!b) return std::nullopt;
    return uint32_t((*b)[0]) | uint32_t((*b)[1]) << 8 | uint32_t((*b)[2]) << 16 | uint32_t((*b)[3]) << 24;
  }

 private:
  uint16_t u16(size_t off) const { return uint16_t(data_.at(off) | data_.at(off + 1) << 8); }
  uint32_t u32(size_t off) const { return u16(off) | uint32_t(u16(off + 2)) << 16; }
  std::string cstr(size_t off) const {
    std::string s;
    while (off < data_.size() && data_[off]) s += char(data_[off++]);
    return s;
  }

  std::vector<uint8_t> data_;
  uint32_t entry_ = 0;
  std::vector<Section> sections_;
  std::vector<Segment> segments_;
  std::map<std::string, Symbol> symbols_;
};

// ---------------------------------------------------------------------------
// The board's memory regions and the image's sections.
// ---------------------------------------------------------------------------
constexpr uint32_t IMAGE_BASE = 0x0c100000;   // image start in SDRAM
constexpr uint32_t MEDIA_BASE = 0x0c400000;   // preloaded samples and wallpapers
constexpr uint32_t SRAM_BASE = 0x10000000;    // on-chip SRAM, cache disabled
constexpr uint32_t SRAM_SIZE = 8 * 1024;
constexpr uint32_t LCD_BUFFER_SIZE = 38400;

const std::vector<std::string> kSdramOrder = {".text", ".rodata", ".data", ".lcdbuffer", ".bss"};
const std::vector<std::string> kSramOrder = {".sptext", ".spdata"};

uint32_t align_up(uint32_t v, uint32_t a) { return a > 1 ? (v + a - 1) / a * a : v; }
uint32_t size_of(const ElfImage& elf, const std::string& name) {
  const Section* s = elf.section(name);
  return s ? s->size : 0;
}

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// Checks that the present sections of `order` follow each other from `base`,
// each at the first address its alignment allows; returns the end of the last.
uint32_t expect_chain(const ElfImage& elf, const std::vector<std::string>& order, uint32_t base) {
  uint32_t next = base;
  bool first = true;
  for (const std::string& name : order) {
    const Section* s = elf.section(name);
    if (!s) continue;
    if (first)
      EXPECT_EQ(hex(s->addr), hex(base)) << name << " opens its region";
    else
      EXPECT_EQ(hex(s->addr), hex(align_up(next, s->align))) << name << " follows the previous section";
    EXPECT_TRUE(s->flags & SHF_ALLOC) << name;
    next = s->end();
    first = false;
  }
  return next;
}

struct ImageParam {
  const char* label;
  const char* path;
};
void PrintTo(const ImageParam& p, std::ostream* os) { *os << p.label; }

class ImageLayout : public ::testing::TestWithParam<ImageParam> {
 protected:
  void SetUp() override {
    const std::string err = elf.load(GetParam().path);
    ASSERT_EQ(err, "") << "build the target project first";
  }
  ElfImage elf;
};

TEST_P(ImageLayout, OnlyImageSectionsAreAllocated) {
  for (const Section& s : elf.sections()) {
    if (!(s.flags & SHF_ALLOC)) continue;
    bool known = false;
    for (const auto* list : {&kSdramOrder, &kSramOrder})
      for (const std::string& n : *list) known |= (n == s.name);
    EXPECT_TRUE(known) << "unexpected allocated section " << s.name << " at " << hex(s.addr);
  }
}

TEST_P(ImageLayout, SdramSectionsFollowEachOtherFromImageBase) {
  ASSERT_NE(elf.section(".text"), nullptr);
  const uint32_t end = expect_chain(elf, kSdramOrder, IMAGE_BASE);
  EXPECT_LE(end, MEDIA_BASE) << "image overlaps the preloaded media";
  if (const Section* fb = elf.section(".lcdbuffer")) {
    EXPECT_EQ(fb->addr % 4, 0u) << "frame buffer on a 4-byte boundary";
    EXPECT_NE(fb->type, SHT_NOBITS) << "frame buffer is part of the loaded image";
  }
}

TEST_P(ImageLayout, SramSectionsFollowEachOtherFromSramBase) {
  const uint32_t end = expect_chain(elf, kSramOrder, SRAM_BASE);
  EXPECT_LE(end, SRAM_BASE + SRAM_SIZE) << "on-chip SRAM holds 8 KB";
}

TEST_P(ImageLayout, EverySectionLoadsAtItsLinkAddress) {
  for (const Section& s : elf.sections()) {
    if (!(s.flags & SHF_ALLOC) || s.size == 0) continue;
    const Segment* holder = nullptr;
    for (const Segment& p : elf.segments())
      if (p.type == PT_LOAD && s.addr >= p.vaddr && s.end() <= p.vaddr + p.memsz) holder = &p;
    ASSERT_NE(holder, nullptr) << s.name << " is in no PT_LOAD segment";
    EXPECT_EQ(hex(holder->paddr), hex(holder->vaddr)) << s.name << ": LMA must equal VMA";
    if (s.type != SHT_NOBITS) {
      EXPECT_LE(s.end(), holder->vaddr + holder->filesz) << s.name << " content is loaded from the file";
      EXPECT_EQ(s.offset - holder->offset, s.addr - holder->vaddr) << s.name << " file offset";
    }
  }
  // Nothing else is loaded: no ELF headers below the image, nothing outside
  // the two regions.
  for (const Segment& p : elf.segments()) {
    if (p.type != PT_LOAD || p.memsz == 0) continue;
    const bool in_sdram = p.vaddr >= IMAGE_BASE && p.vaddr + p.memsz <= MEDIA_BASE;
    const bool in_sram = p.vaddr >= SRAM_BASE && p.vaddr + p.memsz <= SRAM_BASE + SRAM_SIZE;
    EXPECT_TRUE(in_sdram || in_sram) << "PT_LOAD at " << hex(p.vaddr) << " size " << p.memsz;
  }
}

TEST_P(ImageLayout, EntryPointIsMain) {
  auto main_sym = elf.symbol("main");
  ASSERT_TRUE(main_sym);
  EXPECT_EQ(hex(elf.entry()), hex(main_sym->value));
}

TEST_P(ImageLayout, LinkerSymbolsDescribeTheImage) {
  const Section* text = elf.section(".text");
  const Section* rodata = elf.section(".rodata");
  ASSERT_TRUE(text && rodata);
  // End of the SDRAM image: the end of .bss, its last section.
  uint32_t sdram_end = 0;
  for (const std::string& n : kSdramOrder)
    if (const Section* s = elf.section(n)) sdram_end = s->end();
  const uint32_t code_size = text->size + size_of(elf, ".sptext");
  const uint32_t data_size = rodata->size + size_of(elf, ".data") + size_of(elf, ".bss") +
                             size_of(elf, ".spdata");
  const struct {
    const char* name;
    uint32_t expected;
  } cases[] = {
      {"_image_start", IMAGE_BASE},
      {"_code_start", text->addr},
      {"_code_end", text->end()},
      {"_code_size", code_size},
      {"_data_start", rodata->addr},
      {"_data_end", sdram_end},
      {"_data_size", data_size},  // no frame buffer
      {"_total_size", code_size + data_size},
      {"_image_end", sdram_end},
  };
  for (const auto& c : cases) {
    auto sym = elf.symbol(c.name);
    ASSERT_TRUE(sym) << c.name << " is not defined";
    EXPECT_EQ(hex(sym->value), hex(c.expected)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, ImageLayout,
                         ::testing::Values(ImageParam{"firmware", FIRMWARE_ELF_PATH},
                                           ImageParam{"defs_probe", DEFS_PROBE_ELF_PATH}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Firmware only: what the application places in each section.
// ---------------------------------------------------------------------------
class FirmwareLayout : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(elf.load(FIRMWARE_ELF_PATH), ""); }
  ElfImage elf;
};

TEST_F(FirmwareLayout, HasEverySection) {
  for (const auto* list : {&kSdramOrder, &kSramOrder})
    for (const std::string& n : *list) {
      const Section* s = elf.section(n);
      EXPECT_TRUE(s && s->size > 0) << "missing or empty section " << n;
    }
}

TEST_F(FirmwareLayout, FrameBufferIsTheLcdBufferSection) {
  const Section* fb = elf.section(".lcdbuffer");
  if (!fb) GTEST_SKIP() << "no .lcdbuffer yet (see HasEverySection)";
  auto sym = elf.symbol("lcd_buffer");
  ASSERT_TRUE(sym) << "lcd_buffer not found";
  EXPECT_EQ(hex(sym->value), hex(fb->addr));
  EXPECT_EQ(sym->size, LCD_BUFFER_SIZE);
  EXPECT_EQ(fb->size, LCD_BUFFER_SIZE) << "nothing else in .lcdbuffer";
}

TEST_F(FirmwareLayout, MixerOpensOnChipSram) {
  const Section* sptext = elf.section(".sptext");
  const Section* spdata = elf.section(".spdata");
  if (!sptext || !spdata) GTEST_SKIP() << "no sequencer-mixer yet (see HasEverySection)";
  auto isr = elf.symbol("isr_timer0Asm");
  auto tracks = elf.symbol("tracks");
  auto ticks = elf.symbol("ticks");
  auto slot_number = elf.symbol("slot_number");
  ASSERT_TRUE(isr && tracks && ticks && slot_number);
  EXPECT_EQ(hex(isr->value), hex(SRAM_BASE));
  EXPECT_EQ(hex(tracks->value), hex(spdata->addr)) << "tracks first in .spdata";
  EXPECT_LT(tracks->value, ticks->value);
  EXPECT_LT(ticks->value, slot_number->value);
  EXPECT_LT(slot_number->value, spdata->end());
}

// ---------------------------------------------------------------------------
// Definitions probe: target sizes, assembler view, veneers.
// ---------------------------------------------------------------------------
class ProbeImage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(elf.load(DEFS_PROBE_ELF_PATH), ""); }
  std::vector<uint8_t> array(const std::string& name, uint32_t n) {
    auto sym = elf.symbol(name);
    if (!sym) {
      ADD_FAILURE() << name << " not found";
      return {};
    }
    auto b = elf.bytes_at(sym->value, n);
    if (!b) ADD_FAILURE() << name << " has no loaded content";
    return b ? *b : std::vector<uint8_t>{};
  }
  // Address of the first unconditional b or bl inside function `name`.
  std::optional<uint32_t> first_branch(const std::string& name) {
    auto fn = elf.symbol(name);
    if (!fn) return std::nullopt;
    for (uint32_t a = fn->value; a < fn->value + fn->size; a += 4)
      if ((elf.word_at(a).value_or(0) & 0xfe000000) == 0xea000000) return a;
    return std::nullopt;
  }
  // A branch at `site` reaches `target` through "ldr pc, [pc, #-4]; .word target".
  void expect_veneer(uint32_t site, uint32_t target) {
    const uint32_t insn = elf.word_at(site).value_or(0);
    const uint32_t veneer = site + 8 + uint32_t(int32_t(insn << 8) >> 6);
    EXPECT_EQ(hex(elf.word_at(veneer).value_or(0)), hex(0xe51ff004)) << "veneer at " << hex(veneer);
    EXPECT_EQ(hex(elf.word_at(veneer + 4).value_or(0)), hex(target)) << "veneer target";
  }
  ElfImage elf;
};

TEST_F(ProbeImage, HeaderTypesHaveTheirSizesOnTheTarget) {
  // Order of PROBE_TYPES in defs_probe.cpp.
  const struct {
    const char* type;
    uint8_t size, is_signed;
  } types[] = {
      {"int8", 1, 1},  {"int16", 2, 1},  {"int32", 4, 1},  {"uint8", 1, 0},   {"uint16", 2, 0},
      {"uint32", 4, 0}, {"uint64", 8, 0}, {"boolean", 1, 0}, {"char", 1, 0},  {"fix8", 1, 1},
      {"fix16", 2, 1}, {"fix32", 4, 1},  {"fix64", 8, 1},  {"ufix8", 1, 0},   {"ufix16", 2, 0},
      {"ufix32", 4, 0}, {"ufix64", 8, 0},
  };
  const uint32_t n = sizeof types / sizeof types[0];
  EXPECT_EQ(elf.symbol("probe_sizes").value_or(Symbol{}).size, n);
  const auto sizes = array("probe_sizes", n);
  const auto signs = array("probe_signed", n);
  ASSERT_EQ(sizes.size(), n);
  ASSERT_EQ(signs.size(), n);
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(sizes[i], types[i].size) << "sizeof(" << types[i].type << ")";
    EXPECT_EQ(signs[i], types[i].is_signed) << types[i].type << " signedness";
  }
}

TEST_F(ProbeImage, AssemblerSeesTheSameDefinitionsAsCxx) {
  auto cxx = elf.symbol("probe_cxx_values");
  ASSERT_TRUE(cxx);
  const uint32_t count = cxx->size / 4;
  ASSERT_GT(count, 0u);
  auto asm_count = elf.symbol("probe_asm_count");
  ASSERT_TRUE(asm_count);
  EXPECT_EQ(elf.word_at(asm_count->value).value_or(0), count) << "both tables list the same names";
  auto asm_values = elf.symbol("probe_asm_values");
  ASSERT_TRUE(asm_values);
  for (uint32_t i = 0; i < count; ++i)
    EXPECT_EQ(hex(elf.word_at(asm_values->value + 4 * i).value_or(0)),
              hex(elf.word_at(cxx->value + 4 * i).value_or(1)))
        << "entry " << i << " of probe_asm_values / probe_cxx_values";
  // "ldr r0, =INTMSK" loads the register's address from the literal pool.
  auto fn = elf.symbol("probe_asm_intmsk_addr");
  ASSERT_TRUE(fn);
  const uint32_t ldr = elf.word_at(fn->value).value_or(0);
  ASSERT_EQ(ldr & 0xff7ff000, 0xe51f0000u) << "ldr r0, [pc, #+-imm]";
  const uint32_t offset = (ldr & 0x00800000) ? (ldr & 0xfff) : 0u - (ldr & 0xfff);
  EXPECT_EQ(hex(elf.word_at(fn->value + 8 + offset).value_or(0)), hex(0x01e0000c));
}

// Calls between SDRAM and SRAM (63 MB apart) are out of b/bl range: the
// linker routes them through veneers, both ways.
TEST_F(ProbeImage, FarCallsGoThroughVeneers) {
  auto sram_fn = elf.symbol("probe_sram_twice");
  auto sdram_fn = elf.symbol("probe_sdram_add1");
  ASSERT_TRUE(sram_fn && sdram_fn);
  EXPECT_EQ(hex(sram_fn->value), hex(SRAM_BASE)) << "first in .sptext";
  auto to_sram = first_branch("probe_far_call");
  auto to_sdram = first_branch("probe_sram_twice");
  ASSERT_TRUE(to_sram && to_sdram) << "no branch found";
  {
    SCOPED_TRACE("SDRAM to SRAM");
    expect_veneer(*to_sram, sram_fn->value);
  }
  {
    SCOPED_TRACE("SRAM to SDRAM");
    expect_veneer(*to_sdram, sdram_fn->value);
  }
}

}  // namespace
