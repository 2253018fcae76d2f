#include "inspection.h"

#include <cstdio>

#include "util.h"

namespace frontend {

Inspection::Inspection() = default;
Inspection::~Inspection() = default;

bool Inspection::attach(sim::Board& board, BoardIo& io, const Options& opt, const std::string& profile_path,
                        const std::string& trace_path, std::string& error) {
  profile_.reset();
  live_from_ = live_cycles_ = 0;
  live_.clear();
  if (!wanted(opt)) return true;
  profile_path_ = profile_path;
  trace_path_ = trace_path;
  irq_report_ = opt.irq_report || !opt.profile.empty();
  profile_ = std::make_unique<sim::BoardProfile>(board);
  if (!profile_->attached()) {
    error = "--profile/--irq-report/--trace: this CPU engine reports no control flow";
    return false;
  }
  if (!trace_path_.empty() && !(make_parent_dirs(trace_path_, error) && profile_->open_trace(trace_path_, error)))
    return false;
  if (!profile_path_.empty() && !make_parent_dirs(profile_path_, error)) return false;
  sim::BoardProfile* p = profile_.get();
  // The listeners outlive a detached profile: they check it is still theirs.
  io.on_uart_tx([this, p](uint8_t b) {
    if (profile_.get() == p) p->console_out(b);
  });
  io.on_input([this, p](const std::string& what) {
    if (profile_.get() != p) return;
    static const std::string kIn = "console in: ";
    if (what.rfind(kIn, 0) == 0)
      p->console_in(what.substr(kIn.size()));
    else
      p->input(what);
  });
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
  profile_.reset();
  return ok;
}

std::string Inspection::toggle(sim::Board& board, BoardIo& io, const std::string& profile_path) {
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
  if (!attach(board, io, opt, profile_path, "", error)) return "profiling not started: " + error;
  return "profiling from " + std::to_string(board.now() / 1e12) + " s (again to stop and write " + profile_path + ")";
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
