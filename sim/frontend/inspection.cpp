#include "inspection.h"

#include <cstdio>

#include "util.h"

namespace frontend {

Inspection::Inspection() = default;
Inspection::~Inspection() = default;

namespace {
std::string describe(const sim::Input& in) {
  switch (in.kind) {
    case sim::Input::KeyDown: return "key " + std::to_string(in.key) + " down";
    case sim::Input::KeyUp: return "key " + std::to_string(in.key) + " up";
    case sim::Input::PenDown: return "pen down " + std::to_string(in.x) + "," + std::to_string(in.y);
    case sim::Input::PenMove: return "pen at " + std::to_string(in.x) + "," + std::to_string(in.y);
    case sim::Input::PenUp: return "pen up";
    case sim::Input::UartBytes: return in.bytes;
    case sim::Input::AutoCalibrate: return "auto-calibrate " + std::to_string(in.seed);
    case sim::Input::InputNoise: return "input noise " + std::to_string(in.seed);
  }
  return "?";
}
}  // namespace

void Inspection::detach() {
  if (machine_)
    for (sim::Machine::SinkId id : sinks_) machine_->detach(id);
  sinks_.clear();
  machine_ = nullptr;
  profile_.reset();
}

bool Inspection::attach(sim::Machine& m, const Options& opt, const std::string& profile_path,
                        const std::string& trace_path, std::string& error) {
  detach();
  live_from_ = live_cycles_ = 0;
  live_.clear();
  if (!wanted(opt)) return true;
  profile_path_ = profile_path;
  trace_path_ = trace_path;
  irq_report_ = opt.irq_report || !opt.profile.empty();
  profile_ = std::make_unique<sim::BoardProfile>(m.board());
  machine_ = &m;
  if (!profile_->attached()) {
    error = "--profile/--irq-report/--trace: this CPU engine reports no control flow";
    return false;
  }
  if (!trace_path_.empty() && !(make_parent_dirs(trace_path_, error) && profile_->open_trace(trace_path_, error)))
    return false;
  if (!profile_path_.empty() && !make_parent_dirs(profile_path_, error)) return false;
  if (trace_path_.empty()) return true;
  sim::BoardProfile* p = profile_.get();
  sinks_.push_back(m.on_uart_tx([p](uint8_t b) { p->console_out(b); }));
  sinks_.push_back(m.on_input([p](const sim::Input& in) {
    if (in.kind == sim::Input::UartBytes)
      p->console_in(in.bytes);
    else
      p->input(describe(in));
  }));
  return true;
}

bool Inspection::finish(std::string& error) {
  if (!profile_) return true;
  bool ok = true;
  if (!trace_path_.empty()) {
    ok = profile_->close_trace(error) && ok;
    if (ok) std::fprintf(stderr, "[sim] trace in %s\n", trace_path_.c_str());
  }
  if (!profile_path_.empty()) {
    std::string e;
    if (profile_->write_profile(profile_path_, e)) {
      std::fprintf(stderr, "[sim] profile in %s and %s.folded\n", profile_path_.c_str(), profile_path_.c_str());
    } else {
      error = e;
      ok = false;
    }
  }
  if (irq_report_) profile_->write_irq_report(stderr);
  detach();
  return ok;
}

std::string Inspection::toggle(sim::Machine& m, const std::string& profile_path) {
  if (profile_) {
    std::string error, path = profile_path_;
    bool had_file = !path.empty();
    if (!had_file) profile_path_ = profile_path;
    std::string where = profile_path_;
    if (!finish(error)) return "profiling stopped: " + error;
    return "profiling stopped: " + where + " and " + where + ".folded written";
  }
  Options opt;
  opt.profile = profile_path;
  std::string error;
  if (!attach(m, opt, profile_path, "", error)) return "profiling not started: " + error;
  char at[32];
  std::snprintf(at, sizeof at, "%.3f s", m.now() / 1e12);
  return std::string("profiling from ") + at + " (F9 again to stop and write " + profile_path + ")";
}

bool Inspection::reset() {
  if (!profile_) return false;
  profile_->reset();
  live_from_ = live_cycles_ = 0;
  live_.clear();
  return true;
}

std::string Inspection::live_status() {
  if (!profile_) return "";
  sim::Picos now = profile_->run_time();
  uint64_t cycles = profile_->run_cycles();
  if (now - live_from_ < sim::ms(250) && !live_.empty()) return live_;
  sim::IrqReport::Live l = profile_->irqs().take_live();
  uint64_t span = cycles - live_cycles_;
  double frame = double(profile_->irqs().frame_cycles());
  char buf[120];
  if (l.tick_entries)
    std::snprintf(buf, sizeof buf, "PROF tick %.0f%% of frame (max %.0f%%)  IRQ %.0f%% CPU%s",
                  100.0 * l.tick_cycles / l.tick_entries / frame, 100.0 * l.tick_max / frame,
                  span ? 100.0 * l.handler_self / span : 0.0, l.overruns ? "  OVERRUN" : "");
  else
    std::snprintf(buf, sizeof buf, "PROF no tick  IRQ %.0f%% CPU", span ? 100.0 * l.handler_self / span : 0.0);
  live_ = buf;
  live_from_ = now;
  live_cycles_ = cycles;
  return live_;
}

}  // namespace frontend
