// A 16-bit stereo PCM WAV file writer (libsndfile) whose file stays valid
// while it is being written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/wav.h"

struct sf_private_tag;  // libsndfile's SNDFILE
using SNDFILE = sf_private_tag;

namespace sim {

// Writes 16-bit stereo PCM WAV through libsndfile. Frames are written in
// blocks of kBlockFrames, each followed by a header update, so a run that is
// killed leaves a valid file holding all but its last block; close() (also
// on SIGINT/SIGTERM, which end a run cleanly) and flush() write the rest.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter() { close(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates `path` for `rate` frames per second; false with `error` set.
  bool open(const std::string& path, uint32_t rate, std::string& error);
  bool is_open() const { return f_ != nullptr; }
  void write(const AudioFrame& f);
  // Changes the rate recorded in the header (a source whose rate is known
  // only once it runs). The frames already written are kept and rewritten
  // under the new rate, so this is meant for a rate that settles once.
  void set_rate(uint32_t rate);
  uint32_t rate() const { return rate_; }
  // Writes the frames held back and updates the header.
  void flush();
  void close();
  uint64_t frames() const { return frames_; }

  static constexpr size_t kBlockFrames = 4096;  // 0.26 s at 15625 Hz

 private:
  // Opens path_ for `rate`; false with the reason in `why` when known.
  bool create(uint32_t rate, std::string* why = nullptr);
  void write_block();
  SNDFILE* f_ = nullptr;
  std::string path_;
  std::vector<int16_t> block_;  // interleaved frames not yet written
  uint64_t frames_ = 0;
  uint32_t rate_ = 0;
};

}  // namespace sim
