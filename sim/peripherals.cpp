#include "peripherals.h"

#include "core/board.h"

namespace sim {

void install_peripherals(Board& board, Peripherals& p) {
  (void)board;
  (void)p;
}

}  // namespace sim
