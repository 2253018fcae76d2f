#include "gdb_packet.h"

#include <cstdio>

namespace frontend::gdb {

Frame take_frame(std::string& buf, std::string& body) {
  size_t start = buf.find('$');
  if (start == std::string::npos) {
    buf.clear();
    return Frame::None;
  }
  size_t hash = buf.find('#', start);
  if (hash == std::string::npos || buf.size() < hash + 3) return Frame::None;
  body = buf.substr(start + 1, hash - start - 1);
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  int hi = hexval(buf[hash + 1]), lo = hexval(buf[hash + 2]);
  buf.erase(0, hash + 3);
  return hi >= 0 && lo >= 0 && static_cast<unsigned>(hi * 16 + lo) == (sum & 0xff) ? Frame::Good
                                                                                  : Frame::BadChecksum;
}

std::string frame(const std::string& body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
  std::string out = "$";
  out += body;
  out += tail;
  return out;
}

namespace {
const char kHex[] = "0123456789abcdef";
}

std::string to_hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

int hexval(char h) {
  return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
}

bool from_hex(const std::string& hex, std::string& out) {
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int a = hexval(hex[i]), b = hexval(hex[i + 1]);
    if (a < 0 || b < 0) return false;
    out += static_cast<char>(a * 16 + b);
  }
  return true;
}

std::string word_hex(uint32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
  return to_hex(b);
}

bool parse_word_hex(const std::string& hex, uint32_t& v) {
  std::string b;
  if (hex.size() != 8 || !from_hex(hex, b)) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[i])) << (8 * i);
  return true;
}

bool parse_num(const std::string& s, uint32_t& v) {
  if (s.empty() || s.size() > 8) return false;
  v = 0;
  for (char c : s) {
    int d = hexval(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

bool parse_addr_len(const std::string& s, uint32_t& addr, uint32_t& len, char stop) {
  size_t comma = s.find(',');
  if (comma == std::string::npos) return false;
  size_t end = stop ? s.find(stop, comma) : s.size();
  if (end == std::string::npos) return false;
  return parse_num(s.substr(0, comma), addr) && parse_num(s.substr(comma + 1, end - comma - 1), len);
}

std::string unescape_binary(const std::string& s, size_t from) {
  std::string bytes;
  for (size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (c == '}' && i + 1 < s.size()) c = static_cast<char>(s[++i] ^ 0x20);
    bytes += c;
  }
  return bytes;
}

}  // namespace frontend::gdb
