// The front ends' view of the board's devices: UART0 bytes, the LCD panel,
// keypad and touch panel, LEDs and 7-segment display, audio streams and the
// firmware's fatal-error state. Each front end (scenario runner, window,
// serial bridge, GDB stub) goes through this class, so it is the one place
// that knows the models' own interfaces. Every device is always there.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/board.h"

namespace frontend {

constexpr int kLcdWidth = 320, kLcdHeight = 240;

class BoardIo {
 public:
  explicit BoardIo(sim::Board& board);
  ~BoardIo();
  BoardIo(const BoardIo&) = delete;
  BoardIo& operator=(const BoardIo&) = delete;

  // --- UART0 -----------------------------------------------------------
  // Every byte the firmware transmits, in order, at its virtual time.
  void on_uart_tx(std::function<void(uint8_t)> fn) { uart_listeners_.push_back(std::move(fn)); }
  // Bytes for the firmware to receive (queued at the line's pace).
  void uart_send(const std::string& bytes);

  // --- LCD -------------------------------------------------------------
  // The panel as shown: kLcdWidth x kLcdHeight grey levels, 0 white .. 15
  // black (all white while the display is off).
  void lcd_levels(std::vector<uint8_t>& levels);
  // Writes the panel to a PNG file; false with `error`.
  bool save_png(const std::string& path, std::string& error);

  // --- input -----------------------------------------------------------
  void key_down(int key);
  void key_up(int key);
  void pen_down(int x, int y);   // screen pixels
  void pen_up();
  // How often the firmware has read key `key` pressed, and measured a touch:
  // counters that move when the firmware has seen a press.
  uint64_t key_reads(int key) const;
  uint64_t touch_reads() const;
  // Answers the calibration dialogue by itself from now on (each touch when
  // its prompt is on the screen), its touches drawn from `seed` (see
  // TouchPanel::Calibration::from_seed).
  void enable_auto_calibration(uint64_t seed);
  bool calibration_done() const;
  // Touch noise (+-2 codes) and key contact bounce, drawn from `seed`.
  void enable_input_noise(uint64_t seed);

  // --- LEDs and 7-segment ----------------------------------------------
  bool led(int n) const;        // 0 or 1: lit
  uint8_t segs() const;         // the latch: bit per segment (0 = lit)

  // --- audio -----------------------------------------------------------
  // Codec output into a WAV file (15625 Hz, 16-bit stereo), until stopped.
  bool start_audio_wav(const std::string& path, std::string& error);
  void stop_audio_wav();
  // The exact frames written to the IIS FIFO, into a WAV file.
  bool start_iis_wav(const std::string& path, std::string& error);
  void stop_iis_wav();
  // Live audio: frames (interleaved L R) the codec produced since the last
  // pull; at most `max_frames`.
  size_t pull_audio(int16_t* lr, size_t max_frames);
  // The codec's sample rate now: fs of the IIS clocks that feed its DAC
  // (15625 Hz as the firmware programs them), in Hz; 0 without a clock.
  int audio_rate() const;
  // Called when the IIS interface starts or stops, at the virtual time of
  // the write that did it (for pin traces).
  void on_iis_running(std::function<void(bool)> fn) { iis_listeners_.push_back(std::move(fn)); }

  // --- firmware state ----------------------------------------------------
  // A fatal error the firmware reported (its blinking loop), nullopt if none.
  std::optional<std::string> fatal_error() const;
  // Everything UART0 sent, for error messages.
  const std::string& console() const { return console_; }

  // Loads the media directory into SDRAM; false with `error` naming the
  // manifest line.
  bool load_media(const std::string& dir, std::string& error);

 private:
  void uart_byte(uint8_t b);
  bool banner_done() const;
  void arm_calibration();
  sim::Board& board_;
  std::vector<std::function<void(uint8_t)>> uart_listeners_;
  std::vector<std::function<void(bool)>> iis_listeners_;
  std::string console_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace frontend
