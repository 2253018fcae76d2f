// UART model on its own registers: frame timing, FIFO status, overrun.
#include "chip/uart.h"
#include "sim_test.h"

namespace {

using simtest::BoardTest;
using simtest::us;

constexpr uint32_t kU = 0x01d00000;
constexpr uint32_t ULCON = kU + 0x00, UCON = kU + 0x04, UFCON = kU + 0x08, UTRSTAT = kU + 0x10,
                   UERSTAT = kU + 0x14, UFSTAT = kU + 0x18, UTXH = kU + 0x20, URXH = kU + 0x24,
                   UBRDIV = kU + 0x28;
constexpr uint32_t CLKCON = 0x01d80004;

class UartModel : public BoardTest {
 protected:
  void SetUp() override {
    boot();
    board->write32(0x01d20028, 0x28);  // PCONE: pins 1 and 2 to TxD0 and RxD0
    uart().set_host_baud(125000);       // the host at the UART's rate
    board->write32(UFCON, 1);
    board->write32(ULCON, 3);
    board->write32(UBRDIV, 3);  // 8 MHz / 64: 125000 bit/s, 8 us per bit
    board->write32(UCON, 5);
  }
  sim::Uart& uart() { return board->peripherals().uart0; }
};

TEST_F(UartModel, FrameLengthFollowsLineControl) {
  const struct {
    uint32_t ulcon;
    int bits;
  } cases[] = {{0x03, 10}, {0x00, 7}, {0x07, 11}, {0x2b, 11}, {0x2f, 12}, {0x0b, 10}};
  for (const auto& c : cases) {
    board->write32(ULCON, c.ulcon);
    size_t n = uart().tx_log().size();
    board->write32(UTXH, 'x');
    settle(us(200));
    ASSERT_EQ(uart().tx_log().size(), n + 1);
    const auto& r = uart().tx_log().back();
    EXPECT_EQ(r.end - r.start, us(8) * c.bits) << "ULCON 0x" << std::hex << c.ulcon;
  }
}

TEST_F(UartModel, FifoStatusAndTransmitterEmpty) {
  for (int i = 0; i < 17; ++i) board->write32(UTXH, 'a' + i);
  // The first byte went to the shifter at once; 16 wait: full, count 0.
  EXPECT_EQ(board->read32(UFSTAT) & 0x2f0, 0x200u);
  EXPECT_EQ(board->read32(UTRSTAT) & 6, 0u);
  settle(us(80));
  EXPECT_EQ(board->read32(UFSTAT) & 0x2f0, 0xf0u) << "15 left";
  settle(us(80) * 16);
  EXPECT_EQ(board->read32(UTRSTAT) & 6, 6u);
  EXPECT_EQ(uart().transcript(), "abcdefghijklmnopq");
  board->write32(UTXH, '!');  // 18th byte after the drain
  settle(us(80));
  EXPECT_EQ(uart().transcript().back(), '!');
}

TEST_F(UartModel, TransmitterStopsWithItsClockAndRegistersNeedTheBridge) {
  // A byte in the FIFO stays there while the UART clock is off.
  board->write32(UTXH, 'y');
  board->write32(UTXH, 'z');
  board->write32(CLKCON, 0x7ff8 & ~(1u << 8));
  settle(us(500));
  EXPECT_EQ(uart().transcript(), "y") << "the frame on the line finishes";
  // With the clock off, a write is lost.
  board->write32(UTXH, '!');
  board->write32(CLKCON, 0x7ff8);
  settle(us(200));
  EXPECT_EQ(uart().transcript(), "yz");
  // Without the bridge clock (CLKCON bit 7), reads give 0 and writes are lost.
  board->write32(CLKCON, 0x7ff8 & ~(1u << 7));
  EXPECT_EQ(board->read32(ULCON), 0u);
  board->write32(UTXH, '?');
  board->write32(CLKCON, 0x7ff8);
  EXPECT_EQ(board->read32(ULCON), 3u);
  settle(us(200));
  EXPECT_EQ(uart().transcript(), "yz");
  bool named = false;
  for (auto& l : log_lines) named = named || l.find("CLKCON bit 7") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST_F(UartModel, ReceiveAtTheBitRateThenOverrun) {
  uart().push_input(std::string(18, 'r'));
  settle(us(75));
  EXPECT_EQ(board->read32(UFSTAT) & 0x10f, 0u) << "first byte still on the line";
  settle(us(2));  // the receiver takes it at the middle of its stop bit (76 us)
  EXPECT_EQ(board->read32(UFSTAT) & 0x10f, 1u);
  EXPECT_EQ(board->read32(UTRSTAT) & 1, 1u);
  settle(us(80) * 17);
  EXPECT_EQ(board->read32(UFSTAT) & 0x10f, 0x100u);
  EXPECT_EQ(uart().overruns(), 2u);
  EXPECT_EQ(board->read32(UERSTAT) & 1, 1u);
  EXPECT_EQ(board->read32(UERSTAT) & 1, 0u) << "cleared by the read";
  EXPECT_EQ(board->read32(URXH) & 0xff, uint32_t('r'));
  EXPECT_EQ(board->read32(UFSTAT) & 0x10f, 15u);
}

TEST_F(UartModel, HostBytesWaitForTheReceiver) {
  board->write32(UCON, 4);  // receiver off
  uart().push_input("hi");
  settle(us(500));
  EXPECT_EQ(uart().rx_count(), 0u);
  board->write32(UCON, 5);
  settle(us(160));
  EXPECT_EQ(uart().rx_count(), 2u);
}

TEST_F(UartModel, LoopBackFeedsTheReceiver) {
  board->write32(UCON, 5 | 1u << 5);
  board->write32(UTXH, 'L');
  settle(us(80));
  EXPECT_EQ(uart().transcript(), "");
  EXPECT_EQ(board->read32(URXH) & 0xff, uint32_t('L'));
}

}  // namespace
