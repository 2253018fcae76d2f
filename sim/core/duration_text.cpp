#include "core/duration_text.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace sim {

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
std::optional<Picos> exact_duration(const std::string& text) {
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
  return static_cast<Picos>(ps);
}

}  // namespace

std::optional<Picos> parse_duration(const std::string& text) {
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
  return static_cast<Picos>(std::llround(ps));
}

std::string format_exact(Picos t) {
  char b[48];
  std::snprintf(b, sizeof b, "%llu.%012llus", static_cast<unsigned long long>(t / 1'000'000'000'000ull),
                static_cast<unsigned long long>(t % 1'000'000'000'000ull));
  return b;
}

std::string format_duration(Picos t) {
  char b[48];
  if (t >= seconds(1))
    std::snprintf(b, sizeof b, "%.3f s", t / 1e12);
  else if (t >= ms(1))
    std::snprintf(b, sizeof b, "%.3f ms", t / 1e9);
  else
    std::snprintf(b, sizeof b, "%.3f us", t / 1e6);
  return b;
}

}  // namespace sim
