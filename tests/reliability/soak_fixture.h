// The whole firmware from main, with the panel answering the calibration,
// driven by key taps and touches one event at a time; a reference model of
// the application (the controller's action table, written again here) that
// each handled event is checked against; and a record of every dry audio
// frame, with the windows in which a touch read held the processor.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "machine/fatal_error.h"
#include "board/keypad.h"
#include "board/touch_panel.h"
#include "chip/iis.h"
#include "chip/uart.h"

namespace soak {

using namespace apptest;


// What the application should show and hold, from the codes it was given.
struct Model {
  enum Screen { Main, Menu, Volume, Balance, About };
  Screen screen = Main;
  int volume = 45, balance = 0, row = 0;
  bool on[16] = {};
  bool loop[16] = {};

  static const char* screen_symbol(Screen s) {
    static const char* names[] = {"zorvel_screen", "config_screen", "volume_screen", "equalizer_screen",
                                  "about_screen"};
    return names[s];
  }
  void code(int c) {
    switch (screen) {
      case Main:
        if (c == 3) {
          row = 0;
          screen = Menu;
        } else if (loop[c]) {
          on[c] = !on[c];
        } else {
          on[c] = true;  // a one-shot (re)started; the tick ends it later
        }
        break;
      case Menu:
        if (c == 0 && row > 0) --row;
        else if (c == 1 && row < 2) ++row;
        else if (c == 2) screen = row == 0 ? Volume : row == 1 ? Balance : About;
        else if (c == 3) screen = Main;
        break;
      case Volume:
        if (c == 0 && volume != 0) volume -= 5;
        else if (c == 1 && volume < 60) volume += 5;
        else if (c == 3) screen = Menu;
        break;
      case Balance:
        if (c == 0 && balance > -8) --balance;
        else if (c == 1 && balance < 8) ++balance;
        else if (c == 3) screen = Menu;
        break;
      case About:
        if (c == 3) screen = Menu;
        break;
    }
  }
  // The strict hit test: the first pad with the point inside all four edges.
  static int pad_at(int x, int y) {
    for (int i = 0; i < 16; ++i)
      if (kPads[i].xleft < x && x < kPads[i].xright && kPads[i].yup < y && y < kPads[i].ydown) return i;
    return -1;
  }
};

inline uint64_t env_u64(const char* name, uint64_t dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : dflt;
}

class SoakBase : public RunningFirmwareTest {
 protected:
  // Boots the firmware from main; `config` selects checked mode.
  void start(sim::BoardConfig config = {}) {
    boot(firmware_elf(), std::move(config));
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(sim::preload_media(*board, MEDIA_DIR, error)) << error;
    lcd_buffer = sym("lcd_buffer");
    fatal = sim::watch_fatal_error(*board);
    find_loop();
    watch_touch_reads();
    board->peripherals().iis.add_frame_sink([this](const sim::AudioFrame&, Picos t, bool dry) {
      ++frames;
      if (dry) dry_times.push_back(t);
    });
    run_startup();
    if (HasFatalFailure()) return;
    for (int k = 0; k < 16; ++k) model.loop[k] = board->read8(track(k) + TRACK_LOOP) != 0;
    // Start-up has its own dry frames (the transmitter starts before the
    // tick; the calibration touches): the check starts on the main screen.
    startup_dry = dry_times.size();
    dry_times.clear();
  }

  // isr_touchpad stores the position its read found in x and y: at its
  // return (the LDM that loads PC and restores CPSR) they hold the pair the
  // controller will take.
  void watch_touch_reads() {
    auto [from, to] = function_range("isr_touchpad");
    uint32_t ret = 0;
    for (uint32_t a = from; a < to && !ret; a += 4) {
      uint32_t insn = board->read32(a);
      if ((insn & 0x0e508000) == 0x08508000) ret = a;  // LDM with the S bit and PC in the list
    }
    ASSERT_NE(ret, 0u) << "no return from isr_touchpad";
    board->add_watch(ret, [this](uint32_t) {
      reads.push_back({board->now(), board->read16(sym("x")), board->read16(sym("y"))});
    });
  }

  uint32_t track(int k) { return sym("tracks") + TRACK_SIZE * k; }
  void run(Picos d) {
    advance(d);
    ASSERT_FALSE(board->fault()) << board->fault()->message;
  }
  // A touch at screen pixel (x, y) (the default calibration touches the
  // glass's corners, so a pixel reads as itself). Returns the position the
  // firmware's read found.
  std::pair<int, int> touch(int x, int y) {
    int px = x, py = y;
    Picos down = board->now() + ms(1);
    size_t before = reads.size();
    board->peripherals().touch_panel.tap(px, py, down, ms(100));
    run(ms(150));
    if (HasFatalFailure()) return {-1, -1};
    EXPECT_EQ(reads.size(), before + 1) << "one read per touch";
    if (reads.size() != before + 1) return {-1, -1};
    // The FIFO may run dry from the pen going down until the handler has
    // returned and the tick has caught up.
    touch_windows.push_back({down, reads.back().at + ms(5)});
    settle();
    return {reads.back().x, reads.back().y};
  }

  // Compares the firmware with the model; `what` names the last event.
  void check(const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(read32("current_screen"), sym(Model::screen_symbol(model.screen)));
    EXPECT_EQ(read8("volume"), model.volume);
    EXPECT_EQ(int8_t(read8("balance")), model.balance);
    EXPECT_EQ(read8("selected_config"), model.row);
    for (int k = 0; k < 16; ++k) {
      uint8_t on = board->read8(track(k) + TRACK_ON);
      if (model.loop[k]) EXPECT_EQ(on != 0, model.on[k]) << "track " << k;
      else if (!model.on[k]) EXPECT_EQ(on, 0) << "one-shot " << k << " never started";
    }
    if (model.screen == Model::Main) {
      const uint8_t* fb = board->host_ptr(lcd_buffer, kW * kH / 2);
      for (int k = 4; k < 16; ++k) {
        uint8_t want = model.on[k] ? kBlack : kWhite;
        int wrong = 0;
        for (int y = kPads[k].yup + 1; y < kPads[k].ydown; ++y)
          for (int x = kPads[k].xleft + 1; x < kPads[k].xright; ++x) {
            uint8_t b = fb[(y * kW + x) / 2];
            wrong += ((x & 1) ? (b & 0xf) : (b >> 4)) != want;
          }
        EXPECT_EQ(wrong, 0) << "pixels of pad " << k << " not " << (model.on[k] ? "filled" : "clear");
      }
    }
    ASSERT_FALSE(board->fault()) << board->fault()->message;
  }

  // Dry frames outside every touch window.
  uint64_t stray_dry_frames() const {
    uint64_t n = 0;
    size_t w = 0;
    for (Picos t : dry_times) {
      while (w < touch_windows.size() && touch_windows[w].second < t) ++w;
      bool inside = w < touch_windows.size() && touch_windows[w].first <= t;
      n += !inside;
    }
    return n;
  }

  struct Read {
    Picos at;
    uint16_t x, y;
  };
  std::vector<Read> reads;
  std::vector<std::pair<Picos, Picos>> touch_windows;
  std::vector<Picos> dry_times;
  uint64_t frames = 0, startup_dry = 0;
  Model model;
  std::shared_ptr<sim::FatalErrorWatch> fatal;
};

}  // namespace soak
