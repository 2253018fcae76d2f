#include "scenario.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "util.h"

namespace frontend {

namespace {

struct Token {
  std::string text;
  bool quoted;
};

// Splits a line into words and quoted strings; stops at a '#' outside quotes.
bool tokenize(const std::string& line, std::vector<Token>& out, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string raw;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          raw += line[i];
          raw += line[i + 1];
          i += 2;
        } else if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          raw += line[i++];
        }
      }
      if (!closed) {
        error = "the string has no closing quote";
        return false;
      }
      auto s = unescape(raw, error);
      if (!s) return false;
      out.push_back({*s, true});
    } else {
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') ++i;
      out.push_back({line.substr(start, i - start), false});
    }
  }
  return true;
}

bool parse_int(const std::string& s, int lo, int hi, int& v) {
  if (s.empty()) return false;
  char* end;
  long n = std::strtol(s.c_str(), &end, 10);
  if (*end || n < lo || n > hi) return false;
  v = static_cast<int>(n);
  return true;
}

// How a command is written: its arguments, how many are required, its usage.
struct CommandSyntax {
  Command::Kind kind;
  const char* args;  // one letter per argument: x y (coordinates), k (key),
                     // l (level), d (duration), s (string), f (file), o (on/off), n (LED),
                     // N (a 64-bit seed)
  int required;      // how many of them are required
  const char* usage;
};

const std::map<std::string, CommandSyntax>& command_syntax() {
  static const std::map<std::string, CommandSyntax> m = {
      {"wait", {Command::Wait, "d", 1, "wait DURATION"}},
      {"wait-uart", {Command::WaitUart, "sd", 2, "wait-uart \"TEXT\" DURATION"}},
      {"expect-uart", {Command::ExpectUart, "s", 1, "expect-uart \"TEXT\""}},
      {"uart-send", {Command::UartSend, "s", 1, "uart-send \"TEXT\""}},
      {"uart-log", {Command::UartLog, "f", 1, "uart-log FILE"}},
      {"calibrate", {Command::Calibrate, "d", 0, "calibrate [DURATION]"}},
      {"touch", {Command::Touch, "xyd", 2, "touch X Y [DURATION]"}},
      {"touch-down", {Command::TouchDown, "xy", 2, "touch-down X Y"}},
      {"touch-up", {Command::TouchUp, "", 0, "touch-up"}},
      {"key", {Command::Key, "kd", 1, "key N [DURATION]"}},
      {"key-down", {Command::KeyDown, "k", 1, "key-down N"}},
      {"key-up", {Command::KeyUp, "k", 1, "key-up N"}},
      {"screenshot", {Command::Screenshot, "f", 1, "screenshot FILE.png"}},
      {"expect-pixel", {Command::ExpectPixel, "xyl", 3, "expect-pixel X Y LEVEL"}},
      {"expect-screen", {Command::ExpectScreen, "f", 1, "expect-screen FILE.png"}},
      {"expect-led", {Command::ExpectLed, "no", 2, "expect-led 0|1 on|off"}},
      {"record-start", {Command::RecordStart, "f", 1, "record-start FILE.wav"}},
      {"record-stop", {Command::RecordStop, "", 0, "record-stop"}},
      {"echo", {Command::Echo, "s", 1, "echo \"TEXT\""}},
      {"wait-until", {Command::WaitUntil, "d", 1, "wait-until TIME"}},
      {"auto-calibrate", {Command::AutoCalibrate, "N", 0, "auto-calibrate [SEED]"}},
      {"input-noise", {Command::InputNoise, "N", 0, "input-noise [SEED]"}},
      {"reset", {Command::Reset, "", 0, "reset"}},
      {"save-state", {Command::SaveState, "f", 1, "save-state FILE"}},
      {"window-click", {Command::WindowClick, "XYd", 2, "window-click X Y [DURATION]"}},
      {"window-mouse", {Command::WindowMouse, "XYu", 3, "window-mouse X Y down|up"}},
      {"window-key", {Command::WindowKey, "cd", 1, "window-key C [DURATION]"}},
      {"window-shot", {Command::WindowShot, "f", 1, "window-shot FILE.png"}},
      {"profile-reset", {Command::ProfileReset, "", 0, "profile-reset"}},
  };
  return m;
}

}  // namespace

bool parse_script(const std::string& text, const std::string& file, Script& out, std::string& error) {
  out.file = file;
  out.commands.clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool recording = false;
  std::filesystem::path base = std::filesystem::path(file).parent_path();
  while (std::getline(in, line)) {
    ++number;
    auto fail = [&](const std::string& what) {
      error = message_text(file) + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    // Scripts are text: a NUL or another control byte (a binary file, a
    // paste gone wrong) is named, never passed on.
    for (size_t i = 0; i < line.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(line[i]);
      bool crlf_end = ch == '\r' && i + 1 == line.size();
      if ((ch < 0x20 && ch != '\t' && !crlf_end) || ch == 0x7f) {
        char what[96];
        std::snprintf(what, sizeof what, "control byte \\x%02x at column %zu (scripts are text)", ch, i + 1);
        return fail(what);
      }
    }
    std::vector<Token> tokens;
    std::string terr;
    if (!tokenize(line, tokens, terr)) return fail(terr);
    if (tokens.empty()) continue;
    if (tokens[0].quoted) return fail("a line starts with a command, not a string");
    auto it = command_syntax().find(tokens[0].text);
    if (it == command_syntax().end()) return fail("unknown command '" + message_text(tokens[0].text) + "'");
    const CommandSyntax& spec = it->second;
    std::string name = tokens[0].text;
    size_t nargs = tokens.size() - 1, max = std::string(spec.args).size();
    if (nargs < static_cast<size_t>(spec.required) || nargs > max)
      return fail(name + ": wrong number of arguments (usage: " + spec.usage + ")");
    Command c;
    c.kind = spec.kind;
    c.file = file;
    c.line = number;
    // Defaults of the optional durations.
    if (c.kind == Command::Touch) c.duration = sim::ms(100);
    if (c.kind == Command::Key) c.duration = sim::ms(80);
    if (c.kind == Command::Calibrate) c.duration = sim::seconds(30);
    if (c.kind == Command::WindowClick) c.duration = sim::ms(100);
    if (c.kind == Command::WindowKey) c.duration = sim::ms(80);
    int coord = 0;
    for (size_t i = 0; i < nargs; ++i) {
      const Token& t = tokens[i + 1];
      char kind = spec.args[i];
      if (kind != 's' && kind != 'f' && t.quoted) return fail(name + ": argument " + std::to_string(i + 1) + " must not be a string");
      switch (kind) {
        case 'd': {
          auto d = parse_duration(t.text);
          if (!d) return fail(name + ": '" + message_text(t.text) + "' is not a duration (e.g. 500ms, 2s)");
          c.duration = *d;
          break;
        }
        case 's':
          if (!t.quoted) return fail(name + ": the text must be in double quotes");
          c.text = t.text;
          if (c.text.empty() && c.kind != Command::Echo) return fail(name + ": the text is empty");
          break;
        case 'f':
          if (t.text.empty()) return fail(name + ": the file name is empty");
          c.text = t.text;
          break;
        case 'x':
        case 'y': {
          int v, hi = kind == 'x' ? 319 : 239;
          if (!parse_int(t.text, 0, hi, v))
            return fail(name + ": " + (kind == 'x' ? "X" : "Y") + " '" + message_text(t.text) + "' is not 0 to " + std::to_string(hi));
          (coord++ == 0 ? c.a : c.b) = v;
          break;
        }
        case 'X':
        case 'Y': {
          int v;
          if (!parse_int(t.text, 0, 4095, v)) return fail(name + ": '" + message_text(t.text) + "' is not a window coordinate");
          (coord++ == 0 ? c.a : c.b) = v;
          break;
        }
        case 'u':
          if (t.text != "down" && t.text != "up") return fail(name + ": '" + message_text(t.text) + "' is not down or up");
          c.c = t.text == "down";
          break;
        case 'c':
          if (t.text.size() != 1) return fail(name + ": '" + message_text(t.text) + "' is not one character");
          c.text = t.text;
          break;
        case 'k':
          if (!parse_int(t.text, 0, 15, c.a)) return fail(name + ": key '" + message_text(t.text) + "' is not 0 to 15");
          break;
        case 'l':
          if (!parse_int(t.text, 0, 15, c.c)) return fail(name + ": grey level '" + message_text(t.text) + "' is not 0 to 15");
          break;
        case 'n':
          if (!parse_int(t.text, 0, 1, c.a)) return fail(name + ": LED '" + message_text(t.text) + "' is not 0 or 1");
          break;
        case 'o':
          if (t.text != "on" && t.text != "off") return fail(name + ": '" + message_text(t.text) + "' is not on or off");
          c.b = t.text == "on";
          break;
        case 'N': {
          char* end = nullptr;
          errno = 0;
          unsigned long long v = std::strtoull(t.text.c_str(), &end, 0);  // as --seed
          if (t.text.empty() || !std::isdigit(static_cast<unsigned char>(t.text[0])) || *end || errno == ERANGE)
            return fail(name + ": seed '" + message_text(t.text) + "' is not a number 0 to 2^64-1");
          c.seed = v;
          break;
        }
      }
    }
    if (c.kind == Command::ExpectScreen) {
      std::filesystem::path p(c.text);
      if (p.is_relative()) p = base / p;
      c.text = p.string();
      std::ifstream probe(c.text, std::ios::binary);
      if (!probe) return fail("expect-screen: cannot read '" + message_text(c.text) + "'");
    }
    if (c.kind == Command::RecordStart) {
      if (recording) return fail("record-start: a recording is already running");
      recording = true;
    }
    if (c.kind == Command::RecordStop) {
      if (!recording) return fail("record-stop: no recording is running");
      recording = false;
    }
    out.commands.push_back(std::move(c));
  }
  return true;
}

bool load_script(const std::string& path, Script& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = message_text(path) + ": cannot read the script";
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return parse_script(ss.str(), path, out, error);
}

}  // namespace frontend
