#include "profile/trace_writer.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace sim {

namespace {
// Microseconds with picosecond resolution.
std::string micros(Picos t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%" PRIu64 ".%06" PRIu64, t / 1000000, t % 1000000);
  return buf;
}
}  // namespace

TraceWriter::~TraceWriter() {
  std::string ignored;
  if (f_) close(0, ignored);
}

bool TraceWriter::open(const std::string& path, std::string& error) {
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) {
    error = path + ": cannot create the trace: " + std::strerror(errno);
    return false;
  }
  path_ = path;
  std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
  std::fputs("{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n", f_);
  const char* names[] = {"", "exceptions", "console out", "console in", "input"};
  for (int t = kExceptions; t <= kInput; ++t)
    event("M", t, "thread_name", 0, "{\"name\":" + quote(names[t]) + "}");
  event("M", 0, "process_name", 0, "{\"name\":\"S3CEV40 board\"}");
  return true;
}

std::string TraceWriter::quote(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += char(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      q += buf;
    } else {
      q += char(c);
    }
  }
  return q + "\"";
}

void TraceWriter::event(const char* ph, int track, const std::string& name, Picos t, const std::string& args,
                        Picos dur) {
  if (!f_) return;
  if (t + dur > last_) last_ = t + dur;
  std::fprintf(f_, "%s{\"ph\":\"%s\",\"pid\":1,\"tid\":%d,\"name\":%s,\"ts\":%s", first_ ? "" : ",\n", ph, track,
               quote(name).c_str(), micros(t).c_str());
  first_ = false;
  if (ph[0] == 'X') std::fprintf(f_, ",\"dur\":%s", micros(dur).c_str());
  if (ph[0] == 'i') std::fputs(",\"s\":\"t\"", f_);
  if (!args.empty()) std::fprintf(f_, ",\"args\":%s", args.c_str());
  std::fputc('}', f_);
}

void TraceWriter::begin(const std::string& name, Picos t, int depth) {
  ++open_levels_;
  event("B", kExceptions, name, t, "{\"depth\":" + std::to_string(depth) + "}");
}

void TraceWriter::end(Picos t, const std::string& handler) {
  if (!open_levels_) return;
  --open_levels_;
  event("E", kExceptions, "", t, handler.empty() ? "" : "{\"handler\":" + quote(handler) + "}");
}

void TraceWriter::console_out(uint8_t byte, Picos t) {
  if (t > last_) last_ = t;  // a line still open ends no earlier than its last byte
  if (line_.empty()) line_start_ = t;
  if (byte != '\n') {
    line_ += char(byte);
    if (line_.size() < 4096) return;
  }
  event("X", kConsoleOut, line_.empty() ? "(empty line)" : line_, line_start_, "", t - line_start_);
  line_.clear();
}

void TraceWriter::console_in(const std::string& bytes, Picos t) {
  event("i", kConsoleIn, bytes, t);
}

void TraceWriter::input(const std::string& what, Picos t) { event("i", kInput, what, t); }

bool TraceWriter::close(Picos t, std::string& error) {
  if (!f_) return true;
  if (t < last_) t = last_;
  while (open_levels_) end(t, "");
  if (!line_.empty()) console_out('\n', t);
  std::fputs("\n]}\n", f_);
  bool ok = std::ferror(f_) == 0;
  ok = std::fclose(f_) == 0 && ok;
  f_ = nullptr;
  if (!ok) error = path_ + ": cannot write the trace";
  return ok;
}

}  // namespace sim
