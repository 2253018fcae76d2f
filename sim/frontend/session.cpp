#include "session.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "chip/intc.h"
#include "core/snapshot_format.h"
#include "util.h"

namespace frontend {

std::atomic<bool> g_stop_requested{false};

namespace {
void on_signal(int) { g_stop_requested.store(true); }
}  // namespace

void install_signal_handlers() {
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: blocking reads (GDB) return with EINTR
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

Session::Session(Options opt) : opt_(std::move(opt)) {}

Session::~Session() {
  std::string ignored;
  finish(ignored);
}

std::string Session::output_path(const std::string& path) const {
  std::filesystem::path p(path);
  if (p.is_relative() && !opt_.out_dir.empty()) p = std::filesystem::path(opt_.out_dir) / p;
  return p.string();
}

void Session::progress(const std::string& line) const {
  if (opt_.quiet) return;
  std::fprintf(stderr, "[sim %9.3f s] %s\n", run_time() / 1e12, line.c_str());
}

bool Session::build_board(std::string& error) {
  sim::BoardConfig config;
  config.fast_forward = opt_.fast_forward;
  config.check_alignment = opt_.checked;
  config.log = [](const std::string& l) { std::fprintf(stderr, "[sim] %s\n", l.c_str()); };
  inspection_.detach();  // from the machine about to go (a debugger's reset starts it again)
  if (recorder_) recorder_->detach();  // from the machine about to go
  machine_ = std::make_unique<sim::Machine>(config);
  sim::Machine& m = *machine_;
  if (recorder_) recorder_->attach(m, [this] { return run_time(); });  // before the input settings below
  if (!m.load(opt_.firmware, error)) return false;
  bool from_snapshot = !opt_.load_state.empty();  // the snapshot holds the media
  if (!from_snapshot && opt_.media != "none" && !m.load_media(opt_.media, error)) return false;
  if (opt_.input_noise) m.enable_input_noise(opt_.seed);
  m.set_uart_baud(opt_.uart_baud);
  m.on_uart_tx([this](uint8_t b) {
    serial_.output(b);
    // Logs are flushed line by line so they can be followed while running.
    if (uart_log_ && std::fputc(b, uart_log_) == '\n') std::fflush(uart_log_);
    if (script_log_ && std::fputc(b, script_log_) == '\n') std::fflush(script_log_);
    wait_buffer_ += static_cast<char>(b);
  });
  if (opt_.auto_calibrate) m.enable_auto_calibration(opt_.seed);
  attach_vcd(m);
  m.on_iis_running([this](bool on) { vcd_.iis_running(on); });
  watch_inputs();  // a new machine: its history starts again
  // Last: the snapshot's state wins over what the options set up.
  if (from_snapshot && !load_snapshot(opt_.load_state, error)) return false;
  return inspection_.attach(m, opt_, opt_.profile.empty() ? "" : output_path(opt_.profile),
                            opt_.trace.empty() ? "" : output_path(opt_.trace), error);
}

// The pin trace follows each new machine; timer0_irq toggles at each entry
// of the tick handler or, for other firmware, with the timer-0 requests
// sampled between slices.
void Session::attach_vcd(sim::Machine& m) {
  if (!vcd_.is_open()) return;
  sim::Board* b = &m.board();
  vcd_.attach(b->pins(), [b] { return b->now(); });
  vcd_samples_timer_ = !m.on_tick_entry([this] { vcd_.timer0_entered(); });
  if (vcd_samples_timer_) vcd_.timer0_requests(b->intc().requests(sim::irq_source::kTimer0));
}

bool Session::load_snapshot(const std::string& path, std::string& error) {
  std::vector<uint8_t> data;
  if (!sim::read_snapshot_file(path, data, error)) return false;
  if (!machine_->board().load_state(data, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool Session::save_state(const std::string& path, std::string& error) {
  std::vector<uint8_t> data;
  if (!make_parent_dirs(path, error)) return false;
  if (!machine_->board().save_state(data, error)) {
    error = path + ": " + error;
    return false;
  }
  return sim::write_snapshot_file(path, data, error);
}

bool Session::start(std::string& error) {
  if (opt_.firmware.empty()) opt_.firmware = S3CEV40_FIRMWARE;
  if (opt_.media.empty()) opt_.media = S3CEV40_MEDIA;
  if (!opt_.out_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(opt_.out_dir, ec);
    if (ec) {
      error = opt_.out_dir + ": cannot create the output folder: " + ec.message();
      return false;
    }
  }
  if (!opt_.vcd.empty()) {
    std::string p = output_path(opt_.vcd);
    if (!make_parent_dirs(p, error) || !vcd_.open(p, error)) return false;
  }
  if (!opt_.record_session.empty()) {
    recorder_ = std::make_unique<SessionRecorder>(recording_header());
    if (!recorder_->stream_to(output_path(opt_.record_session), error)) return false;
  }
  if (!build_board(error)) return false;
  if (!opt_.uart_log.empty()) {
    std::string p = output_path(opt_.uart_log);
    uart_log_ = make_parent_dirs(p, error) ? std::fopen(p.c_str(), "wb") : nullptr;
    if (!uart_log_) {
      if (error.empty()) error = p + ": cannot create the console log";
      return false;
    }
  }
  serial_.set_baud(opt_.uart_baud);
  if (!serial_.open(opt_.uart, error)) return false;
  if (opt_.uart == "pty")
    std::fprintf(stderr, "[sim] UART0 is on %s (%u 8N1)%s\n", serial_.where().c_str(), unsigned(opt_.uart_baud),
                 opt_.uart_wait ? "; the board starts when a terminal has opened it (--no-uart-wait: at once)" : "");
  if (opt_.uart.rfind("tcp:", 0) == 0)
    std::fprintf(stderr, "[sim] UART0 listens on %s\n", serial_.where().c_str());
  if (!opt_.audio_out.empty()) {
    std::string p = output_path(opt_.audio_out);
    if (!make_parent_dirs(p, error) || !machine_->start_audio_wav(p, error)) return false;
  }
  if (!opt_.iis_out.empty()) {
    std::string p = output_path(opt_.iis_out);
    if (!make_parent_dirs(p, error) || !machine_->start_iis_wav(p, error)) return false;
  }
  if (opt_.gdb_port >= 0 && opt_.gdb_history > 0) make_history();
  if (opt_.gdb_port >= 0) {
    GdbStub::Target t;
    t.board = [this]() -> sim::Board& { return machine_->board(); };
    t.reset = [this](std::string& e) { return reset(e); };
    t.log = [](const std::string& l) { std::fprintf(stderr, "[sim] %s\n", l.c_str()); };
    t.idle = [this] { return held(); };
    t.history = [this] { return history_.get(); };
    gdb_ = std::make_unique<GdbStub>(t);
    if (!gdb_->listen(opt_.gdb_port, error)) return false;
    std::fprintf(stderr, "[sim] GDB stub on 127.0.0.1:%d%s\n", opt_.gdb_port,
                 opt_.gdb_wait ? " (waiting for the debugger)" : "");
    hold_pending_ = opt_.gdb_wait;
  }
  // From a snapshot, the run's durations count from where it was taken.
  start_time_ = machine_->now();
  if (opt_.run_for) deadline_ = start_time_ + *opt_.run_for;
  if (opt_.time_limit) deadline_ = std::min(deadline_, start_time_ + *opt_.time_limit);
  // Diagnosis: the virtual time per slice, in microseconds.
  if (const char* e = std::getenv("S3CEV40_SLICE_US")) slice_ = std::max<sim::Picos>(sim::us(std::strtoull(e, nullptr, 10)), sim::us(10));
  return true;
}

// What a replay of the recorded session needs besides the script.
std::vector<std::string> Session::recording_header() const {
  std::string replay = "s3cev40-sim --headless --script " + std::filesystem::path(opt_.record_session).filename().string();
  if (opt_.media != S3CEV40_MEDIA) replay += " --media " + opt_.media;
  if (opt_.uart_baud != 115200) replay += " --uart-baud " + std::to_string(opt_.uart_baud);
  if (!opt_.load_state.empty()) replay += " --load-state " + opt_.load_state;
  if (opt_.checked) replay += " --checked";  // its faults stop the run
  if (opt_.firmware != S3CEV40_FIRMWARE) replay += " " + opt_.firmware;
  return {"A session of s3cev40-sim recorded with --record-session: each input after",
          "a wait-until its virtual time. Replay (the same firmware, media, snapshot):",
          "  " + replay};
}

// Reverse execution replays on a board of its own, built as this one.
void Session::make_history() {
  sim::History::Config c;
  c.capacity = static_cast<size_t>((opt_.gdb_history + c.interval - 1) / c.interval);
  sim::BoardConfig config;
  config.fast_forward = opt_.fast_forward;
  config.check_alignment = opt_.checked;
  config.log = [](const std::string&) {};  // it said everything the first time
  std::string firmware = opt_.firmware;
  history_ = std::make_unique<sim::History>(
      [config, firmware](std::string& error) -> std::unique_ptr<sim::Board> {
        auto b = std::make_unique<sim::Board>(config);
        if (!b->load_firmware(firmware, error)) return nullptr;
        return b;
      },
      c);
  watch_inputs();
}

// Every input the machine is given, for the replays.
void Session::watch_inputs() {
  if (!history_) return;
  history_->clear();
  sim::Machine& m = *machine_;
  m.on_input([this, &m](const sim::Input& in) {
    history_->input(m.board(), [in](sim::Board& b) {
      auto& p = b.peripherals();
      switch (in.kind) {
        case sim::Input::KeyDown: p.keypad.press(in.key, in.at); break;
        case sim::Input::KeyUp: p.keypad.release(in.key, in.at); break;
        case sim::Input::PenDown: p.touch_panel.pen_down(in.x, in.y, in.at); break;
        case sim::Input::PenMove: p.touch_panel.move(in.x, in.y, in.at); break;
        case sim::Input::PenUp: p.touch_panel.pen_up(in.at); break;
        case sim::Input::UartBytes: p.uart0.push_input(in.bytes); break;
        case sim::Input::InputNoise:
          p.touch_panel.set_noise(2, static_cast<uint32_t>(in.seed));
          p.keypad.set_bounce(sim::ms(2), static_cast<uint32_t>(in.seed ^ 0x9e3779b9u));
          break;
        // The machine answers the calibration when the banner is out, a
        // moment not in the log: a replay across it fails its check.
        case sim::Input::AutoCalibrate: break;
      }
    });
  });
}

bool Session::reset(std::string& error) {
  // The new board starts at start_time_ again.
  sim::Picos now = machine_->now();
  if (recorder_) recorder_->reset(run_time());
  time_base_ += now - start_time_;
  if (deadline_ != sim::kNever) deadline_ = start_time_ + (deadline_ > now ? deadline_ - now : 0);
  bool audio = !opt_.audio_out.empty(), iis = !opt_.iis_out.empty();
  if (audio) machine_->stop_audio_wav();
  if (iis) machine_->stop_iis_wav();
  if (!build_board(error)) return false;
  // The WAV files start again with the new board.
  if (audio && !machine_->start_audio_wav(output_path(opt_.audio_out), error)) return false;
  if (iis && !machine_->start_iis_wav(output_path(opt_.iis_out), error)) return false;
  return true;
}

bool Session::held() { return !g_stop_requested.load() && (!front_end_ || front_end_->while_held()); }

bool Session::gdb_hold() {
  hold_pending_ = false;
  if (!gdb_) return true;
  for (;;) {
    if (!gdb_->wait_for_client()) return false;
    switch (gdb_->halted(5, false)) {
      case GdbStub::Resume::Continue:
        if (!gdb_->connected()) std::fprintf(stderr, "[sim] gdb: the board runs on\n");
        return true;
      case GdbStub::Resume::Kill:
        killed_ = true;
        return false;
      case GdbStub::Resume::Stop:
        held_stop_ = true;
        return false;
      case GdbStub::Resume::Gone:
        std::fprintf(stderr, "[sim] gdb: not resumed; the board waits for a debugger\n");
        break;
    }
  }
}

void Session::serve_debugger(int signal, const std::optional<WatchHit>& hit) {
  switch (gdb_->halted(signal, true, hit)) {
    case GdbStub::Resume::Kill:
      killed_ = true;
      break;
    case GdbStub::Resume::Stop:
      held_stop_ = true;
      break;
    case GdbStub::Resume::Continue:
    case GdbStub::Resume::Gone:
      if (!gdb_->connected()) std::fprintf(stderr, "[sim] gdb: the board runs on\n");
      break;
  }
}

bool Session::uart_hold() {
  if (opt_.uart != "pty" || !opt_.uart_wait) return true;
  bool go_on = serial_.wait_for_terminal([this] { return held(); });
  if (go_on) std::fprintf(stderr, "[sim] a terminal has %s open: the board starts\n", serial_.where().c_str());
  return go_on;
}

Session::Outcome Session::on_fault() {
  // Let the debugger look at the stopped board first.
  if (gdb_ && gdb_->connected()) serve_debugger(11);
  return Outcome::Fault;
}

Session::Outcome Session::run_for(sim::Picos d, const std::function<bool()>& until) {
  return run_until(machine_->now() + d, until);
}

Session::Outcome Session::run_until(sim::Picos t, const std::function<bool()>& until) {
  if (hold_pending_ && !gdb_hold()) return Outcome::Stopped;
  for (;;) {
    sim::Machine& m = *machine_;  // each pass: the debugger's reset builds another
    if (killed_ || held_stop_ || g_stop_requested.load()) return Outcome::Stopped;
    if (m.stopped()) return on_fault();
    if (until && until()) return Outcome::Condition;
    sim::Picos now = m.now();
    if (now >= deadline_) return Outcome::Deadline;
    if (now >= t) return Outcome::Reached;
    sim::Picos end = std::min({t, deadline_, now + slice_});
    if (history_) history_->note(m.board());  // before the slice: a fault in the first one can be gone back from
    sim::StopReason why = m.run_until(end);
    if (why == sim::StopReason::Breakpoint || why == sim::StopReason::Watchpoint) {
      bool watch = why == sim::StopReason::Watchpoint;
      if (gdb_ && gdb_->connected())
        serve_debugger(5, watch ? std::optional<WatchHit>(m.board().watch_hit()) : std::nullopt);
      else if (!watch)
        m.board().remove_breakpoint(m.board().cpu().pc());  // nobody to report to
      continue;
    }
    if (why == sim::StopReason::Fault) return on_fault();
    if (vcd_samples_timer_) vcd_.timer0_requests(m.board().intc().requests(sim::irq_source::kTimer0));
    serial_.poll([&m](const std::string& bytes) { m.uart_send(bytes); });
    if (gdb_ && gdb_->poll()) serve_debugger(gdb_->stop_signal());
    if (front_end_ && !front_end_->between_slices()) return Outcome::Stopped;
  }
}

std::string Session::failure() const {
  std::string what;
  const sim::Board& b = machine_->board();
  if (b.fault()) {
    const sim::Fault& f = *b.fault();
    what = f.message.rfind(f.kind, 0) == 0 ? f.message : f.kind + ": " + f.message;
  }
  else if (auto f = machine_->fatal_error())
    what = "fatal error reported by the firmware: " + message_text(*f);
  else
    what = "stopped";
  const std::string& con = machine_->console();
  std::string tail = con.size() > 2000 ? con.substr(con.size() - 2000) : con;
  if (what.find("--- console ---") != std::string::npos) return "the firmware stopped: " + what + "\n";
  return "the firmware stopped: " + what + "\nconsole output:\n" + (tail.empty() ? std::string("(none)\n") : tail + "\n");
}

bool Session::log_console_to(const std::string& path) {
  std::string error;
  if (script_log_) std::fclose(script_log_);
  script_log_ = make_parent_dirs(path, error) ? std::fopen(path.c_str(), "wb") : nullptr;
  if (!script_log_) return false;
  // What the console has shown so far goes in too.
  const std::string& con = machine_->console();
  std::fwrite(con.data(), 1, con.size(), script_log_);
  return true;
}

bool Session::finish(std::string& error) {
  bool ok = true;
  if (recorder_ && machine_) {
    std::string e;
    if (!recorder_->close(run_time(), e)) {
      error = e;
      ok = false;
    }
    recorder_.reset();
  }
  if (machine_) {
    if (!opt_.screenshot.empty()) {
      std::string p = output_path(opt_.screenshot);
      std::string e;
      if (!make_parent_dirs(p, e) || !machine_->save_png(p, e)) {
        error = e;
        ok = false;
      }
      opt_.screenshot.clear();
    }
    if (!opt_.save_state.empty()) {
      std::string e;
      if (!save_state(output_path(opt_.save_state), e) && ok) {
        error = e;
        ok = false;
      }
      opt_.save_state.clear();
    }
    machine_->stop_audio_wav();
    machine_->stop_iis_wav();
    std::string e;
    if (!inspection_.finish(e) && ok) {
      error = e;
      ok = false;
    }
  }
  serial_.close();
  vcd_.close();
  if (uart_log_) std::fclose(uart_log_);
  if (script_log_) std::fclose(script_log_);
  uart_log_ = script_log_ = nullptr;
  return ok;
}

}  // namespace frontend
