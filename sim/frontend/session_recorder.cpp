#include "session_recorder.h"

#include <cstdio>

#include "util.h"

namespace frontend {

void SessionRecorder::attach(sim::Machine& m, sim::Picos base) {
  detach();
  machine_ = &m;
  base_ = base;
  sink_ = m.on_input([this](const sim::Input& in) { record(in); });
}

void SessionRecorder::detach() {
  if (machine_) machine_->detach(sink_);
  machine_ = nullptr;
}

void SessionRecorder::note(const std::string& text) { lines_.push_back("# " + text); }

// Inputs at the same instant share one wait-until.
void SessionRecorder::at(sim::Picos t) {
  if (timed_ && t == last_) return;
  lines_.push_back("wait-until " + format_exact(t));
  last_ = t;
  timed_ = true;
}

void SessionRecorder::record(const sim::Input& in) {
  at(base_ + in.at);
  switch (in.kind) {
    case sim::Input::KeyDown:
      lines_.push_back("key-down " + std::to_string(in.key));
      break;
    case sim::Input::KeyUp:
      lines_.push_back("key-up " + std::to_string(in.key));
      break;
    case sim::Input::PenDown:
    case sim::Input::PenMove:  // touch-down on a pen that is down moves it
      lines_.push_back("touch-down " + std::to_string(in.x) + " " + std::to_string(in.y));
      break;
    case sim::Input::PenUp:
      lines_.push_back("touch-up");
      break;
    case sim::Input::UartBytes:
      lines_.push_back("uart-send \"" + printable(in.bytes) + "\"");
      break;
    case sim::Input::AutoCalibrate:
      lines_.push_back("auto-calibrate " + std::to_string(in.seed));
      break;
    case sim::Input::InputNoise:
      lines_.push_back("input-noise " + std::to_string(in.seed));
      break;
  }
}

std::string SessionRecorder::script(sim::Picos end) const {
  std::string s;
  for (const std::string& h : header_) s += "# " + h + "\n";
  for (const std::string& l : lines_) s += l + "\n";
  if (end > last_ || !timed_) s += "wait-until " + format_exact(end) + "\n";
  return s;
}

bool SessionRecorder::save(const std::string& path, sim::Picos end, std::string& error) const {
  if (!make_parent_dirs(path, error)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": cannot create the session script";
    return false;
  }
  std::string s = script(end);
  bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = path + ": cannot write the session script";
  return ok;
}

}  // namespace frontend
