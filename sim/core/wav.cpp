#include "core/wav.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

void put_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

}  // namespace

bool WavWriter::open(const std::string& path, uint32_t rate, std::string& error) {
  close();
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) {
    error = path + ": cannot create the file";
    return false;
  }
  frames_ = 0;
  rate_ = rate;
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  put_le(h + 16, 16, 4);            // fmt chunk size
  put_le(h + 20, 1, 2);             // PCM
  put_le(h + 22, 2, 2);             // channels
  put_le(h + 24, rate, 4);
  put_le(h + 28, rate * 4, 4);      // bytes per second
  put_le(h + 32, 4, 2);             // block align
  put_le(h + 34, 16, 2);            // bits per sample
  std::memcpy(h + 36, "data", 4);
  std::fwrite(h, 1, sizeof h, f_);
  patch_header();
  return true;
}

void WavWriter::write(const AudioFrame& fr) {
  if (!f_) return;
  uint8_t b[4];
  put_le(b, static_cast<uint16_t>(fr.left), 2);
  put_le(b + 2, static_cast<uint16_t>(fr.right), 2);
  std::fwrite(b, 1, 4, f_);
  ++frames_;
}

void WavWriter::set_rate(uint32_t rate) {
  rate_ = rate;
  if (f_) patch_header();
}

void WavWriter::patch_header() {
  // A WAV cannot describe more than 4 GB; sizes saturate.
  uint64_t data = frames_ * 4;
  uint32_t data32 = data > 0xffffffffull - 36 ? 0xffffffffu - 36 : static_cast<uint32_t>(data);
  uint8_t b[4];
  long end = std::ftell(f_);
  std::fseek(f_, 4, SEEK_SET);
  put_le(b, data32 + 36, 4);
  std::fwrite(b, 1, 4, f_);
  std::fseek(f_, 24, SEEK_SET);
  put_le(b, rate_, 4);
  std::fwrite(b, 1, 4, f_);
  put_le(b, rate_ * 4, 4);
  std::fwrite(b, 1, 4, f_);
  std::fseek(f_, 40, SEEK_SET);
  put_le(b, data32, 4);
  std::fwrite(b, 1, 4, f_);
  std::fseek(f_, end, SEEK_SET);
}

void WavWriter::flush() {
  if (!f_) return;
  patch_header();
  std::fflush(f_);
}

void WavWriter::close() {
  if (!f_) return;
  patch_header();
  std::fclose(f_);
  f_ = nullptr;
}

bool parse_wav(const std::vector<uint8_t>& b, WavData& out, std::string& error) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  unsigned channels = 0, bits = 0, format = 0;
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    uint32_t len = get_le(&b[pos + 4], 4);
    size_t body = pos + 8;
    size_t avail = b.size() - body;
    if (!std::memcmp(&b[pos], "fmt ", 4) && len >= 16 && avail >= 16) {
      format = get_le(&b[body], 2);
      channels = get_le(&b[body + 2], 2);
      out.rate = get_le(&b[body + 4], 4);
      bits = get_le(&b[body + 14], 2);
    } else if (!std::memcmp(&b[pos], "data", 4)) {
      if (format != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16)) {
        error = "only 8- or 16-bit PCM, mono or stereo, is supported";
        return false;
      }
      size_t n = len < avail ? len : avail;  // a truncated file keeps what it has
      unsigned step = channels * bits / 8;
      out.frames.clear();
      out.frames.reserve(n / step);
      for (size_t i = 0; i + step <= n; i += step) {
        auto sample = [&](unsigned ch) -> int16_t {
          const uint8_t* p = &b[body + i + ch * bits / 8];
          return bits == 8 ? static_cast<int16_t>((int(p[0]) - 128) << 8)
                           : static_cast<int16_t>(get_le(p, 2));
        };
        AudioFrame f;
        f.left = sample(0);
        f.right = channels == 2 ? sample(1) : f.left;
        out.frames.push_back(f);
      }
      return true;
    }
    pos = body + len + (len & 1);  // chunks are padded to even sizes
  }
  error = "no data chunk";
  return false;
}

bool read_wav(const std::string& path, WavData& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": cannot open the file";
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  if (!parse_wav(bytes, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

void FrameRing::push(const TimedFrame& f) {
  std::lock_guard<std::mutex> lock(m_);
  if (capacity_ == 0) return;
  if (q_.size() >= capacity_) {
    q_.pop_front();
    ++dropped_;
  }
  q_.push_back(f);
}

size_t FrameRing::pull(TimedFrame* out, size_t max) {
  std::lock_guard<std::mutex> lock(m_);
  size_t n = 0;
  while (n < max && !q_.empty()) {
    out[n++] = q_.front();
    q_.pop_front();
  }
  return n;
}

size_t FrameRing::size() const {
  std::lock_guard<std::mutex> lock(m_);
  return q_.size();
}

uint64_t FrameRing::dropped() const {
  std::lock_guard<std::mutex> lock(m_);
  return dropped_;
}

void FrameRing::clear() {
  std::lock_guard<std::mutex> lock(m_);
  q_.clear();
}

}  // namespace sim
