// S3C44B0X LCD controller driving the S3CEV40's 320 x 240 4-bit single-scan
// STN panel, and what that panel shows.
//
// Registers (base 0x01f00000):
//   0x00 LCDCON1   LINECNT 31:22 (read-only, counts down from LINEVAL to 0
//                  over a frame), CLKVAL 21:12, WLH 11:10, WDLY 9:8,
//                  MMODE 7, DISMODE 6:5, INVCLK 4, INVLINE 3, INVFRAME 2,
//                  INVVD 1, ENVID 0
//   0x04 LCDCON2   LINEBLANK 31:21, HOZVAL 20:10, LINEVAL 9:0
//   0x08 LCDSADDR1 MODESEL 28:27, LCDBANK 26:21 (address bits 27:22),
//                  LCDBASEU 20:0 (address bits 21:1 of the first half-word)
//   0x0c LCDSADDR2 BSWP 29, MVAL 28:21, LCDBASEL 20:0 (bits 21:1 of the
//                  address just past the frame)
//   0x10 LCDSADDR3 OFFSIZE 19:9, PAGEWIDTH 8:0 (both in half-words)
//   0x14 REDLUT, 0x18 GREENLUT, 0x1c BLUELUT   colour look-up tables
//   0x20 DP1_2, 0x24 DP4_7, 0x28 DP3_5, 0x2c DP2_3, 0x30 DP5_7, 0x34 DP3_4,
//   0x38 DP4_5, 0x3c DP6_7                      dithering duty patterns
//   0x40 LCDCON3   (SELFREF 0), 0x44 DITHMODE
// The rest of the page holds no register: reads give 0, writes are ignored,
// each offset reported once.
//
// Modelled:
//  - The picture: with ENVID set, the controller's clock on (CLKCON bit 6)
//    and a supported register set, the panel shows the frame the controller
//    fetches from memory: LINEVAL + 1 rows, each PAGEWIDTH half-words from
//    LCDBANK:LCDBASEU onward, rows OFFSIZE half-words apart; the address
//    counter is 21 bits of half-words, so the frame wraps inside its 4 MB
//    bank. Each 4-bit value is one pixel, the high nibble of a byte first.
//    BSWP 0 shows the bytes of each 32-bit word from its most significant
//    (byte address 3) down; BSWP 1 in address order. INVVD shows 15 - v.
//    Memory is read when the picture is asked for (snapshot), so a drawing
//    shows as soon as it is in memory, as it does on the next scan.
//  - Clock gate (CLKCON bit 6): while it is off the registers are not
//    clocked: writes are lost (reported once), reads give the held values.
//  - "Nothing" on the panel: with ENVID clear, the clock gated or an
//    unsupported register set, the glass is undriven and looks all white
//    (every grey level 0), and showing() is false.
//  - Timing: VCLK = MCLK / (2 x CLKVAL), 4 pixels per VCLK; a line takes
//    (HOZVAL + 1) VCLKs plus WLH + WDLY (4, 8, 12 or 16 MCLKs each) plus
//    8 x LINEBLANK MCLKs; a frame LINEVAL + 1 lines. frames() and LINECNT
//    are computed from virtual time and follow the master clock; any change
//    of ENVID, the clock gate, the master clock, LCDCON1/LCDCON2 or of
//    whether the register set is supported starts a new frame (the partial
//    one is dropped).
//  - Supported register set: DISMODE 01 (4-bit single scan), MODESEL 10
//    (16 grey levels), CLKVAL >= 2, HOZVAL 79 and LINEVAL 239 (the panel's
//    size), PAGEWIDTH 80, INVCLK, INVLINE and INVFRAME 0, and LCDBASEL equal
//    to LCDBASEU + (PAGEWIDTH + OFFSIZE) x (LINEVAL + 1) (21-bit wrap). Any
//    other set is reported once per distinct problem while ENVID is set, and
//    the panel shows nothing: other modes are not guessed.
//  - DITHMODE and the duty patterns are stored and read back; the number of
//    ones in each pattern (duty()) is decoded. A DITHMODE other than 0x12210
//    or a pattern whose duty is not its name's fraction is reported once.
// Not modelled: the dithering itself (each pixel is shown at its 4-bit
// level, as the patterns are meant to render it), the look-up tables (used
// only by the colour and 4-grey modes, which are not supported), MMODE/MVAL
// (VM toggling), self-refresh, the FIFO and its memory bandwidth, the LCD
// pins (PCOND is the port model's), and interrupts (this controller has none).
#pragma once
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "core/lcd_panel.h"
#include "chip/block_clock.h"
#include "chip/lcd_controller_regs.h"
#include "chip/reserved_offsets.h"
#include "core/mmio.h"
#include "core/model_context.h"
#include "core/scheduler.h"

namespace sim {

class StateIo;

class LcdController : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01f00000, kSize = 0x48;
  static constexpr uint32_t kDithmodeRecommended = 0x12210;

  // No interrupt line. The frame is fetched over `bus`.
  LcdController(const ModelContext& ctx, SystemBus& bus);
  const char* name() const override { return "LCD controller"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  // Its clock gate (CLKCON bit 6) follows the context's; on at reset.
  void set_clock(bool on);

  // --- the panel -----------------------------------------------------------
  // True while the panel is driven with a supported picture.
  bool showing() const;
  // Grey levels 0..15 as shown now; all 0 (white) when nothing shows.
  PanelImage snapshot();
  // Frames scanned so far (virtual time).
  uint64_t frames() const;

  // --- decoded state, for tests and tools ------------------------------------
  // Why the current register set shows nothing; empty when it is supported
  // (ENVID and the clock gate are not considered).
  std::string unsupported_reason() const;
  // Address of the first byte of the frame (LCDBANK:LCDBASEU).
  uint32_t frame_address() const;
  // Length of a frame in MCLK cycles; 0 if CLKVAL < 2.
  uint64_t frame_cycles() const;
  // Frame period at the current master clock; 0 if not computable.
  Picos frame_period() const;
  // Ones and length in bits of duty pattern `i` (0 DP1_2 .. 7 DP6_7, in
  // register order).
  struct Duty {
    int ones, bits;
  };
  Duty duty(int i) const;
  uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  bool scanning() const { return envid() && clock_on_ && supported_ && mclk_ > 0; }
  bool envid() const {
    using namespace lcd_controller_regs;
    return lcdcon1::Envid::in(reg(kLcdcon1.offset));
  }
  // A run is a stretch of scanning under one timing: end_run() adds its
  // whole frames to the count, begin_run() re-checks the registers and
  // starts the next one now.
  void end_run();
  void begin_run();
  void report_problems();
  void report_once(const std::string& line);
  uint32_t line_counter() const;

  Scheduler& sched_;
  MasterClock& master_;
  LogSink log_;
  SystemBus& bus_;
  std::array<uint32_t, kSize / 4> regs_{};
  bool clock_on_ = true;
  BlockClock clock_;  // register writes need CLKCON bit 6
  bool supported_ = false;
  uint32_t mclk_ = 0;          // master clock of the current run
  uint64_t frame_cycles_ = 0;  // of the current run
  Picos run_start_ = 0;
  uint64_t frames_before_ = 0;
  uint32_t linecnt_ = 0;       // LINECNT while not scanning
  std::set<std::string> reported_;
  ReservedOffsets reserved_;
};

}  // namespace sim
