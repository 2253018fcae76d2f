// RIFF/WAVE decoding in plain code, for the web build (libsndfile is not
// available to Emscripten here): PCM 8/16/24/32-bit, IEEE float 32/64-bit,
// plain or WAVE_FORMAT_EXTENSIBLE, any channel count (callers refuse more
// than two). Samples come out normalised to +-1, as libsndfile gives them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace webport {

struct WavFile {
  int rate = 0, channels = 0;
  std::string format;          // "WAV (Microsoft), Signed 16 bit PCM", as libsndfile names it
  std::vector<float> samples;  // interleaved
  size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// False with `error` (the problem, not naming the file).
bool parse_wav(const std::vector<uint8_t>& bytes, WavFile& out, std::string& error);
bool read_file(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace webport
