// The board behind the web page: one Session built as the headless runner
// builds it (same options, so the same ELF, media, seed and inputs give the
// same frames and samples), the page's presses held as the window holds them
// (press_hold.h), and what the page shows: the panel, LEDs, 7-segment
// digit, console bytes and the codec's output.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "press_hold.h"
#include "session.h"

namespace web {

struct MachineConfig {
  std::string firmware;  // ELF path (in the module's file system)
  std::string media;     // media directory
  uint64_t seed = 1;
  bool auto_calibrate = false;
};

// The page is the session's front end: between slices the presses come due
// and the page's hook runs. Scripts are checked before it is attached, so
// window-only commands are refused as on the headless runner.
class WebMachine : frontend::FrontEnd {
 public:
  // Builds the board; false with the command line's message.
  bool start(const MachineConfig& config, std::string& error);
  bool started() const { return session_ != nullptr; }
  const MachineConfig& config() const { return config_; }

  // Runs `d` of virtual time. Returns -1 while the board runs on, or the exit
  // code its run ended with (3: the firmware stopped; see failure()).
  int run_for(sim::Picos d);
  const std::string& failure() const { return failure_; }

  // The page's inputs, held until the firmware has seen them.
  void key(int k, bool down);
  void pen(int x, int y, bool down, bool moved);
  void uart_send(const std::string& bytes) { session_->machine().uart_send(bytes); }

  // What the page shows.
  const std::vector<uint8_t>& panel();  // 320 x 240 grey levels, 0 white .. 15 black
  uint32_t indicators() const;          // bit 0 left LED, bit 1 right LED, bits 8-15 the 7-segment latch
  uint16_t keys_down() const;           // the keypad as the board sees it
  std::string take_console();           // bytes UART0 sent since the last call
  size_t pull_audio(int16_t* lr, size_t max_frames) { return session_->machine().pull_audio(lr, max_frames); }
  int audio_rate() const { return session_->machine().audio_rate(); }
  bool calibration_done() const { return session_->machine().calibration_done(); }
  double seconds() const { return session_->board().now() / 1e12; }
  uint64_t instructions() { return session_->board().instructions(); }

  // The scenario language of the headless runner, on a fresh board from
  // power-on; returns its exit code, `message` the first failure.
  // `iis_out`, if not empty, receives the frames written to the IIS FIFO
  // (as --iis-out).
  // `name` names the script in messages and anchors its relative inputs.
  int run_script(const std::string& text, const std::string& name, const std::string& out_dir,
                 const std::string& iis_out, std::string& message);

  bool screenshot(const std::string& path, std::string& error) { return session_->machine().save_png(path, error); }
  bool record_start(const std::string& path, std::string& error) { return session_->machine().start_audio_wav(path, error); }
  void record_stop() { session_->machine().stop_audio_wav(); }
  // The page's profiling button: starts, or stops and writes `path` and
  // `path`.folded (docs/profiling.md); a line saying what happened.
  std::string profile_toggle(const std::string& path) {
    return session_->inspection().toggle(session_->machine(), path);
  }
  bool profiling() { return session_->inspection().active(); }

  // Called between slices while a script runs (the page's progress).
  void set_slice_hook(std::function<bool()> hook) { hook_ = std::move(hook); }

 private:
  void attach();
  bool between_slices() override;
  bool while_held() override { return true; }
  void push_mouse(int, int, bool) override {}
  bool knows_key(char) const override { return false; }
  void push_key(char, bool) override {}
  bool save_shot(const std::string&, std::string& error) override {
    error = "the page has no window picture";
    return false;
  }
  void update_holds();
  sim::Picos now() const { return session_->board().now(); }

  MachineConfig config_;
  std::unique_ptr<frontend::Session> session_;
  std::vector<frontend::PressHold> key_holds_;
  std::unique_ptr<frontend::PressHold> pen_hold_;
  std::vector<uint8_t> panel_;
  size_t console_sent_ = 0;
  std::string failure_;
  std::function<bool()> hook_;
};

}  // namespace web
