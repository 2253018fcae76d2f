// 16-bit stereo PCM audio helpers shared by the audio models and front ends:
// a WAV file writer that finalises its header on close, a WAV reader for the
// line-in source, and a bounded, thread-safe ring of frames stamped with the
// virtual time at which each was produced (the pull API of a live audio
// output).
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/scheduler.h"

namespace sim {

struct AudioFrame {
  int16_t left = 0, right = 0;
  bool operator==(const AudioFrame&) const = default;
};

struct TimedFrame {
  AudioFrame frame;
  Picos time = 0;  // virtual time at which the frame left the device
};

// Writes 16-bit stereo PCM. The RIFF and "data" sizes are patched in when the
// file is closed (and by flush()), so a file is valid once closed.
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
  // only once it runs).
  void set_rate(uint32_t rate);
  uint32_t rate() const { return rate_; }
  // Patches the header for the frames written so far and flushes the file.
  void flush();
  void close();
  uint64_t frames() const { return frames_; }

 private:
  void patch_header();
  std::FILE* f_ = nullptr;
  uint64_t frames_ = 0;
  uint32_t rate_ = 0;
};

// Reads a PCM WAV (8 or 16 bits, mono or stereo) into 16-bit stereo frames.
// Mono is duplicated to both channels; 8-bit samples are widened.
struct WavData {
  uint32_t rate = 0;
  std::vector<AudioFrame> frames;
};
bool read_wav(const std::string& path, WavData& out, std::string& error);
bool parse_wav(const std::vector<uint8_t>& bytes, WavData& out, std::string& error);

// A bounded FIFO of timed frames, safe to push from the simulation thread and
// pull from an audio thread. When full, the oldest frames are dropped (and
// counted): a live consumer that falls behind hears the newest audio.
class FrameRing {
 public:
  explicit FrameRing(size_t capacity = 16384) : capacity_(capacity) {}
  void push(const TimedFrame& f);
  // Moves up to `max` of the oldest frames into `out`; returns how many.
  size_t pull(TimedFrame* out, size_t max);
  size_t size() const;
  uint64_t dropped() const;
  void clear();

 private:
  size_t capacity_;
  mutable std::mutex m_;
  std::deque<TimedFrame> q_;
  uint64_t dropped_ = 0;
};

}  // namespace sim
