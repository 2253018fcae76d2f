#include "chip/lcd_controller.h"
#include "core/state_io.h"

#include <bit>
#include <cstdio>

namespace sim {

namespace {

enum Reg : uint32_t {
  kLcdcon1 = 0x00, kLcdcon2 = 0x04, kLcdsaddr1 = 0x08, kLcdsaddr2 = 0x0c, kLcdsaddr3 = 0x10,
  kRedlut = 0x14, kGreenlut = 0x18, kBluelut = 0x1c, kDp1_2 = 0x20, kLcdcon3 = 0x40, kDithmode = 0x44,
};

// Bits that hold a value; LINECNT (LCDCON1 31:22) is computed, not stored.
constexpr uint32_t kWritable[LcdController::kSize / 4] = {
    0x003fffff, 0xffffffff, 0x1fffffff, 0x3fffffff, 0x000fffff,  // LCDCON1/2, LCDSADDR1..3
    0xffffffff, 0xffffffff, 0x0000ffff,                          // RED/GREEN/BLUELUT
    0x0000ffff, 0x0fffffff, 0x000fffff, 0x00000fff,              // DP1_2 DP4_7 DP3_5 DP2_3
    0x0fffffff, 0x0000ffff, 0x000fffff, 0x0fffffff,              // DP5_7 DP3_4 DP4_5 DP6_7
    0x00000001, 0x0007ffff,                                      // LCDCON3, DITHMODE
};

// Duty patterns in register order: name and the fraction of ones it stands
// for; each is 4 x the denominator bits long, except DP1_2's 16.
struct Pattern {
  const char* name;
  int num, den, bits;
};
constexpr Pattern kPatterns[8] = {
    {"DP1_2", 1, 2, 16}, {"DP4_7", 4, 7, 28}, {"DP3_5", 3, 5, 20}, {"DP2_3", 2, 3, 12},
    {"DP5_7", 5, 7, 28}, {"DP3_4", 3, 4, 16}, {"DP4_5", 4, 5, 20}, {"DP6_7", 6, 7, 28},
};

constexpr uint32_t field(uint32_t v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

constexpr int kPanelTransfers = kPanelWidth / 4;         // HOZVAL + 1: 4 pixels per VCLK
constexpr int kPanelRowHalfwords = kPanelWidth / 4;      // 4 bits per pixel
constexpr uint32_t kHalfwordMask = 0x1fffff;             // 21-bit address counter

}  // namespace

LcdController::LcdController(const ModelContext& ctx, SystemBus& bus, UnmodelledRegisters& unmodelled)
    : sched_(ctx.scheduler),
      master_(ctx.clock),
      log_(ctx.log),
      bus_(bus),
      unmodelled_(unmodelled),
      clock_on_(ctx.gate.clocked()),
      clock_(ctx.gate, ctx.log, "LCD controller") {
  master_.on_change([this](uint32_t) {
    end_run();
    begin_run();
  });
  begin_run();
  ctx.gate.on_change([this, gate = ctx.gate] { set_clock(gate.clocked()); });
}

void LcdController::report_once(const std::string& line) {
  if (reported_.insert(line).second) log_("LCD controller: " + line);
}

std::string LcdController::unsupported_reason() const {
  const uint32_t con1 = regs_[0], con2 = regs_[1], sa1 = regs_[2], sa2 = regs_[3], sa3 = regs_[4];
  const uint32_t dismode = field(con1, 6, 5), modesel = field(sa1, 28, 27);
  char line[160];
  if (dismode != 1) {
    static const char* const names[4] = {"4-bit dual scan", "4-bit single scan", "8-bit single scan", "reserved"};
    std::snprintf(line, sizeof line, "DISMODE %u (%s) not modelled: the panel is 4-bit single scan", dismode,
                  names[dismode]);
    return line;
  }
  if (modesel != 2) {
    static const char* const names[4] = {"monochrome", "4 grey levels", "16 grey levels", "colour"};
    std::snprintf(line, sizeof line, "MODESEL %u (%s) not modelled: only 16 grey levels", modesel, names[modesel]);
    return line;
  }
  if (field(con1, 21, 12) < 2) {
    std::snprintf(line, sizeof line, "CLKVAL %u is below the minimum of 2", field(con1, 21, 12));
    return line;
  }
  if (con1 & 0x1c) return "inverted VCLK/VLINE/VFRAME polarity (INVCLK/INVLINE/INVFRAME) not modelled";
  const uint32_t hozval = field(con2, 20, 10), lineval = field(con2, 9, 0);
  if (hozval + 1 != kPanelTransfers || lineval + 1 != kPanelHeight) {
    std::snprintf(line, sizeof line, "HOZVAL %u / LINEVAL %u do not match the 320 x 240 panel (79 / 239)", hozval,
                  lineval);
    return line;
  }
  const uint32_t pagewidth = field(sa3, 8, 0), offsize = field(sa3, 19, 9);
  if (pagewidth != kPanelRowHalfwords) {
    std::snprintf(line, sizeof line, "PAGEWIDTH %u half-words does not match a 320-pixel 16-grey row (80)",
                  pagewidth);
    return line;
  }
  const uint32_t baseu = field(sa1, 20, 0), basel = field(sa2, 20, 0);
  const uint32_t expected = (baseu + (pagewidth + offsize) * (lineval + 1)) & kHalfwordMask;
  if (basel != expected) {
    std::snprintf(line, sizeof line, "LCDBASEL 0x%06x does not end the frame (LCDBASEU 0x%06x + %u half-words = 0x%06x)",
                  basel, baseu, (pagewidth + offsize) * (lineval + 1), expected);
    return line;
  }
  return {};
}

uint64_t LcdController::frame_cycles() const {
  const uint32_t con1 = regs_[0], con2 = regs_[1];
  const uint64_t clkval = field(con1, 21, 12);
  if (clkval < 2) return 0;
  const uint64_t wlh = 4 * (field(con1, 11, 10) + 1), wdly = 4 * (field(con1, 9, 8) + 1);
  const uint64_t line = (field(con2, 20, 10) + 1) * 2 * clkval + wlh + wdly + 8ull * field(con2, 31, 21);
  return line * (field(con2, 9, 0) + 1);
}

Picos LcdController::frame_period() const {
  const uint64_t cycles = frame_cycles();
  return cycles && master_.hz() ? time_of_cycles(cycles, master_.hz()) : 0;
}

void LcdController::end_run() {
  if (!scanning()) return;
  frames_before_ += cycles_in(sched_.now() - run_start_, mclk_) / frame_cycles_;
  linecnt_ = line_counter();
}

void LcdController::begin_run() {
  supported_ = unsupported_reason().empty();
  mclk_ = master_.hz();
  frame_cycles_ = frame_cycles();
  run_start_ = sched_.now();
  report_problems();
}

void LcdController::report_problems() {
  if (!envid()) return;
  if (!supported_) {
    report_once(unsupported_reason() + "; the panel shows nothing");
    return;
  }
  if (regs_[kDithmode / 4] != kDithmodeRecommended)
    report_once("DITHMODE other than 0x12210 not modelled; grey levels shown as if it were 0x12210");
  for (int i = 0; i < 8; ++i) {
    const Duty d = duty(i);
    if (d.ones * kPatterns[i].den != d.bits * kPatterns[i].num)
      report_once(std::string(kPatterns[i].name) + " duty is " + std::to_string(d.ones) + "/" +
                  std::to_string(d.bits) + ", not " + std::to_string(kPatterns[i].num) + "/" +
                  std::to_string(kPatterns[i].den) + "; dithering is not modelled");
  }
}

uint32_t LcdController::line_counter() const {
  if (!scanning()) return linecnt_;
  const uint64_t into_frame = cycles_in(sched_.now() - run_start_, mclk_) % frame_cycles_;
  const uint32_t lines = field(regs_[1], 9, 0) + 1;
  const uint64_t line = into_frame / (frame_cycles_ / lines);
  return static_cast<uint32_t>(lines - 1 - line);
}

void LcdController::set_clock(bool on) {
  if (on == clock_on_) return;
  end_run();
  clock_on_ = on;
  begin_run();
}

namespace {
const char* reg_name(uint32_t offset) {
  static constexpr const char* kNames[] = {"LCDCON1", "LCDCON2", "LCDSADDR1", "LCDSADDR2", "LCDSADDR3", "REDLUT",
                                           "GREENLUT", "BLUELUT", "DP1_2",    "DP4_7",     "DP3_5",     "DP2_3",
                                           "DP5_7",   "DP3_4",    "DP4_5",    "DP6_7",     "LCDCON3",   "DITHMODE"};
  return offset / 4 < sizeof kNames / sizeof *kNames ? kNames[offset / 4] : "an unknown offset";
}
}  // namespace

uint32_t LcdController::read(uint32_t offset, unsigned size) {
  if (offset >= kSize) return unmodelled_.read(kBase + offset, size);
  clock_.read_ok(reg_name(offset));  // on the system bus: always reached
  uint32_t v = regs_[offset / 4];
  if ((offset & ~3u) == kLcdcon1) v |= (line_counter() & 0x3ff) << 22;
  return narrow_read(v, offset, size);
}

void LcdController::write(uint32_t offset, uint32_t value, unsigned size) {
  if (offset >= kSize) return unmodelled_.write(kBase + offset, value, size);
  if (!clock_.write_ok(reg_name(offset), value)) return;
  const uint32_t i = offset / 4;
  const uint32_t old = regs_[i];
  const uint32_t v = merge_write(old, offset, value, size) & kWritable[i];
  if (v == old) return;
  // A change of timing, of ENVID or of whether the set is supported ends the
  // current run under the old values and starts a new one.
  regs_[i] = v;
  const bool timing = i == kLcdcon1 / 4 || i == kLcdcon2 / 4;
  if (timing || unsupported_reason().empty() != supported_) {
    regs_[i] = old;
    end_run();
    regs_[i] = v;
    begin_run();
  } else {
    report_problems();
  }
}

bool LcdController::showing() const { return scanning(); }

uint64_t LcdController::frames() const {
  if (!scanning()) return frames_before_;
  return frames_before_ + cycles_in(sched_.now() - run_start_, mclk_) / frame_cycles_;
}

uint32_t LcdController::frame_address() const {
  return (field(regs_[2], 26, 21) << 22) | (field(regs_[2], 20, 0) << 1);
}

LcdController::Duty LcdController::duty(int i) const {
  const uint32_t v = regs_[kDp1_2 / 4 + i] & ((1u << kPatterns[i].bits) - 1);
  return {std::popcount(v), kPatterns[i].bits};
}

PanelImage LcdController::snapshot() {
  PanelImage image{};
  if (!showing()) return image;
  const uint32_t bank = field(regs_[2], 26, 21) << 22;
  const uint32_t baseu = field(regs_[2], 20, 0);
  const uint32_t stride = field(regs_[4], 8, 0) + field(regs_[4], 19, 9);
  const uint32_t swap = (regs_[3] >> 29) & 1 ? 0 : 3;  // BSWP 0: word's MSB first
  const uint8_t invert = (regs_[0] >> 1) & 1 ? 15 : 0;
  bool unmapped = false;
  for (int y = 0; y < kPanelHeight; ++y) {
    const uint32_t row_halfword = (baseu + uint32_t(y) * stride) & kHalfwordMask;
    uint8_t* out = &image[y * kPanelWidth];
    // Fast path: the row's words in one piece of host memory, no bank wrap.
    const uint32_t first = bank | (row_halfword << 1);
    const uint32_t word_start = first & ~3u, span = (first - word_start) + kPanelWidth / 2 + 3;
    const uint8_t* row = row_halfword + kPanelRowHalfwords <= kHalfwordMask + 1
                             ? bus_.host_ptr(word_start, span & ~3u) : nullptr;
    for (int k = 0; k < kPanelWidth / 2; ++k) {
      uint8_t b = 0;
      if (row) {
        b = row[((first + k) ^ swap) - word_start];
      } else {
        const uint32_t logical = bank | ((((row_halfword + k / 2) & kHalfwordMask) << 1) | (k & 1));
        const uint8_t* p = bus_.host_ptr(logical ^ swap, 1);
        if (p)
          b = *p;
        else
          unmapped = true;
      }
      out[2 * k] = (b >> 4) ^ invert;
      out[2 * k + 1] = (b & 15) ^ invert;
    }
  }
  if (unmapped) report_once("frame reaches unmapped memory (shown as 0)");
  return image;
}

void LcdController::serialize(StateIo& io) {
  io(regs_, clock_on_, supported_, mclk_, frame_cycles_, run_start_, frames_before_, linecnt_, reported_);
}

}  // namespace sim
