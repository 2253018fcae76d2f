// The functions the page's worker calls (ccall/cwrap): one machine per
// module. Strings come back through one buffer, valid until the next call.
#include <emscripten/emscripten.h>

#include <cstring>
#include <filesystem>

#include "media_commands.h"
#include "web_machine.h"

namespace {

web::WebMachine g_machine;
std::string g_text;  // the last string result
std::vector<int16_t> g_audio(2 * 8192);

const char* keep(std::string s) {
  g_text = std::move(s);
  return g_text.c_str();
}

// Tells the page between slices while a script runs (progress, frames).
EM_JS(int, page_slice_hook, (), { return Module.onSlice ? (Module.onSlice() ? 1 : 0) : 1; });

}  // namespace

extern "C" {

// Builds the board; "" or the error (the command line's message).
EMSCRIPTEN_KEEPALIVE const char* web_start(const char* firmware, const char* media, double seed, int auto_calibrate) {
  web::MachineConfig c;
  c.firmware = firmware;
  c.media = media;
  c.seed = uint64_t(seed);
  c.auto_calibrate = auto_calibrate != 0;
  std::string error;
  if (!g_machine.start(c, error)) return keep("s3cev40-sim: " + error);
  g_machine.set_slice_hook([] { return page_slice_hook() != 0; });
  return keep("");
}

// Virtual microseconds to run; -1 runs on, else the exit code of the run.
EMSCRIPTEN_KEEPALIVE int web_run_us(double us) { return g_machine.run_for(sim::Picos(us * 1e6)); }
EMSCRIPTEN_KEEPALIVE const char* web_failure() { return keep(g_machine.failure()); }

EMSCRIPTEN_KEEPALIVE void web_key(int k, int down) { g_machine.key(k, down != 0); }
EMSCRIPTEN_KEEPALIVE void web_pen(int x, int y, int down, int moved) { g_machine.pen(x, y, down != 0, moved != 0); }
EMSCRIPTEN_KEEPALIVE void web_uart_send(const char* bytes) { g_machine.uart_send(bytes); }

// The panel's 76800 grey levels (a pointer into the module's memory).
EMSCRIPTEN_KEEPALIVE const uint8_t* web_panel() { return g_machine.panel().data(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_indicators() { return g_machine.indicators(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_keys_down() { return g_machine.keys_down(); }
EMSCRIPTEN_KEEPALIVE const char* web_take_console() { return keep(g_machine.take_console()); }
EMSCRIPTEN_KEEPALIVE int web_calibration_done() { return g_machine.calibration_done() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE double web_seconds() { return g_machine.seconds(); }
EMSCRIPTEN_KEEPALIVE double web_instructions() { return double(g_machine.instructions()); }

// Frames of codec output since the last pull, into web_audio_buffer().
EMSCRIPTEN_KEEPALIVE int web_pull_audio() { return int(g_machine.pull_audio(g_audio.data(), g_audio.size() / 2)); }
EMSCRIPTEN_KEEPALIVE const int16_t* web_audio_buffer() { return g_audio.data(); }
EMSCRIPTEN_KEEPALIVE int web_audio_capacity() { return int(g_audio.size() / 2); }
EMSCRIPTEN_KEEPALIVE int web_audio_rate() { return g_machine.audio_rate(); }

// A pasted scenario from power-on; returns its exit code, web_text() the
// first failure.
EMSCRIPTEN_KEEPALIVE int web_run_script(const char* text, const char* name, const char* out_dir,
                                        const char* iis_out) {
  std::string message;
  int code = g_machine.run_script(text, name, out_dir, iis_out, message);
  keep(message);
  return code;
}
EMSCRIPTEN_KEEPALIVE const char* web_text() { return g_text.c_str(); }

EMSCRIPTEN_KEEPALIVE const char* web_screenshot(const char* path) {
  std::string error;
  return keep(g_machine.screenshot(path, error) ? "" : error);
}
EMSCRIPTEN_KEEPALIVE const char* web_record_start(const char* path) {
  std::string error;
  return keep(g_machine.record_start(path, error) ? "" : error);
}
EMSCRIPTEN_KEEPALIVE void web_record_stop() { g_machine.record_stop(); }
EMSCRIPTEN_KEEPALIVE const char* web_profile_toggle(const char* path) { return keep(g_machine.profile_toggle(path)); }
EMSCRIPTEN_KEEPALIVE int web_profiling() { return g_machine.profiling() ? 1 : 0; }

// The importer of zorvel-media: "ok: note" or "error: message".
EMSCRIPTEN_KEEPALIVE const char* web_import_sound(const char* media, int track, const char* file) {
  std::string note, e = zorvel_media::import_wav(media, track, file, 0.0, note);
  return keep(e.empty() ? "ok: " + note : "error: " + e);
}
EMSCRIPTEN_KEEPALIVE const char* web_import_picture(const char* media, int screen, const char* file, int raw) {
  std::string note, e = zorvel_media::import_image(media, screen, file, raw != 0, note);
  return keep(e.empty() ? "ok: " + note : "error: " + e);
}
// Copies a media directory (the built-in one is kept as it is).
EMSCRIPTEN_KEEPALIVE const char* web_copy_dir(const char* from, const char* to) {
  std::error_code ec;
  std::filesystem::remove_all(to, ec);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
  return keep(ec ? std::string(to) + ": " + ec.message() : "");
}

}  // extern "C"
