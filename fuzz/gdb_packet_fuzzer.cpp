// The GDB packet layer on arbitrary bytes from a client, fed in pieces:
// every frame taken shrinks the buffer, a frame's body framed again parses
// back to itself, and the argument parsers agree with their inverses.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "gdb_packet.h"

using namespace frontend::gdb;

static void check(bool ok) {
  if (!ok) __builtin_trap();
}

static void arguments(const std::string& body) {
  if (body.empty()) return;
  std::string args = body.substr(1);
  uint32_t addr = 0, len = 0, v = 0;
  if (parse_addr_len(args, addr, len, ':')) {
    size_t colon = args.find(':');
    std::string bytes;
    if (from_hex(args.substr(colon + 1), bytes)) {
      std::string hex = args.substr(colon + 1);
      for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      check(to_hex(bytes) == hex);
    }
    std::string bin = unescape_binary(args, colon + 1);
    check(bin.size() <= args.size() - colon - 1);
  }
  parse_addr_len(args, addr, len);
  if (parse_num(args, v)) check(args.size() <= 8);
  if (parse_word_hex(args, v)) check(word_hex(v) == [&] {
    std::string h = args;
    for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return h;
  }());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 64;  // the client's bytes arrive in pieces of this size
  std::string buf;
  for (size_t off = 1; off < size; off += piece) {
    buf.append(reinterpret_cast<const char*>(data + off), std::min(piece, size - off));
    for (;;) {
      size_t before = buf.size();
      std::string body;
      Frame f = take_frame(buf, body);
      if (f == Frame::None) break;
      check(buf.size() < before);
      if (f == Frame::Good) {
        std::string again = frame(body), back;
        check(take_frame(again, back) == Frame::Good && back == body && again.empty());
        arguments(body);
      }
    }
  }
  return 0;
}
