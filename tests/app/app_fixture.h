// Fixture for the application on the firmware itself: boot with the default
// media preloaded, read the frame buffer, and what a wallpaper shows.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/keypad.h"
#include "board/touch_panel.h"
#include "chip/uart.h"
#include "core/elf.h"
#include "firmware_layout.h"
#include "machine/media_preload.h"
#include "sim_test.h"

namespace apptest {

using namespace simtest;

constexpr int kW = 320, kH = 240;
constexpr uint8_t kBlack = 0xf, kWhite = 0x0;
using Screen = std::vector<uint8_t>;  // kW * kH grey levels, row by row

struct Pad {
  int xleft, yup, xright, ydown;
};
constexpr Pad kPads[16] = {
    {9, 213, 77, 240},  {87, 213, 155, 240},  {165, 213, 233, 240}, {243, 213, 311, 240},
    {53, 36, 99, 82},   {109, 36, 155, 82},   {165, 36, 211, 82},   {221, 36, 267, 82},
    {53, 92, 99, 138},  {109, 92, 155, 138},  {165, 92, 211, 138},  {221, 92, 267, 138},
    {53, 148, 99, 194}, {109, 148, 155, 194}, {165, 148, 211, 194}, {221, 148, 267, 194},
};

inline uint32_t wallpaper_addr(int n) { return 0x0c660000 + 0x10000 * n; }

class AppTest : public BoardTest {
 protected:
  void boot_app() {
    boot();
    std::string error;
    ASSERT_TRUE(sim::preload_media(*board, MEDIA_DIR, error)) << error;
    lcd_buffer = sym("lcd_buffer");
  }

  uint8_t pixel(int x, int y) {
    uint8_t b = board->read8(lcd_buffer + 160 * y + x / 2);
    return (x & 1) ? (b & 0xf) : (b >> 4);
  }
  // What the panel shows now, as the LCD controller scans it out of memory
  // (all white while the controller is off or badly programmed).
  Screen screen() {
    sim::PanelImage shown = board->peripherals().lcd.snapshot();
    return Screen(shown.begin(), shown.end());
  }
  void set_pixel(int x, int y, uint8_t c) {
    uint32_t a = lcd_buffer + 160 * y + x / 2;
    uint8_t b = board->read8(a);
    board->write8(a, (x & 1) ? uint8_t((b & 0xf0) | c) : uint8_t((b & 0x0f) | (c << 4)));
  }
  // What wallpaper n shows: value v at grey 15 - v, bottom row first.
  Screen wallpaper(int n) {
    uint32_t base = wallpaper_addr(n);
    uint32_t off = board->read32(base + 10);
    Screen s(kW * kH);
    for (int sy = 0; sy < kH; ++sy)
      for (int x = 0; x < kW; ++x) {
        uint8_t b = board->read8(base + off + 160 * sy + x / 2);
        uint8_t v = (x & 1) ? (b & 0xf) : (b >> 4);
        s[(kH - 1 - sy) * kW + x] = 15 - v;
      }
    return s;
  }
  // Glyph row `line` of character `ch` in the firmware's font.
  uint8_t glyph(uint8_t ch, int line) { return board->read8(sym("font") + 16 * ch + line); }

  // Address range of a firmware function.
  std::pair<uint32_t, uint32_t> function_range(const std::string& name) {
    for (const sim::ElfSymbol& s : board->elf().symbols())
      if (s.name == name) return {s.value, s.value + s.size};
    ADD_FAILURE() << "no function " << name;
    return {0, 0};
  }

  uint32_t lcd_buffer = 0;
};

// The last line of the start-up banner.
const std::string kBannerEnd = "\n*******************************************\n";

// The whole firmware running from main: the touch panel answers the
// calibration dialogue, and the test drives it by virtual time, waiting for
// conditions on the controller loop. Call find_loop() once booted.
class RunningFirmwareTest : public AppTest {
 protected:
  void find_loop() { loop = function_range("controller_loop"); }
  bool in_loop() {
    uint32_t pc = board->cpu().pc();
    return pc >= loop.first && pc < loop.second;
  }
  bool on_main_screen() { return read32("current_screen") == sym("zorvel_screen"); }

  // The panel answers the calibration dialogue of ts_init. Armed once the
  // banner is out: port_init has then set the switches to a non-idle
  // pattern, and the first idle pattern is ts_init's.
  void arm_calibration() {
    if (!calibration_armed && board->peripherals().uart0.transcript().find(kBannerEnd) != std::string::npos) {
      board->peripherals().touch_panel.auto_calibrate();
      calibration_armed = true;
    }
  }

  // Runs in slices of `step` until `done`, or fails after `limit`.
  template <typename F>
  void run_until(F done, Picos limit, Picos step = us(200)) {
    Picos end = board->now() + limit;
    while (board->now() < end) {
      advance(step);
      ASSERT_FALSE(board->fault()) << board->fault()->message;
      arm_calibration();
      if (done()) return;
    }
    FAIL() << "condition not reached within the limit; pc " << board->describe_pc(board->cpu().pc())
           << ", calibration touches " << board->peripherals().touch_panel.calibration_touches()
           << ", timer-0 requests " << board->intc().requests(13) << ", console:\n"
           << board->peripherals().uart0.transcript().substr(0, 2000);
  }
  void run_startup() {
    run_until([&] { return on_main_screen() && in_loop(); }, seconds(30));
  }
  // Runs until the loop has been idle (no code or touch pending) at two
  // checks 1 ms apart.
  void settle() {
    bool was = false;
    run_until(
        [&] {
          bool idle = in_loop() && read8("key") == 0xff && read16("x") == 321;
          bool r = was && idle;
          was = idle;
          return r;
        },
        seconds(3), ms(1));
  }
  // A key tap, released before the next one can go down (the keypad
  // interrupts on the first key going down only).
  void key(int k) {
    board->peripherals().keypad.tap(k, board->now() + ms(1), ms(80));
    advance(ms(120));
    ASSERT_FALSE(board->fault()) << board->fault()->message;
    settle();
  }

  std::pair<uint32_t, uint32_t> loop;
  bool calibration_armed = false;
};

// Pixels where two screens differ, as "(x, y) a->b" lines (at most `max`).
inline std::string diff(const Screen& a, const Screen& b, int max = 8) {
  std::string out;
  int n = 0;
  for (int i = 0; i < kW * kH; ++i)
    if (a[i] != b[i]) {
      if (n++ < max)
        out += "(" + std::to_string(i % kW) + ", " + std::to_string(i / kW) + ") " + std::to_string(a[i]) +
               "->" + std::to_string(b[i]) + "\n";
    }
  if (n > max) out += "... " + std::to_string(n) + " pixels in all\n";
  return out;
}

}  // namespace apptest
