// How every program of the project shows bytes that came from outside (an
// argument, a file name, a script, the firmware) inside one of its own
// messages: printable ASCII as it is, newline, return and tab as \n \r \t,
// every other byte (controls, DEL, anything from 0x80 up) as \xNN. A message
// then never carries raw bytes to a terminal, a log or a report, and text
// escaped once comes out the same when escaped again, so a message relayed
// by another program (the batch runner quoting the simulator) stays as it
// was written.
//
// File formats with their own quoting (JSON strings, XML, script string
// literals) use their own escaping on top of, or instead of, this.
#pragma once
#include <cstdio>
#include <string>

inline std::string message_text(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    }
  }
  return out;
}
