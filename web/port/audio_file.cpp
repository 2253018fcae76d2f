// zorvel_media's sound decoding for the web build: WAV through plain code
// (wav_file.h) in libsndfile's place, with the same checks and messages.
#include "audio_file.h"

#include <algorithm>
#include <cmath>

#include "wav_file.h"

namespace zorvel_media {
namespace {

audio_decode_result failure(std::string why) {
  audio_decode_result r;
  r.error = std::move(why);
  return r;
}

}  // namespace

audio_decode_result decode_audio(const std::vector<uint8_t>& bytes, double max_seconds) {
  webport::WavFile wav;
  std::string why;
  if (!webport::parse_wav(bytes, wav, why)) return failure("not a sound file that can be read (" + why + ")");
  if (wav.channels != 1 && wav.channels != 2)
    return failure(std::to_string(wav.channels) + " channels (mono or stereo only)");
  if (wav.rate < 1000 || wav.rate > 768000)
    return failure("implausible sample rate " + std::to_string(wav.rate) + " Hz");
  audio_decode_result r;
  r.rate = wav.rate;
  r.channels = wav.channels;
  r.format = wav.format;
  r.total_frames = wav.frames();
  const size_t keep = size_t(std::min<double>(std::ceil(std::min(max_seconds, 1e6) * wav.rate), double(r.total_frames)));
  for (size_t i = 0; i < keep; ++i) {
    float l = wav.samples[i * wav.channels];
    float rr = wav.channels == 2 ? wav.samples[i * 2 + 1] : l;
    r.audio.l.push_back(std::isfinite(l) ? l : 0.0f);
    r.audio.r.push_back(std::isfinite(rr) ? rr : 0.0f);
  }
  if (r.total_frames == 0) return failure("no samples");
  return r;
}

audio_decode_result read_audio(const std::filesystem::path& path, double max_seconds) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return failure(std::filesystem::exists(path, ec) ? "not a regular file" : "no such file");
  std::vector<uint8_t> bytes;
  if (!webport::read_file(path.string(), bytes)) return failure("cannot open the file");
  return decode_audio(bytes, max_seconds);
}

}  // namespace zorvel_media
