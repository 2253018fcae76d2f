// Interrupt controller registers, without a CPU.
#include <gtest/gtest.h>

#include "chip/intc.h"

namespace {

enum : uint32_t { kIntcon = 0x00, kIntpnd = 0x04, kIntmod = 0x08, kIntmsk = 0x0c, kIspr = 0x20, kIspc = 0x24, kFispc = 0x3c };

struct Lines {
  bool irq = false, fiq = false;
};

TEST(InterruptController, ResetStateMasksEverything) {
  Lines l;
  sim::InterruptController ic([&](bool i, bool f) { l = {i, f}; });
  EXPECT_EQ(ic.read(kIntcon, 4), 0x7u);
  EXPECT_EQ(ic.read(kIntmsk, 4), 0x07ffffffu);
  ic.request(13);
  EXPECT_EQ(ic.read(kIntpnd, 4), 1u << 13);
  EXPECT_FALSE(l.irq);
}

TEST(InterruptController, IrqLineFollowsMaskIntconAndClear) {
  Lines l;
  sim::InterruptController ic([&](bool i, bool f) { l = {i, f}; });
  ic.write(kIntcon, 1, 4);  // vectored, IRQ on, FIQ off
  ic.write(kIntmsk, ~((1u << 24) | (1u << 26)) & 0x07ffffff, 4);
  ic.request(24);
  EXPECT_TRUE(l.irq);
  EXPECT_EQ(ic.acknowledge_irq(), 24);
  EXPECT_EQ(ic.read(kIspr, 4), 1u << 24);
  ic.write(kIspc, 1u << 24, 4);
  EXPECT_FALSE(l.irq);
  EXPECT_EQ(ic.read(kIspr, 4), 0u);
  EXPECT_EQ(ic.read(kIntpnd, 4), 0u);
}

TEST(InterruptController, HighestBitWinsTheAcknowledge) {
  sim::InterruptController ic(nullptr);
  ic.write(kIntcon, 1, 4);
  ic.write(kIntmsk, 0, 4);
  ic.request(0);   // ADC, lowest
  ic.request(13);  // timer 0
  ic.request(25);  // EINT0, highest
  EXPECT_EQ(ic.acknowledge_irq(), 25);
  ic.write(kIspc, 1u << 25, 4);
  EXPECT_EQ(ic.acknowledge_irq(), 13);
}

TEST(InterruptController, FiqSourcesUseFiqLineAndFIspc) {
  Lines l;
  sim::InterruptController ic([&](bool i, bool f) { l = {i, f}; });
  ic.write(kIntcon, 0, 4);  // FIQ enabled at the controller
  ic.write(kIntmod, 1u << 17, 4);
  ic.write(kIntmsk, 0, 4);
  ic.request(17);
  EXPECT_TRUE(l.fiq);
  EXPECT_FALSE(l.irq);
  ic.write(kIspc, 1u << 17, 4);  // I_ISPC does not clear FIQ sources
  EXPECT_TRUE(l.fiq);
  ic.write(kFispc, 1u << 17, 4);
  EXPECT_FALSE(l.fiq);
}

}  // namespace
