#include "machine/machine.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "machine/fatal_error.h"
#include "machine/media_preload.h"
#include "recorders/frame_ring.h"
#include "recorders/panel_png.h"
#include "recorders/wav_sink.h"

namespace sim {

namespace {

// Listeners of one kind, removable by the id the machine gave them.
template <class... A>
class Listeners {
 public:
  void add(int id, std::function<void(A...)> fn) { items_.push_back({id, std::move(fn)}); }
  bool remove(int id) {
    auto it = std::find_if(items_.begin(), items_.end(), [id](const Item& i) { return i.id == id; });
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
  }
  void operator()(A... a) const {
    for (const Item& i : items_) i.fn(a...);
  }

 private:
  struct Item {
    int id;
    std::function<void(A...)> fn;
  };
  std::vector<Item> items_;
};

}  // namespace

struct Machine::Impl {
  std::shared_ptr<FatalErrorWatch> fatal;
  Picos last_byte = 0;
  bool calibration_wanted = false;
  uint64_t calibration_seed = 0;
  bool calibrating = false;
  WavSink audio_wav, iis_wav;
  FrameRing audio_ring;  // the live output, pulled by the window's audio thread
  // Codec frames on their way to the ring, handed over at the end of each
  // run (or when it fills): one lock per batch instead of one per frame.
  static constexpr size_t kAudioBatch = 256;
  std::array<TimedFrame, kAudioBatch> audio_batch;
  size_t audio_batched = 0;
  void flush_audio() {
    if (audio_batched == 0) return;
    audio_ring.push(audio_batch.data(), audio_batched);
    audio_batched = 0;
  }
  int next_id = 0;
  Listeners<const Input&> inputs;
  Listeners<uint8_t> uart_tx;
  Listeners<const AudioFrame&, Picos, bool> iis_frames;
  Listeners<const TimedFrame&, uint32_t> codec_frames;
  Listeners<bool> iis_running;
  // The IIS stream reaches the machine once something wants it (its
  // recorder or a listener): until then a frame costs the interface no call.
  bool iis_sink = false;
  void want_iis_frames(Iis& iis) {
    if (iis_sink) return;
    iis_sink = true;
    iis.add_frame_sink([this, &iis](const AudioFrame& f, Picos t, bool dry) {
      if (iis_wav.recording()) iis_wav.write(f, static_cast<uint32_t>(iis.frame_rate() + 0.5));
      iis_frames(f, t, dry);
    });
  }
};

Machine::Machine(BoardConfig config)
    : board_(std::make_unique<Board>(std::move(config))), impl_(std::make_unique<Impl>()) {
  Peripherals& p = board_->peripherals();
  p.uart0.set_sink([this](uint8_t b) { uart_byte(b); });
  p.iis.add_running_sink([this](bool on) { impl_->iis_running(on); });
  // The recorders and the live ring take each frame first, then the
  // listeners attached by id.
  p.codec.add_output_listener([this](const TimedFrame& f, uint32_t fs) {
    Impl& m = *impl_;
    if (m.audio_wav.recording()) m.audio_wav.write(f.frame, fs);
    m.audio_batch[m.audio_batched++] = f;
    if (m.audio_batched == Impl::kAudioBatch) m.flush_audio();
    m.codec_frames(f, fs);
  });
}
Machine::~Machine() = default;

StopReason Machine::run_until(Picos t) {
  StopReason why = board_->run_until(t);
  impl_->flush_audio();
  return why;
}

StopReason Machine::step() {
  StopReason why = board_->step();
  impl_->flush_audio();
  return why;
}

bool Machine::load(const std::string& elf, std::string& error) {
  if (!board_->load_firmware(elf, error)) return false;
  // The board's fatal-error monitor turns the firmware's report into a
  // fault once the console has sent it.
  impl_->fatal = watch_fatal_error(*board_);
  return true;
}

bool Machine::load_media(const std::string& dir, std::string& error) {
  return preload_media(*board_, dir, error);
}

void Machine::uart_byte(uint8_t b) {
  console_ += static_cast<char>(b);
  impl_->last_byte = board_->now();
  if (impl_->calibration_wanted && !impl_->calibrating && b == '\n' && banner_done()) arm_calibration();
  impl_->uart_tx(b);
}

void Machine::input(Input in) {
  in.at = board_->now();
  impl_->inputs(in);
}

// --- sinks -------------------------------------------------------------------

Machine::SinkId Machine::on_input(std::function<void(const Input&)> fn) {
  impl_->inputs.add(++impl_->next_id, std::move(fn));
  return impl_->next_id;
}
Machine::SinkId Machine::on_uart_tx(std::function<void(uint8_t)> fn) {
  impl_->uart_tx.add(++impl_->next_id, std::move(fn));
  return impl_->next_id;
}
Machine::SinkId Machine::on_iis_frame(std::function<void(const AudioFrame&, Picos, bool)> fn) {
  impl_->want_iis_frames(board_->peripherals().iis);
  impl_->iis_frames.add(++impl_->next_id, std::move(fn));
  return impl_->next_id;
}
Machine::SinkId Machine::on_codec_frame(std::function<void(const TimedFrame&, uint32_t)> fn) {
  impl_->codec_frames.add(++impl_->next_id, std::move(fn));
  return impl_->next_id;
}
Machine::SinkId Machine::on_iis_running(std::function<void(bool)> fn) {
  impl_->iis_running.add(++impl_->next_id, std::move(fn));
  return impl_->next_id;
}
bool Machine::on_tick_entry(std::function<void()> fn) {
  auto isr = board().symbol("isr_timer0Asm");
  if (!isr) return false;
  board().add_watch(*isr, [fn = std::move(fn)](uint32_t) { fn(); });
  return true;
}
void Machine::detach(SinkId id) {
  impl_->inputs.remove(id) || impl_->uart_tx.remove(id) || impl_->iis_frames.remove(id) ||
      impl_->codec_frames.remove(id) || impl_->iis_running.remove(id);
}

// --- inputs ------------------------------------------------------------------

void Machine::uart_send(const std::string& bytes) {
  if (bytes.empty()) return;
  board_->peripherals().uart0.push_input(bytes);
  input({.kind = Input::UartBytes, .bytes = bytes});
}
void Machine::set_uart_baud(uint32_t baud) { board_->peripherals().uart0.set_host_baud(baud); }

void Machine::key_down(int key) {
  board_->peripherals().keypad.press(key, board_->now());
  input({.kind = Input::KeyDown, .key = key});
}
void Machine::key_up(int key) {
  board_->peripherals().keypad.release(key, board_->now());
  input({.kind = Input::KeyUp, .key = key});
}
uint64_t Machine::key_reads(int key) const { return board_->peripherals().keypad.reads_seeing(key); }
uint64_t Machine::touch_reads() const { return board_->peripherals().touch_panel.touch_reads(); }
void Machine::pen_down(int x, int y) {
  TouchPanel& t = board_->peripherals().touch_panel;
  bool moved = t.pen_is_down();
  if (moved)
    t.move(x, y, board_->now());
  else
    t.pen_down(x, y, board_->now());
  input({.kind = moved ? Input::PenMove : Input::PenDown, .x = x, .y = y});
}
void Machine::pen_up() {
  TouchPanel& t = board_->peripherals().touch_panel;
  if (!t.pen_is_down()) return;
  t.pen_up(board_->now());
  input({.kind = Input::PenUp});
}
// The touch panel's helper answers from the first idle switch pattern on.
// The port set-up in sys_init, before the banner, drives the switches too, so
// the helper is armed once the banner is out: the next idle pattern is the
// calibration dialogue's.
bool Machine::banner_done() const {
  static const std::string kEnd = "\n" + std::string(43, '*') + "\n";
  return console_.find(kEnd) != std::string::npos;
}
void Machine::arm_calibration() {
  board_->peripherals().touch_panel.auto_calibrate(TouchPanel::Calibration::from_seed(impl_->calibration_seed));
  impl_->calibrating = true;
}
void Machine::enable_auto_calibration(uint64_t seed) {
  impl_->calibration_wanted = true;
  impl_->calibration_seed = seed;
  if (!impl_->calibrating && banner_done()) arm_calibration();
  input({.kind = Input::AutoCalibrate, .seed = seed});
}
bool Machine::calibration_done() const { return board_->peripherals().touch_panel.calibration_done(); }
void Machine::enable_input_noise(uint64_t seed) {
  Peripherals& p = board_->peripherals();
  p.touch_panel.set_noise(2, static_cast<uint32_t>(seed));
  p.keypad.set_bounce(ms(2), static_cast<uint32_t>(seed ^ 0x9e3779b9u));
  input({.kind = Input::InputNoise, .seed = seed});
}

// --- recorders -----------------------------------------------------------------

bool Machine::start_audio_wav(const std::string& path, std::string& error) {
  return impl_->audio_wav.start(path, error);
}
void Machine::stop_audio_wav() { impl_->audio_wav.stop(); }
bool Machine::start_iis_wav(const std::string& path, std::string& error) {
  impl_->want_iis_frames(board_->peripherals().iis);
  return impl_->iis_wav.start(path, error);
}
void Machine::stop_iis_wav() { impl_->iis_wav.stop(); }
int Machine::audio_rate() const { return static_cast<int>(board_->peripherals().iis.frame_rate() + 0.5); }

size_t Machine::pull_audio(int16_t* lr, size_t max_frames) {
  TimedFrame buf[512];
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

// --- panel -------------------------------------------------------------------

PanelImage Machine::panel() { return board_->peripherals().lcd.snapshot(); }
void Machine::lcd_levels(std::vector<uint8_t>& levels) {
  PanelImage img = panel();
  levels.assign(img.begin(), img.end());
}
bool Machine::save_png(const std::string& path, std::string& error) {
  return write_panel_png(panel(), path, 1, error);
}

bool Machine::led(int n) const { return board_->peripherals().leds.lit(n); }
uint8_t Machine::segs() const { return board_->peripherals().segs.value(); }
bool Machine::key_pressed(int k) const { return board_->peripherals().keypad.key_down(k); }

std::optional<std::string> Machine::fatal_error() const {
  // Without the monitor (a firmware without `fatalerror`): the firmware
  // reports "\n\n*** ERROR FATAL: " and its message, with no newline after
  // it, and then blinks forever; the report is complete once the console has
  // been quiet for 20 ms.
  if (impl_->fatal) return std::nullopt;
  size_t at = console_.find("*** ERROR FATAL: ");
  if (at == std::string::npos || board_->now() - impl_->last_byte < ms(20)) return std::nullopt;
  return console_.substr(at);
}

}  // namespace sim
