#include "chip/lcd_controller.h"
#include "core/state_io.h"

#include <bit>
#include <cstdio>

namespace sim {

using namespace lcd_controller_regs;

namespace {

static_assert(std::size(kRegisters) == LcdController::kSize / 4, "one declaration per register word");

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

constexpr int kPanelTransfers = kPanelWidth / 4;         // HOZVAL + 1: 4 pixels per VCLK
constexpr int kPanelRowHalfwords = kPanelWidth / 4;      // 4 bits per pixel
constexpr uint32_t kHalfwordMask = 0x1fffff;             // 21-bit address counter

}  // namespace

LcdController::LcdController(const ModelContext& ctx, SystemBus& bus)
    : sched_(ctx.scheduler),
      master_(ctx.clock),
      log_(ctx.log),
      bus_(bus),
      clock_on_(ctx.gate.clocked()),
      clock_(ctx.gate, ctx.log, "LCD controller"),
      reserved_(ctx.log, "LCD controller") {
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
  const uint32_t con1 = reg(kLcdcon1.offset), con2 = reg(kLcdcon2.offset);
  const uint32_t sa1 = reg(kLcdsaddr1.offset), sa2 = reg(kLcdsaddr2.offset), sa3 = reg(kLcdsaddr3.offset);
  const uint32_t dismode = lcdcon1::Dismode::get(con1), modesel = lcdsaddr1::Modesel::get(sa1);
  char line[160];
  if (dismode != lcdcon1::kSingleScan4) {
    static const char* const names[4] = {"4-bit dual scan", "4-bit single scan", "8-bit single scan", "reserved"};
    std::snprintf(line, sizeof line, "DISMODE %u (%s) not modelled: the panel is 4-bit single scan", dismode,
                  names[dismode]);
    return line;
  }
  if (modesel != lcdsaddr1::kGrey16) {
    static const char* const names[4] = {"monochrome", "4 grey levels", "16 grey levels", "colour"};
    std::snprintf(line, sizeof line, "MODESEL %u (%s) not modelled: only 16 grey levels", modesel, names[modesel]);
    return line;
  }
  if (lcdcon1::Clkval::get(con1) < 2) {
    std::snprintf(line, sizeof line, "CLKVAL %u is below the minimum of 2", lcdcon1::Clkval::get(con1));
    return line;
  }
  if (con1 & (lcdcon1::Invclk::mask | lcdcon1::Invline::mask | lcdcon1::Invframe::mask))
    return "inverted VCLK/VLINE/VFRAME polarity (INVCLK/INVLINE/INVFRAME) not modelled";
  const uint32_t hozval = lcdcon2::Hozval::get(con2), lineval = lcdcon2::Lineval::get(con2);
  if (hozval + 1 != kPanelTransfers || lineval + 1 != kPanelHeight) {
    std::snprintf(line, sizeof line, "HOZVAL %u / LINEVAL %u do not match the 320 x 240 panel (79 / 239)", hozval,
                  lineval);
    return line;
  }
  const uint32_t pagewidth = lcdsaddr3::Pagewidth::get(sa3), offsize = lcdsaddr3::Offsize::get(sa3);
  if (pagewidth != kPanelRowHalfwords) {
    std::snprintf(line, sizeof line, "PAGEWIDTH %u half-words does not match a 320-pixel 16-grey row (80)",
                  pagewidth);
    return line;
  }
  const uint32_t baseu = lcdsaddr1::Lcdbaseu::get(sa1), basel = lcdsaddr2::Lcdbasel::get(sa2);
  const uint32_t expected = (baseu + (pagewidth + offsize) * (lineval + 1)) & kHalfwordMask;
  if (basel != expected) {
    std::snprintf(line, sizeof line, "LCDBASEL 0x%06x does not end the frame (LCDBASEU 0x%06x + %u half-words = 0x%06x)",
                  basel, baseu, (pagewidth + offsize) * (lineval + 1), expected);
    return line;
  }
  return {};
}

uint64_t LcdController::frame_cycles() const {
  const uint32_t con1 = reg(kLcdcon1.offset), con2 = reg(kLcdcon2.offset);
  const uint64_t clkval = lcdcon1::Clkval::get(con1);
  if (clkval < 2) return 0;
  const uint64_t wlh = 4 * (lcdcon1::Wlh::get(con1) + 1), wdly = 4 * (lcdcon1::Wdly::get(con1) + 1);
  const uint64_t line =
      (lcdcon2::Hozval::get(con2) + 1) * 2 * clkval + wlh + wdly + 8ull * lcdcon2::Lineblank::get(con2);
  return line * (lcdcon2::Lineval::get(con2) + 1);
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
  if (regs_[kDithmode.offset / 4] != kDithmodeRecommended)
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
  const uint32_t lines = lcdcon2::Lineval::get(reg(kLcdcon2.offset)) + 1;
  const uint64_t line = into_frame / (frame_cycles_ / lines);
  return static_cast<uint32_t>(lines - 1 - line);
}

void LcdController::set_clock(bool on) {
  if (on == clock_on_) return;
  end_run();
  clock_on_ = on;
  begin_run();
}

uint32_t LcdController::read(uint32_t offset, unsigned size) {
  if (offset >= kSize) return reserved_.read(offset);
  clock_.read_ok(kRegisters[offset / 4].name);  // on the system bus: always reached
  uint32_t v = regs_[offset / 4];
  if (kLcdcon1.at(offset)) v |= lcdcon1::Linecnt::of(line_counter());
  return narrow_read(v, offset, size);
}

void LcdController::write(uint32_t offset, uint32_t value, unsigned size) {
  if (offset >= kSize) return reserved_.write(offset, merge_write(0, offset, value, size));
  if (!clock_.write_ok(kRegisters[offset / 4].name, value)) return;
  const uint32_t i = offset / 4;
  const uint32_t old = regs_[i];
  const uint32_t v = kRegisters[i].written(old, offset, value, size);
  if (v == old) return;
  // A change of timing, of ENVID or of whether the set is supported ends the
  // current run under the old values and starts a new one.
  regs_[i] = v;
  const bool timing = i == kLcdcon1.offset / 4 || i == kLcdcon2.offset / 4;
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
  const uint32_t sa1 = reg(kLcdsaddr1.offset);
  return (lcdsaddr1::Lcdbank::get(sa1) << lcdsaddr1::kBankShift) | (lcdsaddr1::Lcdbaseu::get(sa1) << lcdsaddr1::kBaseShift);
}

LcdController::Duty LcdController::duty(int i) const {
  const uint32_t v = regs_[kDp1_2.offset / 4 + i] & ((1u << kPatterns[i].bits) - 1);
  return {std::popcount(v), kPatterns[i].bits};
}

PanelImage LcdController::snapshot() {
  PanelImage image{};
  if (!showing()) return image;
  const uint32_t bank = lcdsaddr1::Lcdbank::get(reg(kLcdsaddr1.offset)) << lcdsaddr1::kBankShift;
  const uint32_t baseu = lcdsaddr1::Lcdbaseu::get(reg(kLcdsaddr1.offset));
  const uint32_t stride = lcdsaddr3::Pagewidth::get(reg(kLcdsaddr3.offset)) + lcdsaddr3::Offsize::get(reg(kLcdsaddr3.offset));
  const uint32_t swap = lcdsaddr2::Bswp::in(reg(kLcdsaddr2.offset)) ? 0 : 3;  // BSWP 0: word's MSB first
  const uint8_t invert = lcdcon1::Invvd::in(reg(kLcdcon1.offset)) ? 15 : 0;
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
