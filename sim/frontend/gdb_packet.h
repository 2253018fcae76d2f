// GDB remote serial protocol, the byte level: frames "$body#xx" taken from
// a receive buffer with their checksum checked, hex and number arguments,
// and the escapes of binary data (X packets). Pure functions, no sockets.
#pragma once
#include <cstdint>
#include <string>

namespace frontend::gdb {

enum class Frame {
  None,         // no complete frame in the buffer yet
  Good,         // `body` holds a frame whose checksum matched
  BadChecksum,  // a complete frame whose checksum did not match (or was not hex)
};
// Takes the first complete frame out of `buf` (bytes before its '$' go with
// it; a buffer with no '$' at all is cleared: acks and noise).
Frame take_frame(std::string& buf, std::string& body);
// "$body#xx" with the checksum of body.
std::string frame(const std::string& body);

std::string to_hex(const std::string& bytes);
int hexval(char h);  // -1 if not a hex digit
bool from_hex(const std::string& hex, std::string& out);  // even length, hex digits only
std::string word_hex(uint32_t v);                          // target byte order: little-endian
bool parse_word_hex(const std::string& hex, uint32_t& v);  // exactly 8 digits
bool parse_num(const std::string& s, uint32_t& v);         // 1 to 8 hex digits
// "ADDR,LEN" followed by `stop` (or the end).
bool parse_addr_len(const std::string& s, uint32_t& addr, uint32_t& len, char stop = 0);
// Binary data of an X packet: "}x" stands for x ^ 0x20.
std::string unescape_binary(const std::string& s, size_t from);

}  // namespace frontend::gdb
