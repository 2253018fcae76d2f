// Dummy handlers and the fatal-error report: an interrupt or exception that
// reaches a dummy prints its name after the fatal-error prefix, then the
// LEDs and the 7-segment display blink together, forever.
#include "machine/fatal_error.h"
#include "sim_test.h"

namespace {

using simtest::BoardTest;
using simtest::ms;
using simtest::seconds;

constexpr uint32_t INTMSK = 0x01e0000c;
constexpr const char* kPrefix = "\n\n*** ERROR FATAL: ";

class FatalError : public BoardTest {
 protected:
  void SetUp() override {
    boot();
    call("sys_init");
    settle(ms(200));  // banner out
    banner_ = console();
  }
  // Unmasks `bit`, requests it, and lets the CPU wait for a console byte that
  // never comes, so it is running when the interrupt is taken.
  void take_interrupt(int bit) {
    board->write32(INTMSK, 0x07ffffff & ~((1u << 26) | (1u << bit)));
    raise(bit);
    board->call("uart0_getchar", {}, ms(300));
  }
  std::string after_banner() { return console().substr(banner_.size()); }
  std::string banner_;
};

struct DummyCase {
  int bit;
  const char* name;
};

TEST_F(FatalError, InterruptDummiesReportAndBlink) {
  auto watch = sim::watch_fatal_error(*board, /*stop=*/false);
  ASSERT_TRUE(watch);
  take_interrupt(11);  // timer 2
  EXPECT_EQ(after_banner(), std::string(kPrefix) + "ejecutando isr_TIMER2_dummy");
  EXPECT_TRUE(watch->report().reached);
  EXPECT_EQ(watch->report().message, "ejecutando isr_TIMER2_dummy");
  EXPECT_EQ(watch->report().cpsr & 0x1f, 0x12u) << "stays in IRQ mode";

  const auto& leds = board->peripherals().leds;
  const auto& segs = board->peripherals().segs;
  // The loop has been blinking for most of the 300 ms: several full periods.
  ASSERT_GE(segs.history().size(), 4u);
  for (size_t i = 0; i < segs.history().size(); ++i)
    EXPECT_EQ(segs.history()[i].value, i % 2 == 0 ? 0x70 : 0xff) << i;
  ASSERT_GE(leds.history().size(), 8u);
  for (const auto& c : leds.history()) {
    // Both LEDs change together with the display: lit while SEGS shows 0x70.
    bool found = false;
    for (const auto& s : segs.history())
      if (s.value == (c.lit ? 0x70 : 0xff) && s.at <= c.at && c.at - s.at < sim::us(10)) found = true;
    EXPECT_TRUE(found) << "LED change at " << c.at;
  }
  EXPECT_EQ(leds.changes(0), leds.changes(1));
  // The two half periods are equal: the same busy count in both.
  auto& h = segs.history();
  sim::Picos on = h[1].at - h[0].at, off = h[2].at - h[1].at;
  EXPECT_NEAR(double(on), double(off), double(on) * 0.01);
}

TEST_F(FatalError, ExceptionAndInterruptDummiesNameThemselves) {
  const DummyCase cases[] = {{19, "ZDMA0"}, {0, "ADC"}, {25, "USB"}, {21, "PB"}, {15, "WDT"}};
  for (const auto& c : cases) {
    SetUp();  // a fresh board per case
    take_interrupt(c.bit);
    EXPECT_EQ(after_banner(), std::string(kPrefix) + "ejecutando isr_" + c.name + "_dummy") << c.name;
  }
}

TEST_F(FatalError, UndefinedInstructionReachesItsDummy) {
  constexpr uint32_t kCode = 0x0c300000;
  board->write32(kCode, 0xe7f000f0);  // permanently undefined
  board->call(kCode, {}, ms(100));
  EXPECT_EQ(after_banner(), std::string(kPrefix) + "ejecutando isr_UNDEF_dummy");
  EXPECT_EQ(board->cpu().cpsr() & 0x1f, 0x1bu) << "undefined mode";
}

TEST_F(FatalError, SoftwareInterruptReachesItsDummy) {
  constexpr uint32_t kCode = 0x0c300000;
  board->write32(kCode, 0xef000000);  // swi 0
  board->call(kCode, {}, ms(100));
  EXPECT_EQ(after_banner(), std::string(kPrefix) + "ejecutando isr_SWI_dummy");
}

TEST_F(FatalError, MonitorStopsTheRunWithTheConsoleInTheFault) {
  auto watch = sim::watch_fatal_error(*board);
  take_interrupt(19);
  ASSERT_TRUE(board->fault());
  EXPECT_EQ(board->fault()->kind, "fatal error");
  EXPECT_NE(board->fault()->message.find("ejecutando isr_ZDMA0_dummy"), std::string::npos);
  EXPECT_NE(board->fault()->message.find("Quelp Firmware 0.01"), std::string::npos) << "console text included";
  EXPECT_EQ(watch->report().console, console());
  EXPECT_LT(board->now() - watch->report().at, ms(5)) << "stopped once the message was out";
}

class FatalErrorNoConsole : public BoardTest {};

TEST_F(FatalErrorNoConsole, MonitorStillStopsWithoutUart) {
  // Reached before UART0 is set up: the message never goes out; the monitor
  // stops the run on its own after its grace time.
  boot();
  auto watch = sim::watch_fatal_error(*board);
  constexpr uint32_t kCode = 0x0c300000;
  board->write32(0x0c7fff04, sym("isr_UNDEF_dummy"));  // pISR_UNDEF
  board->write32(kCode, 0xe7f000f0);
  board->call(kCode, {}, seconds(1));
  ASSERT_TRUE(board->fault());
  EXPECT_EQ(board->fault()->kind, "fatal error");
  EXPECT_EQ(watch->report().message, "ejecutando isr_UNDEF_dummy");
  EXPECT_EQ(console(), "");
}

}  // namespace
