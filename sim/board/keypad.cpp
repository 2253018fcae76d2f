#include "board/keypad.h"
#include "core/state_io.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "chip/regs.h"

namespace sim {

namespace {
// The byte a read gives: the four keys of the selected lines (0 pressed)
// below a nibble the keypad does not drive.
using KeyBits = Field<0, 4>;
using Floating = Field<4, 4>;
// Address bits A1..A4: line n is selected while bit n + 1 is 0.
using LineSelect = Field<1, 4>;
}  // namespace

Keypad::Keypad(const ModelContext& ctx, PinBus& pins, std::function<bool()> selected)
    : sched_(ctx.scheduler), master_(ctx.clock), log_(ctx.log), pins_(pins), selected_(std::move(selected)) {
  slot_ = sched_.add_slot("keypad", [this] { fire(); });
}

uint8_t Keypad::read_byte(uint32_t offset) {
  if (reads_.size() < kMaxReads)
    reads_.push_back(offset);
  else
    ++dropped_reads_;
  uint8_t high = static_cast<uint8_t>(Floating::of(float_nibble_));
  if (!selected_()) {
    if (!reported_unselected_) {
      reported_unselected_ = true;
      log_("keypad: read while PB8 does not carry nGCS3; the bus floats");
    }
    return high | float_nibble_;
  }
  uint8_t low = KeyBits::max;
  for (int line = 0; line < 4; ++line) {
    if ((LineSelect::get(offset) >> line) & 1) continue;  // line not selected
    for (int bit = 0; bit < 4; ++bit)
      if (key_down(4 * line + (3 - bit))) {
        low &= static_cast<uint8_t>(~(1u << bit));
        ++seen_[4 * line + (3 - bit)];
      }
  }
  return high | low;
}

uint32_t Keypad::read(uint32_t offset, unsigned size) {
  uint32_t v = 0;
  for (unsigned i = 0; i < size; ++i) v |= static_cast<uint32_t>(read_byte(offset + i)) << (8 * i);
  return v;
}

void Keypad::write(uint32_t offset, uint32_t, unsigned) {
  if (reported_write_) return;
  reported_write_ = true;
  char line[64];
  std::snprintf(line, sizeof line, "keypad: write at offset 0x%x has no effect", offset);
  log_(line);
}

void Keypad::set_bounce(Picos duration, uint32_t seed, int max_bounces) {
  bounce_ = duration;
  max_bounces_ = max_bounces;
  rng_.seed(seed);
}

void Keypad::press(int key, Picos at) { schedule_change(key, true, at); }
void Keypad::release(int key, Picos at) { schedule_change(key, false, at); }

void Keypad::schedule_change(int key, bool down, Picos at) {
  if (key < 0 || key >= kKeys) throw std::out_of_range("keypad key " + std::to_string(key));
  if (bounce_ > 0 && max_bounces_ > 0) {
    // An even number of extra toggles (at least two) keeps the final state `down`.
    unsigned pairs = std::max(1u, static_cast<unsigned>(max_bounces_) / 2);
    int toggles = 2 * static_cast<int>(1 + rng_() % pairs);
    std::vector<Picos> offsets;
    for (int i = 0; i < toggles; ++i) offsets.push_back(1 + rng_() % bounce_);
    std::sort(offsets.begin(), offsets.end());
    enqueue(at, key, down);
    bool level = down;
    for (Picos off : offsets) {
      level = !level;
      enqueue(at + off, key, level);
    }
  } else {
    enqueue(at, key, down);
  }
  fire();  // changes due now take effect at once
}

void Keypad::enqueue(Picos at, int key, bool down) {
  events_.emplace(std::max(at, master_.now()), std::make_pair(key, down));
}

void Keypad::apply(int key, bool down) {
  if (down)
    down_ |= static_cast<uint16_t>(1u << key);
  else
    down_ &= static_cast<uint16_t>(~(1u << key));
  update_line();
}

void Keypad::update_line() {
  if (down_)
    pins_.board_drive(kAnyKeyPin, false);
  else
    pins_.board_release(kAnyKeyPin);
}

void Keypad::fire() {
  Picos now = master_.now();
  while (!events_.empty() && events_.begin()->first <= now) {
    auto [key, down] = events_.begin()->second;
    events_.erase(events_.begin());
    apply(key, down);
  }
  rearm();
}

void Keypad::rearm() {
  if (events_.empty())
    sched_.disarm(slot_);
  else
    sched_.arm(slot_, events_.begin()->first);
}

void Keypad::serialize(StateIo& io) {
  io(events_, down_, float_nibble_, bounce_, max_bounces_, rng_, reads_, dropped_reads_, seen_, reported_write_, reported_unselected_);
}

}  // namespace sim
