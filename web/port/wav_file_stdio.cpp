// sim::WavWriter's file for the web build: a plain 44-byte-header PCM WAV written
// with stdio (libsndfile's place; the header names the same format).
#include "recorders/wav_writer.h"

#include <cstdio>

struct sf_private_tag {
  std::FILE* file;
};

namespace sim {
namespace {

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Rewrites the header for `frames` frames at `rate`.
void write_header(std::FILE* f, uint32_t rate, uint64_t frames) {
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                   0,   0,   0,   0,   0, 0, 0, 0, 4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  uint32_t data = uint32_t(frames * 4);
  put32(h + 4, 36 + data);
  put32(h + 24, rate);
  put32(h + 28, rate * 4);
  put32(h + 40, data);
  long at = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, f);
  std::fseek(f, at < 44 ? 44 : at, SEEK_SET);
}

}  // namespace

bool WavWriter::create(uint32_t rate, std::string*) {
  std::FILE* file = std::fopen(path_.c_str(), "w+b");
  rate_ = rate;
  if (!file) return false;
  f_ = new sf_private_tag{file};
  write_header(file, rate, 0);
  return true;
}

void WavWriter::write_block() {
  for (int16_t s : block_) {
    uint8_t b[2] = {uint8_t(s), uint8_t(uint16_t(s) >> 8)};
    std::fwrite(b, 1, 2, f_->file);
  }
  block_.clear();
  write_header(f_->file, rate_, frames_);
}

void WavWriter::set_rate(uint32_t rate) {
  rate_ = rate;
  if (f_) write_header(f_->file, rate_, frames_ - block_.size() / 2);  // the frames are raw: only the header changes
}

void WavWriter::flush() {
  if (!f_) return;
  write_block();
  std::fflush(f_->file);
}

void WavWriter::close() {
  if (!f_) return;
  write_block();
  std::fclose(f_->file);
  delete f_;
  f_ = nullptr;
}

}  // namespace sim
