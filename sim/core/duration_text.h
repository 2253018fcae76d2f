// Virtual durations as the command lines and scripts write them.
#pragma once
#include <optional>
#include <string>

#include "core/scheduler.h"

namespace sim {

// "500ms", "10s", "2.5s", "250us", "40ps", "1m" (minutes). A bare number is
// seconds. Plain decimals ("7.123456789012s") are read to the picosecond.
std::optional<Picos> parse_duration(const std::string& text);
// "7.123456789012s": seconds with every picosecond, read back exactly.
std::string format_exact(Picos t);
// 1.234 s / 12.5 ms style, for messages.
std::string format_duration(Picos t);

}  // namespace sim
