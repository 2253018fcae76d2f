// The S3CEV40's 16-key matrix keypad in memory bank 3.
//
// Bus side (attached at 0x06000000, one 4 KB page): a byte read selects the
// scan lines through address bits A1..A4: line n (0..3) is selected while
// bit n+1 of the address is 0. Data bits 3..0 are the four keys of the
// selected lines (0 = pressed; with several lines selected a pressed key on
// any of them pulls its bit low); bits 7..4 are not driven by the keypad and
// read as the configurable floating nibble. The keypad answers only while
// the chip select nGCS3 reaches it, that is, while PB8 carries its nGCS3
// function (reported by the chip-select callback); otherwise the whole byte
// floats. Halfword and word reads give the byte of each address they cover;
// writes have no effect (reported once).
// Key line n, data bit b is scancode 4 x n + (3 - b).
// Any-key line: PG1 is pulled low while at least one key is down and left
// to the port's pull-up otherwise.
// Keys: press/release/tap at virtual times; any number of keys at once;
// optional contact bounce (a seeded number of extra transitions in the first
// milliseconds after each change).
// Not modelled: bus timing of bank 3, ghosting of the matrix, key rollover
// limits.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "core/mmio.h"
#include "core/model_context.h"
#include "core/pins.h"
#include "core/scheduler.h"

namespace sim {

class StateIo;

class Keypad : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x06000000;
  static constexpr uint32_t kSize = 0x1000;
  static constexpr PinId kAnyKeyPin{Port::G, 1};
  static constexpr int kKeys = 16;

  // Drives the any-key line on `pins`; `selected` tells whether PB8 carries
  // nGCS3 (otherwise a read finds the bus floating).
  Keypad(const ModelContext& ctx, PinBus& pins, std::function<bool()> selected);
  const char* name() const override { return "keypad"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  // Key events at absolute virtual times (a time not after now() takes effect
  // at once). Keys are 0..15.
  void press(int key, Picos at);
  void release(int key, Picos at);
  void tap(int key, Picos at, Picos hold) {
    press(key, at);
    release(key, at + hold);
  }
  // Contact bounce after every change: 2 to `max_bounces` (an even number)
  // extra toggles spread over `duration`, drawn from a generator seeded with
  // `seed`.
  // duration 0 turns bounce off (the default).
  void set_bounce(Picos duration, uint32_t seed, int max_bounces = 4);

  bool key_down(int key) const { return (down_ >> key) & 1; }
  uint16_t keys_down() const { return down_; }
  // Bits 7..4 of every read (default 0xf).
  void set_floating_nibble(uint8_t nibble) { float_nibble_ = nibble & 0xf; }

  // Reads that saw `key` pressed (its line selected while it was down): how
  // a front end knows the firmware has seen a press.
  uint64_t reads_seeing(int key) const { return key >= 0 && key < kKeys ? seen_[key] : 0; }

  // Offsets (from kBase) of the byte reads since the last clear_reads(), in
  // order: the first kMaxReads of them, so that a long run without a clear
  // cannot grow the log without end; dropped_reads() counts the rest.
  static constexpr size_t kMaxReads = size_t(1) << 16;
  const std::vector<uint32_t>& reads() const { return reads_; }
  uint64_t dropped_reads() const { return dropped_reads_; }
  void clear_reads() {
    reads_.clear();
    dropped_reads_ = 0;
  }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  uint8_t read_byte(uint32_t offset);
  void schedule_change(int key, bool down, Picos at);
  void enqueue(Picos at, int key, bool down);
  void apply(int key, bool down);
  void fire();
  void rearm();
  void update_line();

  Scheduler& sched_;
  MasterClock& master_;
  LogSink log_;
  PinBus& pins_;
  Scheduler::Slot slot_;
  std::multimap<Picos, std::pair<int, bool>> events_;
  uint16_t down_ = 0;
  uint8_t float_nibble_ = 0xf;
  std::function<bool()> selected_;
  Picos bounce_ = 0;
  int max_bounces_ = 0;
  std::mt19937 rng_;
  std::vector<uint32_t> reads_;
  uint64_t dropped_reads_ = 0;
  uint64_t seen_[kKeys] = {};
  bool reported_write_ = false, reported_unselected_ = false;
};

}  // namespace sim
