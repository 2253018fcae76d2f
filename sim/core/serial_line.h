// One asynchronous serial wire (TxD to RxD) at bit level: a transmitter
// puts frames on it at its own bit rate and format, a receiver at its own
// rate and format finds each start bit and samples every bit in its middle,
// as a UART does. When the two rates differ by more than the frame
// tolerates (about 5 % for ten bits) or the formats differ, the receiver
// gets the wrong bytes, framing and parity errors, or start bits found in
// the middle of data, as a real terminal would.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "core/scheduler.h"

namespace sim {

class StateIo;

struct SerialFormat {
  enum Parity : uint8_t { None, Odd, Even, Mark, Space };
  Picos bit = 0;        // one bit time
  int data_bits = 8;    // 5..8
  Parity parity = None;
  int stop_bits = 1;    // 1 or 2
  int frame_bits() const { return 1 + data_bits + (parity == None ? 0 : 1) + stop_bits; }
  Picos frame_time() const { return bit * frame_bits(); }
};

struct SerialChar {
  uint8_t value = 0;        // the data bits as sampled
  bool frame_error = false; // first stop bit sampled low
  bool parity_error = false;
  bool brk = false;         // the line low for the whole character
  Picos time = 0;           // when the receiver sampled the stop bit
};

class SerialLine {
 public:
  using Receiver = std::function<void(const SerialChar&)>;
  // `format` is asked for the receiver's format at each start bit found.
  SerialLine(Scheduler& sched, std::string name, std::function<SerialFormat()> format, Receiver rx);

  // A frame on the wire from `start` (not before the previous frame's end).
  // Returns the time its last stop bit ends.
  Picos send(Picos start, uint8_t byte, const SerialFormat& tx);
  // Time the wire is free for the next frame.
  Picos free_at() const { return free_at_; }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  struct Frame {
    Picos start, end;
    uint16_t bits;  // bit i: level of bit i (start bit first)
    Picos bit;
    int n;
  };
  bool level(Picos t) const;
  bool find_fall(Picos from, Picos& at) const;
  void pump(Picos present);

  Scheduler& sched_;
  Scheduler::Slot slot_;
  std::function<SerialFormat()> format_;
  Receiver rx_;
  std::deque<Frame> frames_;
  Picos free_at_ = 0;
  Picos search_from_ = 0;   // the receiver hunts for a start bit from here
  bool attempt_ = false;    // a start bit found at edge_
  Picos edge_ = 0;
  SerialFormat rx_format_;
};

}  // namespace sim
