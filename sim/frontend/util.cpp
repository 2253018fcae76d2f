#include "util.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace frontend {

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
