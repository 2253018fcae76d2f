#include "core/serial_line.h"
#include "core/state_io.h"

namespace sim {

SerialLine::SerialLine(Scheduler& sched, std::string name, std::function<SerialFormat()> format, Receiver rx)
    : sched_(sched), format_(std::move(format)), rx_(std::move(rx)) {
  slot_ = sched_.add_slot(std::move(name), [this] { pump(sched_.fire_time()); });
}

Picos SerialLine::send(Picos start, uint8_t byte, const SerialFormat& tx) {
  if (start < free_at_) start = free_at_;
  Frame f{start, 0, 0, tx.bit, tx.frame_bits()};
  int i = 1;  // bit 0 is the start bit, low
  int ones = 0;
  for (int d = 0; d < tx.data_bits; ++d, ++i)
    if ((byte >> d) & 1) {
      f.bits |= uint16_t(1) << i;
      ++ones;
    }
  if (tx.parity != SerialFormat::None) {
    bool p = tx.parity == SerialFormat::Odd ? !(ones & 1)
             : tx.parity == SerialFormat::Even ? (ones & 1)
                                              : tx.parity == SerialFormat::Mark;
    if (p) f.bits |= uint16_t(1) << i;
    ++i;
  }
  for (int s = 0; s < tx.stop_bits; ++s, ++i) f.bits |= uint16_t(1) << i;
  f.end = start + tx.bit * f.n;
  frames_.push_back(f);
  free_at_ = f.end;
  pump(sched_.in_event() ? sched_.fire_time() : sched_.now());
  return f.end;
}

// The wire idles high between frames.
bool SerialLine::level(Picos t) const {
  for (const Frame& f : frames_) {
    if (t < f.start) return true;
    if (t < f.end) return (f.bits >> ((t - f.start) / f.bit)) & 1;
  }
  return true;
}

// The first high-to-low transition at or after `from` on the frames sent.
bool SerialLine::find_fall(Picos from, Picos& at) const {
  bool prev_high = true;  // the level just before a frame: a stop bit or idle
  Picos prev_end = 0;
  for (const Frame& f : frames_) {
    if (f.start != prev_end) prev_high = true;
    for (int i = 0; i < f.n; ++i) {
      bool high = (f.bits >> i) & 1;
      Picos t = f.start + f.bit * i;
      if (!high && prev_high && t >= from) {
        at = t;
        return true;
      }
      prev_high = high;
    }
    prev_end = f.end;
  }
  return false;
}

// Decodes every character whose stop bit the receiver has sampled by
// `present`; what has not been sent by then is idle line.
void SerialLine::pump(Picos present) {
  for (;;) {
    if (!attempt_) {
      if (!find_fall(search_from_, edge_)) break;
      attempt_ = true;
      rx_format_ = format_();
      if (rx_format_.bit == 0) {  // the receiver is not clocked: nothing taken
        attempt_ = false;
        search_from_ = edge_ + 1;
        continue;
      }
    }
    const SerialFormat& r = rx_format_;
    auto sample = [&](int i) { return level(edge_ + r.bit * i + r.bit / 2); };
    int stop_index = 1 + r.data_bits + (r.parity == SerialFormat::None ? 0 : 1);
    Picos t_stop = edge_ + r.bit * stop_index + r.bit / 2;
    if (present < t_stop) {
      sched_.arm(slot_, t_stop);
      return;
    }
    attempt_ = false;
    if (sample(0)) {  // the line was high again at mid start bit: a glitch
      search_from_ = edge_ + r.bit / 2;
      continue;
    }
    SerialChar c;
    int ones = 0;
    bool any_high = false;
    for (int d = 0; d < r.data_bits; ++d)
      if (sample(1 + d)) {
        c.value |= uint8_t(1u << d);
        ++ones;
        any_high = true;
      }
    if (r.parity != SerialFormat::None) {
      bool p = sample(1 + r.data_bits);
      any_high = any_high || p;
      bool want = r.parity == SerialFormat::Odd ? !(ones & 1)
                  : r.parity == SerialFormat::Even ? (ones & 1)
                                                  : r.parity == SerialFormat::Mark;
      c.parity_error = p != want;
    }
    bool stop = sample(stop_index);
    c.frame_error = !stop;
    c.brk = !stop && !any_high;
    c.time = t_stop;
    search_from_ = t_stop;
    while (!frames_.empty() && frames_.front().end <= search_from_) frames_.pop_front();
    if (rx_) rx_(c);
  }
  sched_.disarm(slot_);
}

void SerialLine::serialize(StateIo& io) {
  io(frames_, free_at_, search_from_, attempt_, edge_, rx_format_);
}

}  // namespace sim
