// A whole scripted session of the firmware (boot with the calibration
// answered, three loops by touch, the menu by key 3, volume up, back; about
// 7.3 s of virtual time) and everything the models record, as text, so two
// runs can be compared and a difference shows where it is.
#pragma once
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/keypad.h"
#include "board/leds.h"
#include "board/segs.h"
#include "board/touch_panel.h"
#include "board/uda1341ts.h"
#include "chip/iis.h"
#include "chip/lcd_controller.h"
#include "chip/uart.h"
#include "machine/media_preload.h"
#include "sim_test.h"

namespace simtest {

struct Record {
  std::vector<sim::Iis::StreamFrame> stream;
  std::string console, models, memory_and_cpu;
  uint64_t instructions = 0, cycles = 0, skipped = 0;
  Picos time = 0, main_screen_at = 0;
};

// Between two steps of a session (at least every millisecond of virtual
// time): may return another board to go on with from the same state (a
// snapshot loaded into a fresh board), or nullptr to keep this one.
using Checkpoint = std::function<std::unique_ptr<sim::Board>(sim::Board& board)>;

// Runs the session on a board made with `config` (its log is silenced);
// `setup` may prepare the board before the firmware starts; `checkpoint`
// is called between the steps.
inline Record run_session(sim::BoardConfig config, const std::function<void(sim::Board&)>& setup = {},
                          const Checkpoint& checkpoint = {}) {
  Record r;
  config.log = [](const std::string&) {};
  auto b = std::make_unique<sim::Board>(config);
  std::string error;
  EXPECT_TRUE(b->load_firmware(firmware_elf(), error)) << error;
  EXPECT_TRUE(sim::preload_media(*b, MEDIA_DIR, error)) << error;
  if (setup) setup(*b);
  auto p = [&]() -> sim::Peripherals& { return b->peripherals(); };
  p().iis.start_capture();
  auto check = [&] {
    if (!checkpoint) return;
    std::unique_ptr<sim::Board> next = checkpoint(*b);
    if (!next) return;
    const auto& frames = p().iis.captured();
    r.stream.insert(r.stream.end(), frames.begin(), frames.end());
    b = std::move(next);
    p().iis.start_capture();
  };
  uint32_t screen = *b->symbol("current_screen"), main_screen = *b->symbol("zorvel_screen");
  // Boot: the panel answers the calibration once the banner is out.
  bool armed = false;
  while (b->now() < seconds(20) &&
         !(b->read32(screen) == main_screen && armed && p().touch_panel.calibration_done())) {
    b->run_for(ms(1));
    if (!armed && p().uart0.transcript().find("\n*******************************************\n") != std::string::npos) {
      p().touch_panel.auto_calibrate();
      armed = true;
    }
    check();
  }
  r.main_screen_at = b->now();
  b->run_for(ms(300));
  check();
  // Three loops by touch, the menu by key 3, volume up (2 then 1), back.
  // The checkpoint after each input finds it still pending.
  auto touch = [&](int x, int y) {
    p().touch_panel.tap(x, y, b->now() + ms(1), ms(100));
    check();
    b->run_for(ms(250));
    check();
  };
  auto key = [&](int k) {
    p().keypad.tap(k, b->now() + ms(1), ms(80));
    check();
    b->run_for(ms(200));
    check();
  };
  touch(76, 171);   // pad 12
  touch(188, 115);  // pad 10
  touch(188, 59);   // pad 6
  key(3);
  key(2);
  key(1);
  key(3);
  b->run_for(ms(500));
  EXPECT_FALSE(b->fault()) << b->fault()->message;

  const auto& frames = p().iis.captured();
  r.stream.insert(r.stream.end(), frames.begin(), frames.end());
  r.console = p().uart0.transcript();
  std::ostringstream m;
  for (const auto& t : p().uart0.tx_log()) m << "uart " << t.start << " " << t.end << " " << int(t.byte) << "\n";
  for (const auto& c : p().leds.history()) m << "led " << c.at << " " << c.led << " " << c.lit << "\n";
  for (const auto& c : p().segs.history()) m << "segs " << c.at << " " << int(c.value) << "\n";
  for (const auto& c : p().codec.bytes()) m << "l3 " << c.time << " " << int(c.value) << " " << c.address << "\n";
  for (int i = 0; i < sim::kIntSources; ++i)
    m << "intc " << i << " " << b->intc().requests(i) << " lost " << b->intc().lost_requests(i) << "\n";
  for (uint32_t v : p().keypad.reads()) m << "keypad read " << v << "\n";
  m << "lcd frames " << p().lcd.frames() << "\n";
  auto shot = p().lcd.snapshot();
  m << "lcd hash " << std::hash<std::string>{}(std::string(shot.begin(), shot.end())) << "\n";
  auto st = p().iis.stats();
  m << "iis sent " << st.frames_sent << " dry " << st.dry_frames << " overruns " << st.tx_overruns << "\n";
  m << "irqs " << b->interrupts_taken() << " worst latency " << b->worst_irq_latency_cycles() << "\n";
  r.models = m.str();
  std::ostringstream mem;
  const uint8_t* sdram = b->host_ptr(sim::kSdramBase, sim::kSdramSize);
  const uint8_t* sram = b->host_ptr(sim::kSramBase, sim::kSramSize);
  mem << "sdram " << std::hash<std::string>{}(std::string(sdram, sdram + sim::kSdramSize)) << " sram "
      << std::hash<std::string>{}(std::string(sram, sram + sim::kSramSize)) << "\n";
  for (int i = 0; i < 16; ++i) mem << "r" << i << " " << b->cpu().reg(i) << "\n";
  mem << "cpsr " << b->cpu().cpsr() << "\n";
  r.memory_and_cpu = mem.str();
  r.instructions = b->instructions();
  r.cycles = b->cycles();
  r.time = b->now();
  r.skipped = b->fast_forwarded_instructions();
  return r;
}

}  // namespace simtest
