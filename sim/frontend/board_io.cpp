#include "board_io.h"

#include <cstring>

#include "board/fatal_error.h"
#include "media_preload.h"
#include "recorders/frame_ring.h"
#include "recorders/panel_png.h"
#include "recorders/wav_sink.h"

namespace frontend {

struct BoardIo::Impl {
  std::shared_ptr<sim::FatalErrorWatch> fatal;
  sim::Picos last_byte = 0;
  bool calibration_wanted = false;
  uint64_t calibration_seed = 0;
  bool calibrating = false;
  sim::WavSink audio_wav, iis_wav;
  sim::FrameRing audio_ring;  // the live output, pulled by the window's audio thread
};

BoardIo::BoardIo(sim::Board& board) : board_(board), impl_(std::make_unique<Impl>()) {
  sim::Peripherals& p = board_.peripherals();
  if (p.uart0) p.uart0->set_sink([this](uint8_t b) { uart_byte(b); });
  if (p.iis)
    p.iis->add_running_sink([this](bool on) {
      for (auto& fn : iis_listeners_) fn(on);
    });
  if (p.iis) sim::attach_iis_stream(*p.iis, impl_->iis_wav);
  if (p.codec) {
    sim::attach_codec_output(*p.codec, impl_->audio_wav);
    p.codec->add_output_listener([this](const sim::TimedFrame& f, uint32_t) { impl_->audio_ring.push(f); });
  }
  // The board's fatal-error monitor turns the firmware's report into a
  // fault once the console has sent it.
  if (board_.has_firmware()) impl_->fatal = sim::watch_fatal_error(board_);
}
BoardIo::~BoardIo() = default;

void BoardIo::uart_byte(uint8_t b) {
  console_ += static_cast<char>(b);
  impl_->last_byte = board_.now();
  if (impl_->calibration_wanted && !impl_->calibrating && b == '\n' && banner_done()) arm_calibration();
  for (auto& fn : uart_listeners_) fn(b);
}

bool BoardIo::has_uart() const { return board_.peripherals().uart0 != nullptr; }
void BoardIo::uart_send(const std::string& bytes) {
  told("console in: " + bytes);
  if (auto& u = board_.peripherals().uart0) u->push_input(bytes);
}

bool BoardIo::has_lcd() const { return board_.peripherals().lcd != nullptr; }
bool BoardIo::lcd_levels(std::vector<uint8_t>& levels) {
  auto& lcd = board_.peripherals().lcd;
  if (!lcd) return false;
  sim::PanelImage img = lcd->snapshot();
  levels.assign(img.begin(), img.end());
  return true;
}
bool BoardIo::save_png(const std::string& path, std::string& error) {
  auto& lcd = board_.peripherals().lcd;
  if (!lcd) {
    error = "this build has no LCD model";
    return false;
  }
  return sim::write_panel_png(lcd->snapshot(), path, 1, error);
}

bool BoardIo::has_keypad() const { return board_.peripherals().keypad != nullptr; }
bool BoardIo::has_touch() const { return board_.peripherals().touch_panel != nullptr; }
void BoardIo::key_down(int key) {
  told("key " + std::to_string(key) + " down");
  if (auto& k = board_.peripherals().keypad) k->press(key, board_.now());
}
void BoardIo::key_up(int key) {
  told("key " + std::to_string(key) + " up");
  if (auto& k = board_.peripherals().keypad) k->release(key, board_.now());
}
uint64_t BoardIo::key_reads(int key) const {
  auto& k = board_.peripherals().keypad;
  return k ? k->reads_seeing(key) : 0;
}
uint64_t BoardIo::touch_reads() const {
  auto& t = board_.peripherals().touch_panel;
  return t ? t->touch_reads() : 0;
}
void BoardIo::pen_down(int x, int y) {
  told("pen " + std::to_string(x) + "," + std::to_string(y));
  auto& t = board_.peripherals().touch_panel;
  if (!t) return;
  if (t->pen_is_down())
    t->move(x, y, board_.now());
  else
    t->pen_down(x, y, board_.now());
}
void BoardIo::pen_up() {
  told("pen up");
  auto& t = board_.peripherals().touch_panel;
  if (t && t->pen_is_down()) t->pen_up(board_.now());
}
// The touch panel's helper answers from the first idle switch pattern on.
// The port set-up in sys_init, before the banner, drives the switches too, so
// the helper is armed once the banner is out: the next idle pattern is the
// calibration dialogue's.
bool BoardIo::banner_done() const {
  static const std::string kEnd = "\n" + std::string(43, '*') + "\n";
  return console_.find(kEnd) != std::string::npos;
}
void BoardIo::arm_calibration() {
  board_.peripherals().touch_panel->auto_calibrate(sim::TouchPanel::Calibration::from_seed(impl_->calibration_seed));
  impl_->calibrating = true;
}
bool BoardIo::enable_auto_calibration(uint64_t seed) {
  if (!board_.peripherals().touch_panel) return false;
  impl_->calibration_wanted = true;
  impl_->calibration_seed = seed;
  if (!impl_->calibrating && banner_done()) arm_calibration();
  return true;
}
bool BoardIo::calibration_done() const {
  auto& t = board_.peripherals().touch_panel;
  return t && t->calibration_done();
}
void BoardIo::enable_input_noise(uint64_t seed) {
  sim::Peripherals& p = board_.peripherals();
  if (p.touch_panel) p.touch_panel->set_noise(2, static_cast<uint32_t>(seed));
  if (p.keypad) p.keypad->set_bounce(sim::ms(2), static_cast<uint32_t>(seed ^ 0x9e3779b9u));
}

bool BoardIo::has_leds() const { return board_.peripherals().leds != nullptr; }
bool BoardIo::led(int n) const {
  auto& l = board_.peripherals().leds;
  return l && l->lit(n);
}
uint8_t BoardIo::segs() const {
  auto& s = board_.peripherals().segs;
  return s ? s->value() : 0xff;
}

bool BoardIo::has_audio() const { return board_.peripherals().codec != nullptr; }
bool BoardIo::start_audio_wav(const std::string& path, std::string& error) {
  auto& c = board_.peripherals().codec;
  if (!c) {
    error = "this build has no codec model";
    return false;
  }
  return impl_->audio_wav.start(path, error);
}
void BoardIo::stop_audio_wav() {
  impl_->audio_wav.stop();
}
bool BoardIo::start_iis_wav(const std::string& path, std::string& error) {
  auto& i = board_.peripherals().iis;
  if (!i) {
    error = "this build has no IIS model";
    return false;
  }
  return impl_->iis_wav.start(path, error);
}
void BoardIo::stop_iis_wav() {
  impl_->iis_wav.stop();
}
int BoardIo::audio_rate() const {
  auto& i = board_.peripherals().iis;
  return i ? static_cast<int>(i->frame_rate() + 0.5) : 0;
}

size_t BoardIo::pull_audio(int16_t* lr, size_t max_frames) {
  sim::TimedFrame buf[512];
  size_t total = 0;
  while (total < max_frames) {
    size_t n = impl_->audio_ring.pull(buf, std::min<size_t>(512, max_frames - total));
    for (size_t i = 0; i < n; ++i) {
      lr[2 * (total + i)] = buf[i].frame.left;
      lr[2 * (total + i) + 1] = buf[i].frame.right;
    }
    total += n;
    if (n == 0) break;
  }
  return total;
}

std::optional<std::string> BoardIo::fatal_error() const {
  // Without the monitor (a firmware without `fatalerror`): the firmware
  // reports "\n\n*** ERROR FATAL: " and its message, with no newline after
  // it, and then blinks forever; the report is complete once the console has
  // been quiet for 20 ms.
  if (impl_->fatal) return std::nullopt;
  size_t at = console_.find("*** ERROR FATAL: ");
  if (at == std::string::npos || board_.now() - impl_->last_byte < sim::ms(20)) return std::nullopt;
  return console_.substr(at);
}

bool BoardIo::load_media(const std::string& dir, std::string& error) {
  return sim::preload_media(board_, dir, error);
}

}  // namespace frontend
