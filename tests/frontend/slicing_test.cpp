// The front ends run the board in short slices (to serve the debugger, the
// serial bridge and the window between them). A run cut into slices must
// behave exactly like one long run, also while a code watch is installed
// (the GDB stub, traces and monitors use watches).
#include "chip/uart.h"
#include "sim_test.h"

namespace {

using sim::ms;
using sim::us;

class Slicing : public simtest::BoardTest {
 protected:
  std::string console_after(sim::Picos slice, bool with_watch) {
    boot(PROBE_ELF);
    if (with_watch) board->add_watch(sym("isr_UNDEF_dummy"), [](uint32_t) {});  // never reached
    while (board->now() < ms(300) && !board->fault()) board->run_for(slice);
    EXPECT_FALSE(board->fault()) << board->fault()->message;
    return board->peripherals().uart0.transcript();
  }
};

TEST_F(Slicing, ShortSlicesGiveTheSameConsoleAsOneRun) {
  std::string whole = console_after(ms(300), false);
  ASSERT_NE(whole.find("probe ready\n"), std::string::npos) << whole;
  EXPECT_EQ(console_after(us(500), false), whole);
}

TEST_F(Slicing, ShortSlicesWithAWatchInstalled) {
  std::string whole = console_after(ms(300), false);
  EXPECT_EQ(console_after(ms(2), true), whole);
}

}  // namespace
