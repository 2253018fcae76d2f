// A bounded, thread-safe ring of frames stamped with the virtual time at
// which each was produced: the pull API of a live audio output.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/wav.h"

namespace sim {

// A bounded FIFO of timed frames, safe to push from the simulation thread and
// pull from an audio thread. When full, the oldest frames are dropped (and
// counted): a live consumer that falls behind hears the newest audio.
class FrameRing {
 public:
  explicit FrameRing(size_t capacity = 16384) : buf_(capacity) {}
  void push(const TimedFrame& f) { push(&f, 1); }
  // Frames in order, under one lock.
  void push(const TimedFrame* f, size_t n);
  // Moves up to `max` of the oldest frames into `out`; returns how many.
  size_t pull(TimedFrame* out, size_t max);
  size_t size() const;
  uint64_t dropped() const;
  void clear();

 private:
  mutable std::mutex m_;
  std::vector<TimedFrame> buf_;  // its size is the capacity
  size_t head_ = 0, n_ = 0;      // the oldest frame, how many are held
  uint64_t dropped_ = 0;
};

}  // namespace sim
