#include "board/leds.h"
#include "core/state_io.h"

namespace sim {

namespace {
constexpr PinId kPins[2] = {{Port::B, 9}, {Port::B, 10}};
}

Leds::Leds(const ModelContext& ctx, PinBus& pins) : master_(ctx.clock) {
  for (int led = 0; led < 2; ++led) {
    lit_[led] = !pins.chip_level(kPins[led]);
    pins.on_chip_change(kPins[led], [this, led](PinId, bool level) { pin_changed(led, level); });
  }
}

void Leds::pin_changed(int led, bool level) {
  bool lit = !level;
  if (lit == lit_[led]) return;
  lit_[led] = lit;
  ++changes_[led];
  Change c{master_.now(), led, lit};
  history_.push_back(c);
  if (history_.size() > kHistoryLimit) history_.pop_front();
  for (auto& fn : listeners_) fn(c);
}

void Leds::serialize(StateIo& io) {
  io(lit_, changes_, history_);
}

}  // namespace sim
