#include "pins.h"

#include "core/state_io.h"

namespace sim {

std::string pin_name(PinId p) {
  return std::string("P") + static_cast<char>('A' + static_cast<int>(p.port)) + std::to_string(p.bit);
}

void PinBus::chip_drive(PinId p, bool level) {
  Pin& pin = at(p);
  if (pin.chip == level) return;
  pin.chip = level;
  for (auto& fn : pin.chip_listeners) fn(p, level);
}

void PinBus::board_drive(PinId p, bool level) {
  Pin& pin = at(p);
  bool changed = !pin.board_driven || pin.board != level;
  pin.board_driven = true;
  pin.board = level;
  if (changed)
    for (auto& fn : pin.board_listeners) fn(p, level);
}

void PinBus::board_release(PinId p) {
  Pin& pin = at(p);
  if (!pin.board_driven) return;
  pin.board_driven = false;
  pin.board = true;
  for (auto& fn : pin.board_listeners) fn(p, true);
}

void PinBus::serialize(StateIo& io) {
  for (auto& port : pins_)
    for (Pin& p : port) io(p.chip, p.board, p.board_driven);
}

}  // namespace sim
