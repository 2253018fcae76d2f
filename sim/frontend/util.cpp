#include "util.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace frontend {

namespace {

// Picoseconds per unit; 0 for an unknown unit.
double unit_scale(const std::string& unit) {
  if (unit.empty() || unit == "s") return 1e12;
  if (unit == "ms") return 1e9;
  if (unit == "us") return 1e6;
  if (unit == "ns") return 1e3;
  if (unit == "ps") return 1;
  if (unit == "m" || unit == "min") return 60e12;
  return 0;
}

// DIGITS[.DIGITS]UNIT read exactly (a recorded session's times must come
// back to the picosecond); nullopt if `text` is not of that form or is not
// a whole number of picoseconds.
std::optional<sim::Picos> exact_duration(const std::string& text) {
  size_t i = 0;
  unsigned __int128 whole = 0, frac = 0, frac_div = 1;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    whole = whole * 10 + (text[i++] - '0');
    if (whole > UINT64_MAX) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    size_t start = ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      if (frac_div > UINT64_MAX) return std::nullopt;
      frac = frac * 10 + (text[i++] - '0');
      frac_div *= 10;
    }
    if (i == start) return std::nullopt;
  }
  double scale = unit_scale(text.substr(i));
  if (scale == 0) return std::nullopt;
  auto ps_per_unit = static_cast<unsigned __int128>(scale);
  unsigned __int128 ps = whole * ps_per_unit, part = frac * ps_per_unit;
  if (part % frac_div) return std::nullopt;
  ps += part / frac_div;
  if (ps >= static_cast<unsigned __int128>(1.8e19)) return std::nullopt;
  return static_cast<sim::Picos>(ps);
}

}  // namespace

std::optional<sim::Picos> parse_duration(const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (auto exact = exact_duration(text)) return exact;
  const char* s = text.c_str();
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end == s || !std::isfinite(v) || v < 0 || *s == '+' || *s == '-') return std::nullopt;
  double scale = unit_scale(end);
  if (scale == 0) return std::nullopt;
  double ps = v * scale;
  if (ps >= 1.8e19) return std::nullopt;  // beyond the 64-bit clock
  return static_cast<sim::Picos>(std::llround(ps));
}

std::string format_exact(sim::Picos t) {
  char b[48];
  std::snprintf(b, sizeof b, "%llu.%012llus", static_cast<unsigned long long>(t / 1'000'000'000'000ull),
                static_cast<unsigned long long>(t % 1'000'000'000'000ull));
  return b;
}

std::string format_duration(sim::Picos t) {
  char b[48];
  if (t >= sim::seconds(1))
    std::snprintf(b, sizeof b, "%.3f s", t / 1e12);
  else if (t >= sim::ms(1))
    std::snprintf(b, sizeof b, "%.3f ms", t / 1e9);
  else
    std::snprintf(b, sizeof b, "%.3f us", t / 1e6);
  return b;
}

std::optional<std::string> unescape(const std::string& text, std::string& error) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == text.size()) {
      error = "a backslash ends the string";
      return std::nullopt;
    }
    switch (text[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        auto hexval = [](char h) {
          return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        };
        if (i + 2 >= text.size() || hexval(text[i + 1]) < 0 || hexval(text[i + 2]) < 0) {
          error = "\\x needs two hex digits";
          return std::nullopt;
        }
        out += static_cast<char>(hexval(text[i + 1]) * 16 + hexval(text[i + 2]));
        i += 2;
        break;
      }
      default:
        error = std::string("unknown escape \\") + text[i];
        return std::nullopt;
    }
  }
  return out;
}

std::string script_string(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += message_text(std::string(1, c));
    }
  }
  return out;
}

bool make_parent_dirs(const std::string& path, std::string& error) {
  std::filesystem::path p(path);
  if (!p.has_parent_path()) return true;
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  if (ec) {
    error = p.parent_path().string() + ": cannot create the folder: " + ec.message();
    return false;
  }
  return true;
}

}  // namespace frontend
