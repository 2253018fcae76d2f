#include "board_io.h"

#include <cstring>

#include "machine/fatal_error.h"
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
  p.uart0.set_sink([this](uint8_t b) { uart_byte(b); });
  p.iis.add_running_sink([this](bool on) {
    for (auto& fn : iis_listeners_) fn(on);
  });
  sim::attach_iis_stream(p.iis, impl_->iis_wav);
  sim::attach_codec_output(p.codec, impl_->audio_wav);
  p.codec.add_output_listener([this](const sim::TimedFrame& f, uint32_t) { impl_->audio_ring.push(f); });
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

void BoardIo::uart_send(const std::string& bytes) { board_.peripherals().uart0.push_input(bytes); }

void BoardIo::lcd_levels(std::vector<uint8_t>& levels) {
  sim::PanelImage img = board_.peripherals().lcd.snapshot();
  levels.assign(img.begin(), img.end());
}
bool BoardIo::save_png(const std::string& path, std::string& error) {
  return sim::write_panel_png(board_.peripherals().lcd.snapshot(), path, 1, error);
}

void BoardIo::key_down(int key) { board_.peripherals().keypad.press(key, board_.now()); }
void BoardIo::key_up(int key) { board_.peripherals().keypad.release(key, board_.now()); }
uint64_t BoardIo::key_reads(int key) const { return board_.peripherals().keypad.reads_seeing(key); }
uint64_t BoardIo::touch_reads() const { return board_.peripherals().touch_panel.touch_reads(); }
void BoardIo::pen_down(int x, int y) {
  sim::TouchPanel& t = board_.peripherals().touch_panel;
  if (t.pen_is_down())
    t.move(x, y, board_.now());
  else
    t.pen_down(x, y, board_.now());
}
void BoardIo::pen_up() {
  sim::TouchPanel& t = board_.peripherals().touch_panel;
  if (t.pen_is_down()) t.pen_up(board_.now());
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
  board_.peripherals().touch_panel.auto_calibrate(sim::TouchPanel::Calibration::from_seed(impl_->calibration_seed));
  impl_->calibrating = true;
}
void BoardIo::enable_auto_calibration(uint64_t seed) {
  impl_->calibration_wanted = true;
  impl_->calibration_seed = seed;
  if (!impl_->calibrating && banner_done()) arm_calibration();
}
bool BoardIo::calibration_done() const { return board_.peripherals().touch_panel.calibration_done(); }
void BoardIo::enable_input_noise(uint64_t seed) {
  sim::Peripherals& p = board_.peripherals();
  p.touch_panel.set_noise(2, static_cast<uint32_t>(seed));
  p.keypad.set_bounce(sim::ms(2), static_cast<uint32_t>(seed ^ 0x9e3779b9u));
}

bool BoardIo::led(int n) const { return board_.peripherals().leds.lit(n); }
uint8_t BoardIo::segs() const { return board_.peripherals().segs.value(); }

bool BoardIo::start_audio_wav(const std::string& path, std::string& error) {
  return impl_->audio_wav.start(path, error);
}
void BoardIo::stop_audio_wav() {
  impl_->audio_wav.stop();
}
bool BoardIo::start_iis_wav(const std::string& path, std::string& error) {
  return impl_->iis_wav.start(path, error);
}
void BoardIo::stop_iis_wav() {
  impl_->iis_wav.stop();
}
int BoardIo::audio_rate() const { return static_cast<int>(board_.peripherals().iis.frame_rate() + 0.5); }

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
