// Small helpers shared by the front ends: durations (core/duration_text.h),
// quoted strings, paths.
#pragma once
#include <optional>
#include <string>

#include "core/duration_text.h"
#include "message_text.h"

namespace frontend {

using sim::format_duration;
using sim::format_exact;
using sim::parse_duration;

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
