// Stack use per processor mode in checked mode over a session: start-up
// with the calibration, touches (the whole read inside the IRQ handler),
// keys, menu screens and the tick with loops sounding. The 256-byte
// exception stacks must keep a margin; supervisor mode (main) may grow down
// through the user-mode region, which no code of this firmware uses.
#include <cstdio>

#include "soak_fixture.h"

namespace {

using namespace soak;

class Stacks : public SoakBase {};

TEST_F(Stacks, HighWaterMarksKeepAMargin) {
  sim::BoardConfig config;
  config.check_alignment = true;
  start(config);
  if (HasFatalFailure()) return;
  for (auto [x, y] : {std::pair{76, 171}, {188, 115}, {188, 171}, {30, 225}, {120, 60}}) {
    touch(x, y);
    if (HasFatalFailure()) return;
  }
  for (int k : {5, 0, 3, 1, 2, 1, 3, 2, 0, 3, 3}) {
    key(k);
    if (HasFatalFailure()) return;
  }
  run(seconds(2));
  if (HasFatalFailure()) return;
  ASSERT_FALSE(board->fault()) << board->fault()->message;
  constexpr uint32_t kMargin = 64;  // bytes each 256-byte stack keeps free at least
  for (const sim::Board::StackUse& s : board->stack_use()) {
    std::printf("stack %-10s top 0x%08x region %5u bytes, deepest use %4u bytes\n", s.mode, s.top,
                s.top - s.limit, s.used());
    std::string m = s.mode;
    if (m == "irq" || m == "fiq" || m == "abort" || m == "undefined" || m == "IRQ" || m == "FIQ" || m == "ABT" ||
        m == "UND") {
      EXPECT_EQ(s.top - s.limit, 256u) << s.mode;
      EXPECT_LE(s.used() + kMargin, 256u) << s.mode << " stack within " << kMargin << " bytes of its end";
    }
  }
  // Somebody used the IRQ stack: the touch read and the tick ran.
  bool irq_used = false;
  for (const auto& s : board->stack_use())
    if (s.top == sim::kIrqStack) irq_used = s.used() > 0;
  EXPECT_TRUE(irq_used);
}

}  // namespace
