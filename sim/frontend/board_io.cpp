#include "board_io.h"

#include <cstring>

#include "media_manifest.h"

namespace frontend {

struct BoardIo::Impl {};

BoardIo::BoardIo(sim::Board& board) : board_(board), impl_(std::make_unique<Impl>()) {}
BoardIo::~BoardIo() = default;

void BoardIo::uart_byte(uint8_t b) {
  console_ += static_cast<char>(b);
  for (auto& fn : uart_listeners_) fn(b);
}

bool BoardIo::has_uart() const { return false; }
void BoardIo::uart_send(const std::string&) {}

bool BoardIo::has_lcd() const { return false; }
bool BoardIo::lcd_levels(std::vector<uint8_t>&) { return false; }
bool BoardIo::save_png(const std::string&, std::string& error) {
  error = "this build has no LCD model";
  return false;
}

bool BoardIo::has_keypad() const { return false; }
bool BoardIo::has_touch() const { return false; }
void BoardIo::key_down(int) {}
void BoardIo::key_up(int) {}
void BoardIo::pen_down(int, int) {}
void BoardIo::pen_up() {}
bool BoardIo::enable_auto_calibration(uint64_t) { return false; }
bool BoardIo::calibration_done() const { return false; }
void BoardIo::set_seed(uint64_t) {}

bool BoardIo::has_leds() const { return false; }
bool BoardIo::led(int) const { return false; }
uint8_t BoardIo::segs() const { return 0xff; }

bool BoardIo::has_audio() const { return false; }
bool BoardIo::start_audio_wav(const std::string&, std::string& error) {
  error = "this build has no codec model";
  return false;
}
void BoardIo::stop_audio_wav() {}
bool BoardIo::start_iis_wav(const std::string&, std::string& error) {
  error = "this build has no IIS model";
  return false;
}
void BoardIo::stop_iis_wav() {}
size_t BoardIo::pull_audio(int16_t*, size_t) { return 0; }

std::optional<std::string> BoardIo::fatal_error() const {
  // The firmware's fatal-error report on the console.
  size_t at = console_.find("*** ERROR FATAL: ");
  if (at == std::string::npos) return std::nullopt;
  size_t end = console_.find('\n', at);
  return console_.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool BoardIo::load_media(const std::string& dir, std::string& error) {
  error = zorvel_media::load_media(dir, [&](uint32_t addr, std::span<const uint8_t> bytes) {
    uint8_t* p = board_.host_ptr(addr, static_cast<uint32_t>(bytes.size()));
    if (p) std::memcpy(p, bytes.data(), bytes.size());
  });
  return error.empty();
}

}  // namespace frontend
