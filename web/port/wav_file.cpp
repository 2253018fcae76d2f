#include "wav_file.h"

#include <cstdio>
#include <cstring>

namespace webport {
namespace {

uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xfffe;

float sample(const uint8_t* p, int bits, bool is_float) {
  if (is_float) {
    if (bits == 32) {
      float f;
      uint32_t v = u32(p);
      std::memcpy(&f, &v, 4);
      return f;
    }
    uint64_t v = u32(p) | uint64_t(u32(p + 4)) << 32;
    double d;
    std::memcpy(&d, &v, 8);
    return float(d);
  }
  switch (bits) {
    case 8: return (int(p[0]) - 128) / 128.0f;  // 8-bit WAV is unsigned
    case 16: return int16_t(u16(p)) / 32768.0f;
    case 24: return int32_t(uint32_t(p[0] << 8 | p[1] << 16 | uint32_t(p[2]) << 24)) / 2147483648.0f;
    default: return int32_t(u32(p)) / 2147483648.0f;
  }
}

}  // namespace

bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

bool parse_wav(const std::vector<uint8_t>& b, WavFile& out, std::string& error) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) {
    error = "not a WAV file (the web build reads WAV only)";
    return false;
  }
  const uint8_t* fmt = nullptr;
  size_t pos = 12, data_at = 0, data_len = 0;
  bool have_data = false;
  while (pos + 8 <= b.size()) {
    uint32_t len = u32(&b[pos + 4]);
    size_t body = pos + 8, avail = b.size() - body;
    if (!std::memcmp(&b[pos], "fmt ", 4) && len >= 16 && avail >= 16) fmt = &b[body];
    if (!std::memcmp(&b[pos], "data", 4)) {
      data_at = body;
      data_len = len < avail ? len : avail;  // a truncated file keeps what it has
      have_data = true;
      break;
    }
    pos = body + len + (len & 1);
  }
  if (!fmt || !have_data) {
    error = fmt ? "WAV file without a data chunk" : "WAV file without a format chunk";
    return false;
  }
  uint16_t tag = u16(fmt);
  int channels = u16(fmt + 2), bits = u16(fmt + 14);
  out.rate = int(u32(fmt + 4));
  if (tag == kExtensible && u32(fmt - 4) >= 40) tag = u16(fmt + 24);  // the sub-format GUID's first two bytes
  bool is_float = tag == kFloat;
  if ((tag != kPcm && tag != kFloat) || (is_float && bits != 32 && bits != 64) ||
      (!is_float && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    error = "WAV sample format " + std::to_string(tag) + " with " + std::to_string(bits) +
            " bits is not read by the web build (PCM 8-32 bit and float only)";
    return false;
  }
  if (channels < 1) {
    error = "WAV file with no channels";
    return false;
  }
  out.channels = channels;
  out.format = std::string("WAV (Microsoft), ") +
               (is_float ? (bits == 32 ? "32 bit float" : "64 bit float")
                         : (bits == 8 ? "Unsigned 8 bit PCM" : "Signed " + std::to_string(bits) + " bit PCM"));
  size_t step = size_t(bits / 8), frames = data_len / (step * size_t(channels));
  out.samples.resize(frames * size_t(channels));
  for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = sample(&b[data_at + i * step], bits, is_float);
  return true;
}

}  // namespace webport
