#include "session_recorder.h"

#include <cstdio>

#include "util.h"

namespace frontend {

SessionRecorder::~SessionRecorder() {
  detach();
  if (out_) std::fclose(out_);
}

void SessionRecorder::attach(sim::Machine& m, std::function<sim::Picos()> clock) {
  detach();
  machine_ = &m;
  clock_ = std::move(clock);
  sink_ = m.on_input([this](const sim::Input& in) { record(in); });
}

void SessionRecorder::detach() {
  if (machine_) machine_->detach(sink_);
  machine_ = nullptr;
}

void SessionRecorder::add(std::string line) {
  if (out_ && (std::fputs(line.c_str(), out_) < 0 || std::fputc('\n', out_) < 0 || std::fflush(out_) != 0))
    out_failed_ = true;
  lines_.push_back(std::move(line));
}

void SessionRecorder::note(const std::string& text) { add("# " + text); }

void SessionRecorder::reset(sim::Picos t) {
  at(t);
  add("reset");
}

// Inputs at the same instant share one wait-until.
void SessionRecorder::at(sim::Picos t) {
  if (timed_ && t == last_) return;
  add("wait-until " + format_exact(t));
  last_ = t;
  timed_ = true;
}

void SessionRecorder::record(const sim::Input& in) {
  at(clock_ ? clock_() : in.at);
  switch (in.kind) {
    case sim::Input::KeyDown:
      add("key-down " + std::to_string(in.key));
      break;
    case sim::Input::KeyUp:
      add("key-up " + std::to_string(in.key));
      break;
    case sim::Input::PenDown:
    case sim::Input::PenMove:  // touch-down on a pen that is down moves it
      add("touch-down " + std::to_string(in.x) + " " + std::to_string(in.y));
      break;
    case sim::Input::PenUp:
      add("touch-up");
      break;
    case sim::Input::UartBytes:
      add("uart-send \"" + script_string(in.bytes) + "\"");
      break;
    case sim::Input::AutoCalibrate:
      add("auto-calibrate " + std::to_string(in.seed));
      break;
    case sim::Input::InputNoise:
      add("input-noise " + std::to_string(in.seed));
      break;
  }
}

std::string SessionRecorder::ending(sim::Picos end) const {
  return end > last_ || !timed_ ? "wait-until " + format_exact(end) + "\n" : "";
}

std::string SessionRecorder::body() const {
  std::string s;
  for (const std::string& h : header_) s += "# " + h + "\n";
  for (const std::string& l : lines_) s += l + "\n";
  return s;
}

std::string SessionRecorder::script(sim::Picos end) const { return body() + ending(end); }

bool SessionRecorder::stream_to(const std::string& path, std::string& error) {
  if (!make_parent_dirs(path, error)) return false;
  out_ = std::fopen(path.c_str(), "wb");
  if (!out_) {
    error = path + ": cannot create the session script";
    return false;
  }
  out_path_ = path;
  out_failed_ = std::fputs(body().c_str(), out_) < 0 || std::fflush(out_) != 0;
  return true;
}

bool SessionRecorder::close(sim::Picos end, std::string& error) {
  if (!out_) return true;
  bool ok = !out_failed_ && std::fputs(ending(end).c_str(), out_) >= 0;
  ok = std::fclose(out_) == 0 && ok;
  out_ = nullptr;
  if (!ok) error = out_path_ + ": cannot write the session script";
  return ok;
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
