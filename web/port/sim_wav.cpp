// sim::read_wav for the web build: the codec's line-in file, WAV only.
#include "core/wav.h"

#include <algorithm>
#include <cmath>

#include "wav_file.h"

namespace sim {

bool read_wav(const std::string& path, WavData& out, std::string& error) {
  std::vector<uint8_t> bytes;
  webport::WavFile wav;
  std::string why;
  if (!webport::read_file(path, bytes)) why = "cannot open the file";
  else if (!webport::parse_wav(bytes, wav, why)) {}
  if (!why.empty()) {
    error = path + ": not a sound file that can be read (" + why + ")";
    return false;
  }
  if (wav.channels != 1 && wav.channels != 2) {
    error = path + ": " + std::to_string(wav.channels) + " channels (mono or stereo only)";
    return false;
  }
  auto to16 = [](float v) { return int16_t(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L)); };
  out.rate = uint32_t(wav.rate);
  out.frames.clear();
  for (size_t i = 0; i < wav.frames(); ++i) {
    int16_t l = to16(wav.samples[i * wav.channels]);
    out.frames.push_back({l, wav.channels == 2 ? to16(wav.samples[i * 2 + 1]) : l});
  }
  return true;
}

}  // namespace sim
