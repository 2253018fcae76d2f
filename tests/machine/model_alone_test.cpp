// Models built from their context alone, with no board: the interrupt line,
// the clock gate, the master clock and the reset are the ones the test
// hands them, so what a model does is pinned to its exact virtual time.
#include <gtest/gtest.h>

#include <string>

#include "chip/gpio.h"
#include "chip/uart.h"
#include "chip/watchdog.h"
#include "core/pins.h"
#include "model_bench.h"

namespace {

using machinetest::ModelBench;
using sim::Picos;
using sim::us;

constexpr uint32_t WTCON = 0x00, WTDAT = 0x04, WTCNT = 0x08;
constexpr int kWdtLine = 42;  // any source number: the model only knows its line
constexpr int kBridge = 7;

struct Reset {
  int count = 0;
  std::string kind;
  Picos at = 0;
};

class WatchdogAlone : public ::testing::Test {
 protected:
  ModelBench bench;
  Reset reset;
  sim::Watchdog wdt{bench.context({kWdtLine}, sim::ClockGate::kNone, kBridge),
                    [this](const std::string& kind, const std::string&) {
                      ++reset.count;
                      reset.kind = kind;
                      reset.at = bench.sched.now();
                    }};

  // Interrupt mode without reset: prescaler 0, division 16 -> one tick per
  // 16 master-clock cycles (2 us at 8 MHz); `n` ticks to each expiry.
  void interrupt_every(uint32_t n) {
    wdt.write(WTCON, 0, 4);
    wdt.write(WTDAT, n, 4);
    wdt.write(WTCNT, n, 4);
    wdt.write(WTCON, (1u << 5) | (1u << 2), 4);
  }
};

TEST_F(WatchdogAlone, ResetFromPowerOnReachesTheResetLineAtTheExactExpiry) {
  // WTCON 0x8021: 0x8000 ticks of 129 x 16 cycles at 8 MHz.
  const Picos expiry = sim::time_of_cycles(0x8000ull * 129 * 16, 8000000);
  EXPECT_EQ(wdt.expiry(), expiry);
  bench.run_until(expiry - 1);
  EXPECT_EQ(reset.count, 0);
  bench.run_until(expiry);
  EXPECT_EQ(reset.count, 1);
  EXPECT_EQ(reset.kind, sim::Watchdog::kFaultKind);
  EXPECT_EQ(reset.at, expiry);
  EXPECT_TRUE(bench.irq.requests.empty()) << "WTCON bit 2 is clear at reset";
}

TEST_F(WatchdogAlone, InterruptModeRequestsItsOwnLineAtEachReload) {
  interrupt_every(100);  // 200 us
  bench.run_until(us(100));
  EXPECT_EQ(wdt.read(WTCNT, 4), 50u);
  bench.run_until(us(650));
  ASSERT_EQ(bench.irq.requests.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bench.irq.requests[i].source, kWdtLine);
    EXPECT_EQ(bench.irq.requests[i].at, us(200) * (i + 1));
  }
  EXPECT_EQ(reset.count, 0);
}

TEST_F(WatchdogAlone, FollowsAMasterClockChangeFromThatMoment) {
  interrupt_every(100);
  bench.run_until(us(100));  // 50 ticks left
  bench.clock.set_hz(16000000);
  EXPECT_EQ(wdt.expiry(), us(150)) << "the remaining 50 ticks at 1 us each";
  bench.run_until(us(150));
  EXPECT_EQ(bench.irq.count(kWdtLine), 1u);
}

TEST_F(WatchdogAlone, BridgeClockOffCutsTheRegistersButNotTheCount) {
  interrupt_every(100);
  bench.clocks.set(ModelBench::kClkconReset & ~(1u << kBridge));
  EXPECT_EQ(wdt.read(WTCNT, 4), 0u);
  wdt.write(WTCON, 0, 4);  // lost: the watchdog keeps running
  EXPECT_TRUE(bench.logged("watchdog: read of WTCNT gives 0: the BDMA clock (CLKCON bit 7)"));
  bench.run_until(us(200));
  EXPECT_EQ(bench.irq.count(kWdtLine), 1u);
  bench.clocks.set(ModelBench::kClkconReset);
  EXPECT_EQ(wdt.read(WTCNT, 4), 100u) << "reloaded from WTDAT";
}

// UART1 (no pin function to check) with its port model beside it, the one
// model it asks; 8N1 at 125000 bit/s (UBRDIV 3 at 8 MHz), FIFOs off.
constexpr uint32_t ULCON = 0x00, UCON = 0x04, UTRSTAT = 0x10, UTXH = 0x20, URXH = 0x24, UBRDIV = 0x28;
constexpr int kRx = 61, kTx = 62, kErr = 63;
constexpr int kUartClock = 9;

class UartAlone : public ::testing::Test {
 protected:
  UartAlone() {
    uart.set_host_baud(125000);
    uart.write(ULCON, 0x3, 4);
    uart.write(UBRDIV, 3, 4);
    uart.write(UCON, 0x5, 4);  // transmit and receive in interrupt/polling mode
  }
  ModelBench bench;
  sim::PinBus pins;
  sim::IoPorts ports{bench.context({1, 2, 3, 4, 5}, 10, kBridge), pins};
  sim::Uart uart{bench.context({kRx, kTx, kErr}, kUartClock, kBridge), "UART1", sim::Uart::uart1_wiring(), ports};
};

TEST_F(UartAlone, TransmitsAFrameAndRequestsItsTxLine) {
  uart.write(UTXH, 'A', 1);
  ASSERT_EQ(bench.irq.requests.size(), 1u) << "the holding register emptied into the shifter";
  EXPECT_EQ(bench.irq.requests[0].source, kTx);
  bench.run_until(us(79));
  EXPECT_EQ(uart.read(UTRSTAT, 4) & 4, 0u) << "the frame (10 bits of 8 us) is still on the line";
  bench.run_until(us(80));
  EXPECT_EQ(uart.read(UTRSTAT, 4) & 4, 4u);
  EXPECT_EQ(uart.transcript(), "A");
  ASSERT_EQ(uart.tx_log().size(), 1u);
  EXPECT_EQ(uart.tx_log()[0].end, us(80));
}

TEST_F(UartAlone, ReceivesAHostByteOnItsRxLine) {
  uart.push_input("Z");
  bench.run_until(us(100));
  EXPECT_EQ(bench.irq.count(kRx), 1u);
  EXPECT_EQ(bench.irq.count(kErr), 0u);
  EXPECT_EQ(uart.read(UTRSTAT, 4) & 1, 1u);
  EXPECT_EQ(uart.read(URXH, 1), uint32_t('Z'));
  EXPECT_EQ(uart.read(UTRSTAT, 4) & 1, 0u);
}

TEST_F(UartAlone, ItsClockGateStopsTheTransmitter) {
  bench.clocks.set(ModelBench::kClkconReset & ~(1u << kUartClock));
  uart.write(UTXH, 'A', 1);
  bench.run_until(us(200));
  EXPECT_EQ(uart.transcript(), "");
  EXPECT_TRUE(bench.irq.requests.empty());
  EXPECT_TRUE(bench.logged("CLKCON bit 9"));
}

}  // namespace
