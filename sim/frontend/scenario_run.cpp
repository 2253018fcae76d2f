#include "scenario_run.h"

#include <array>
#include <cstdio>

#include "core/lcd_panel.h"
#include "png_io.h"
#include "util.h"

namespace frontend {

namespace {

constexpr int kGoOn = -1;

// One command being run, and what its handler needs.
struct Step {
  Session& s;
  sim::Machine& io;
  const Command& c;
  bool& ended;

  // Ends the run with `code`; the message goes to stderr as "FILE:LINE: what".
  int fail(int code, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", c.where().c_str(), what.c_str());
    s.note_failure(c.where() + ": " + what);
    ended = true;
    return code;
  }

  // After a stretch of running: kGoOn, or the code the run ends with (a
  // fault and the virtual-time limit are reported here).
  int after(Session::Outcome o) {
    const Options& opt = s.options();
    switch (o) {
      case Session::Outcome::Fault: {
        ended = true;
        std::string what = s.failure();
        std::fprintf(stderr, "%s: %s", c.where().c_str(), what.c_str());
        s.note_failure(c.where() + ": " + what.substr(0, what.find('\n')));
        return kExitFirmware;
      }
      case Session::Outcome::Deadline:
        ended = true;
        if (opt.time_limit && s.run_time() >= *opt.time_limit) {
          if (s.first_failure().empty()) {
            s.note_failure(c.where() + ": the virtual-time limit of " + format_duration(*opt.time_limit) +
                           " passed before the scenario ended");
            std::fprintf(stderr, "%s\n", s.first_failure().c_str());
          }
          return kExitTimeout;
        }
        return kExitOk;
      case Session::Outcome::Stopped:
        ended = true;
        return kExitOk;
      default:
        return kGoOn;
    }
  }
  int run_for(sim::Picos d) { return after(s.run_for(d)); }
  // An output path from the script, its folder made.
  bool output(std::string& path, std::string& error) {
    path = s.output_path(c.text);
    return make_parent_dirs(path, error);
  }
};

int wait(Step& st) { return st.run_for(st.c.duration); }

int wait_uart(Step& st) {
  const std::string& want = st.c.text;
  std::string& seen = st.s.unmatched_console();
  size_t at = std::string::npos;
  Session::Outcome o = st.s.run_for(st.c.duration, [&] { return (at = seen.find(want)) != std::string::npos; });
  if (o == Session::Outcome::Condition) {
    seen.erase(0, at + want.size());
    return kGoOn;
  }
  if (o != Session::Outcome::Reached) return st.after(o);
  return st.fail(kExitTimeout, "wait-uart: \"" + message_text(want) + "\" not seen within " +
                                   format_duration(st.c.duration) + "; the console showed \"" +
                                   message_text(seen.substr(seen.size() > 200 ? seen.size() - 200 : 0)) + "\"");
}

int expect_uart(Step& st) {
  if (st.io.console().find(st.c.text) != std::string::npos) return kGoOn;
  return st.fail(kExitExpectFailed, "expect-uart: the console has not shown \"" + message_text(st.c.text) + "\"");
}

int uart_send(Step& st) {
  st.io.uart_send(st.c.text);
  return kGoOn;
}

int uart_log(Step& st) {
  std::string p = st.s.output_path(st.c.text);
  if (!st.s.log_console_to(p)) return st.fail(kExitUsage, "uart-log: cannot create '" + p + "'");
  return kGoOn;
}

int calibrate(Step& st) {
  st.io.enable_auto_calibration(st.s.options().seed);
  Session::Outcome o = st.s.run_for(st.c.duration, [&] { return st.s.machine().calibration_done(); });
  if (o == Session::Outcome::Reached)
    return st.fail(kExitTimeout, "calibrate: the calibration did not end within " + format_duration(st.c.duration));
  return st.after(o);
}

int touch(Step& st) {
  st.io.pen_down(st.c.a, st.c.b);
  int code = st.run_for(st.c.duration);
  st.s.machine().pen_up();  // the machine of now: a debugger's reset builds another
  return code;
}

int touch_down(Step& st) {
  st.io.pen_down(st.c.a, st.c.b);
  return kGoOn;
}

int touch_up(Step& st) {
  st.io.pen_up();
  return kGoOn;
}

int key(Step& st) {
  st.io.key_down(st.c.a);
  int code = st.run_for(st.c.duration);
  st.s.machine().key_up(st.c.a);
  return code;
}

int key_down(Step& st) {
  st.io.key_down(st.c.a);
  return kGoOn;
}

int key_up(Step& st) {
  st.io.key_up(st.c.a);
  return kGoOn;
}

int screenshot(Step& st) {
  std::string p, error;
  if (!st.output(p, error) || !st.io.save_png(p, error)) return st.fail(kExitUsage, "screenshot: " + error);
  st.s.progress("screenshot " + p);
  return kGoOn;
}

int save_state(Step& st) {
  std::string p, error;
  if (!st.output(p, error) || !st.s.save_state(p, error)) return st.fail(kExitUsage, "save-state: " + error);
  st.s.progress("snapshot " + p);
  return kGoOn;
}

int expect_pixel(Step& st) {
  std::vector<uint8_t> levels;
  st.io.lcd_levels(levels);
  int got = levels[static_cast<size_t>(st.c.b) * sim::kLcdWidth + st.c.a];
  if (got == st.c.c) return kGoOn;
  return st.fail(kExitExpectFailed, "expect-pixel: grey level at (" + std::to_string(st.c.a) + "," +
                                        std::to_string(st.c.b) + ") is " + std::to_string(got) + ", expected " +
                                        std::to_string(st.c.c));
}

// The golden picture against the panel's snapshot, pixel by pixel as the
// screenshot would show it (grey levels as their luminance).
int expect_screen(Step& st) {
  const std::string& file = st.c.text;
  Image golden;
  std::string error;
  if (!read_png(file, golden, error)) return st.fail(kExitUsage, "expect-screen: " + error);
  std::vector<uint8_t> levels;
  st.io.lcd_levels(levels);
  if (golden.width != sim::kLcdWidth || golden.height != sim::kLcdHeight)
    return st.fail(kExitExpectFailed, "expect-screen: " + file + " is " + std::to_string(golden.width) + " x " +
                                          std::to_string(golden.height) + ", the panel " + std::to_string(sim::kLcdWidth) +
                                          " x " + std::to_string(sim::kLcdHeight));
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < levels.size(); ++i) {
    uint8_t lum = sim::panel_luminance(levels[i]);
    const uint8_t* g = &golden.rgb[3 * i];
    if ((g[0] != lum || g[1] != lum || g[2] != lum) && differ++ == 0) first = i;
  }
  if (!differ) return kGoOn;
  return st.fail(kExitExpectFailed, "expect-screen: " + std::to_string(differ) + " pixels differ from " + file +
                                        ", the first at (" + std::to_string(first % sim::kLcdWidth) + "," +
                                        std::to_string(first / sim::kLcdWidth) + ")");
}

int expect_led(Step& st) {
  bool lit = st.io.led(st.c.a);
  if (lit == (st.c.b != 0)) return kGoOn;
  return st.fail(kExitExpectFailed,
                 "expect-led: LED " + std::to_string(st.c.a) + " is " + (lit ? "on" : "off"));
}

int record_start(Step& st) {
  std::string p, error;
  if (!st.output(p, error) || !st.io.start_audio_wav(p, error)) return st.fail(kExitUsage, "record-start: " + error);
  st.s.progress("recording the codec output to " + p);
  return kGoOn;
}

int record_stop(Step& st) {
  st.io.stop_audio_wav();
  return kGoOn;
}

int echo(Step& st) {
  st.s.progress(st.c.text);
  return kGoOn;
}

int reset(Step& st) {
  std::string error;
  if (!st.s.reset(error)) return st.fail(kExitUsage, "reset: " + error);
  return kGoOn;
}

int wait_until(Step& st) {
  sim::Picos now = st.s.run_time();
  if (now > st.c.duration)
    return st.fail(kExitExpectFailed, "wait-until: the run is at " + format_exact(now) + ", past " +
                                          format_exact(st.c.duration));
  return st.run_for(st.c.duration - now);
}

int auto_calibrate(Step& st) {
  st.io.enable_auto_calibration(st.c.seed.value_or(st.s.options().seed));
  return kGoOn;
}

int input_noise(Step& st) {
  st.io.enable_input_noise(st.c.seed.value_or(st.s.options().seed));
  return kGoOn;
}

int window_click(Step& st) {
  FrontEnd& w = *st.s.window();
  w.push_mouse(st.c.a, st.c.b, true);
  int code = st.run_for(st.c.duration);
  w.push_mouse(st.c.a, st.c.b, false);
  return code;
}

int window_mouse(Step& st) {
  st.s.window()->push_mouse(st.c.a, st.c.b, st.c.c != 0);
  return kGoOn;
}

int window_key(Step& st) {
  FrontEnd& w = *st.s.window();
  w.push_key(st.c.text[0], true);
  int code = st.run_for(st.c.duration);
  w.push_key(st.c.text[0], false);
  return code;
}

int window_shot(Step& st) {
  std::string p, error;
  if (!st.output(p, error) || !st.s.window()->save_shot(p, error)) return st.fail(kExitUsage, "window-shot: " + error);
  return kGoOn;
}

int profile_reset(Step& st) {
  if (st.s.inspection().reset()) st.s.progress("profile and interrupt report count from here");
  return kGoOn;
}

// What each command needs and does, in the order of Command::Kind.
struct CommandRun {
  Command::Kind kind;
  bool window;        // needs the window
  int (*run)(Step&);  // kGoOn, or the exit code that ends the run
};

constexpr std::array<CommandRun, Command::ProfileReset + 1> kCommands{{
    {Command::Wait, false, wait},
    {Command::WaitUart, false, wait_uart},
    {Command::ExpectUart, false, expect_uart},
    {Command::UartSend, false, uart_send},
    {Command::UartLog, false, uart_log},
    {Command::Calibrate, false, calibrate},
    {Command::Touch, false, touch},
    {Command::TouchDown, false, touch_down},
    {Command::TouchUp, false, touch_up},
    {Command::Key, false, key},
    {Command::KeyDown, false, key_down},
    {Command::KeyUp, false, key_up},
    {Command::Screenshot, false, screenshot},
    {Command::ExpectPixel, false, expect_pixel},
    {Command::ExpectScreen, false, expect_screen},
    {Command::ExpectLed, false, expect_led},
    {Command::RecordStart, false, record_start},
    {Command::RecordStop, false, record_stop},
    {Command::Echo, false, echo},
    {Command::WaitUntil, false, wait_until},
    {Command::AutoCalibrate, false, auto_calibrate},
    {Command::InputNoise, false, input_noise},
    {Command::Reset, false, reset},
    {Command::WindowClick, true, window_click},
    {Command::WindowMouse, true, window_mouse},
    {Command::WindowKey, true, window_key},
    {Command::WindowShot, true, window_shot},
    {Command::SaveState, false, save_state},
    {Command::ProfileReset, false, profile_reset},
}};

constexpr bool in_kind_order() {
  for (size_t i = 0; i < kCommands.size(); ++i)
    if (kCommands[i].kind != static_cast<Command::Kind>(i)) return false;
  return true;
}
static_assert(in_kind_order(), "kCommands must list every Command::Kind in order");

}  // namespace

bool check_scenario(const Session& session, const Script& script, std::string& error) {
  for (const Command& c : script.commands) {
    const CommandRun& r = kCommands[c.kind];
    if (r.window) {
      const FrontEnd* w = session.window();
      if (!w) {
        error = c.where() + ": window commands need the window; this run is headless";
        return false;
      }
      if (c.kind == Command::WindowKey && !w->knows_key(c.text[0])) {
        error = c.where() + ": window-key: '" + c.text + "' is not in the window's key map";
        return false;
      }
    }
  }
  return true;
}

int run_scenario(Session& session, const Script& script, bool& ended) {
  ended = false;
  for (const Command& c : script.commands) {
    Step st{session, session.machine(), c, ended};
    int code = kCommands[c.kind].run(st);
    if (code != kGoOn) return code;
  }
  return kExitOk;
}

int run_session(Session& session, const Script* script) {
  if (script) {
    bool ended = false;
    int code = run_scenario(session, *script, ended);
    if (ended || code != kExitOk || !session.front_end()) return code;
  }
  if (session.run_until(sim::kNever) != Session::Outcome::Fault) return kExitOk;
  std::fprintf(stderr, "[sim] %s", session.failure().c_str());
  return kExitFirmware;
}

}  // namespace frontend
