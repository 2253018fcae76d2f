// The peripheral and board-device models of the simulated board, created and
// wired in peripherals.cpp. Each model is a member here so tests and front
// ends can reach it by name: board.peripherals().<model>.
#pragma once
#include <memory>

#include "chip/clock_power.h"
#include "chip/gpio.h"

namespace sim {

class Board;

struct Peripherals {
  // Models add themselves here (one member per model), e.g.
  //   std::unique_ptr<Uart> uart0;
  std::unique_ptr<ClockPower> clock_power;  // PLLCON, CLKCON, CLKSLOW, LOCKTIME
  std::unique_ptr<IoPorts> gpio;            // ports A..G, EXTINT, EINT0..7
};

// Creates every model, attaches it to the bus and wires its pins and
// interrupt requests. Called once by the Board constructor.
void install_peripherals(Board& board, Peripherals& p);

}  // namespace sim
