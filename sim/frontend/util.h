// Small helpers shared by the front ends: durations, quoted strings, paths.
#pragma once
#include <optional>
#include <string>

#include "core/scheduler.h"
#include "message_text.h"

namespace frontend {

// "500ms", "10s", "2.5s", "250us", "40ps", "1m" (minutes). A bare number is
// seconds. Plain decimals ("7.123456789012s") are read to the picosecond.
std::optional<sim::Picos> parse_duration(const std::string& text);
// "7.123456789012s": seconds with every picosecond, read back exactly.
std::string format_exact(sim::Picos t);
// 1.234 s / 12.5 ms style, for messages.
std::string format_duration(sim::Picos t);

// Decodes the escapes of a quoted script string: \n \r \t \\ \" \0 \xNN.
// Returns nullopt (with `error`) on a bad escape.
std::optional<std::string> unescape(const std::string& text, std::string& error);
// The reverse: the inside of a quoted script string that unescape reads
// back as `bytes` (message_text with \\ and \" besides). Messages use
// message_text (message_text.h).
std::string script_string(const std::string& bytes);

// Creates the parent folder of `path` if needed; false with `error` if it cannot.
bool make_parent_dirs(const std::string& path, std::string& error);

}  // namespace frontend
