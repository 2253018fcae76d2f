#include "peripherals.h"

#include "core/board.h"

namespace sim {

void install_peripherals(Board& board, Peripherals& p) {
  p.clock_power = std::make_unique<ClockPower>(board);
  board.attach(ClockPower::kBase, 0x1000, p.clock_power.get());
  p.gpio = std::make_unique<IoPorts>(board);
  board.attach(IoPorts::kBase, 0x1000, p.gpio.get());
}

}  // namespace sim
