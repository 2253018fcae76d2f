#include "recorders/frame_ring.h"

#include <algorithm>

namespace sim {

void FrameRing::push(const TimedFrame* f, size_t n) {
  std::lock_guard<std::mutex> lock(m_);
  size_t cap = buf_.size();
  if (cap == 0 || n == 0) return;
  if (n > cap) {  // the first ones would be pushed out by the last
    dropped_ += n - cap;
    f += n - cap;
    n = cap;
  }
  size_t over = n_ + n > cap ? n_ + n - cap : 0;  // the oldest held ones go
  dropped_ += over;
  head_ = (head_ + over) % cap;
  n_ -= over;
  size_t tail = (head_ + n_) % cap, first = std::min(n, cap - tail);
  std::copy(f, f + first, buf_.begin() + static_cast<std::ptrdiff_t>(tail));
  std::copy(f + first, f + n, buf_.begin());
  n_ += n;
}

size_t FrameRing::pull(TimedFrame* out, size_t max) {
  std::lock_guard<std::mutex> lock(m_);
  size_t k = 0, cap = buf_.size();
  for (; k < max && n_ > 0; ++k, --n_) {
    out[k] = buf_[head_];
    head_ = head_ + 1 == cap ? 0 : head_ + 1;
  }
  return k;
}

size_t FrameRing::size() const {
  std::lock_guard<std::mutex> lock(m_);
  return n_;
}

uint64_t FrameRing::dropped() const {
  std::lock_guard<std::mutex> lock(m_);
  return dropped_;
}

void FrameRing::clear() {
  std::lock_guard<std::mutex> lock(m_);
  head_ = n_ = 0;
}

}  // namespace sim
