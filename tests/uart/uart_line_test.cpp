// UART0 and the host at the ends of one pair of wires: bit rates that match
// within the frame's tolerance or garble the bytes, line formats that give
// parity and framing errors, the receive time-out, the port E pins, and the
// register file as the chip documents it.
#include <string>

#include "chip/uart.h"
#include "sim_test.h"

namespace {

using simtest::BoardTest;
using simtest::Picos;
using simtest::ms;
using simtest::us;

constexpr uint32_t kU = 0x01d00000;
constexpr uint32_t ULCON = kU + 0x00, UCON = kU + 0x04, UFCON = kU + 0x08, UMCON = kU + 0x0c,
                   UTRSTAT = kU + 0x10, UERSTAT = kU + 0x14, UFSTAT = kU + 0x18, UMSTAT = kU + 0x1c,
                   UTXH = kU + 0x20, URXH = kU + 0x24, UBRDIV = kU + 0x28;
constexpr uint32_t PCONE = 0x01d20028;
constexpr int kIntRx = 7, kIntErr = 14;

class UartLine : public BoardTest {
 protected:
  // 64 MHz, FIFOs on, 8N1, transmit and receive polled, pins on port E.
  void open(uint32_t ubrdiv, uint32_t host_baud, uint32_t ulcon = 3, uint32_t ucon = 5) {
    boot();
    board->set_mclk(64'000'000);
    board->write32(PCONE, 0x28);
    uart().set_host_baud(host_baud);
    board->write32(UFCON, 1);
    board->write32(ULCON, ulcon);
    board->write32(UBRDIV, ubrdiv);
    board->write32(UCON, ucon);
  }
  sim::Uart& uart() { return board->peripherals().uart0; }
  std::string send(const std::string& text) {
    // Sixteen at a time: the FIFO's depth.
    for (size_t i = 0; i < text.size(); ++i) {
      while (board->read32(UFSTAT) & 0x200) settle(us(10));
      board->write32(UTXH, uint8_t(text[i]));
    }
    settle(ms(30));
    return uart().transcript();
  }
  std::string receive(const std::string& text, uint32_t* errors = nullptr) {
    uart().push_input(text);
    settle(ms(30));
    if (errors) *errors = board->read32(UERSTAT);
    std::string got;
    while (board->read32(UFSTAT) & 0x10f) got += char(board->read32(URXH));
    return got;
  }
  bool logged(const std::string& what) {
    for (auto& l : log_lines)
      if (l.find(what) != std::string::npos) return true;
    return false;
  }
};

TEST_F(UartLine, BitRatesWithinTheFrameToleranceCarryBytesIntactOthersGarbleThem) {
  // Sixteen bytes: the receive FIFO holds them all.
  const std::string text = "Hi, S3CEV40" + std::string("\x55\xaa\x00\xff!", 5);
  const struct {
    uint32_t ubrdiv, host;
    bool intact;
    const char* name;
  } cases[] = {
      {33, 115200, true, "the firmware's 117647 bit/s, +2.1 %"},
      {34, 115200, true, "114286 bit/s, -0.8 %"},
      {36, 115200, false, "108108 bit/s, -6.2 %"},
      {31, 115200, false, "125000 bit/s, +8.5 %"},
      {3, 115200, false, "UBRDIV0 3: 1 Mbit/s"},
      {33, 9600, false, "a 9600 bit/s terminal"},
      {416, 9600, true, "9600 bit/s both sides"},
  };
  for (const auto& c : cases) {
    open(c.ubrdiv, c.host);
    std::string got = send(text);
    if (c.intact)
      EXPECT_EQ(got, text) << c.name;
    else
      EXPECT_NE(got, text) << c.name;
    // The same wires the other way: what the UART receives from the host.
    uint32_t errors = 0;
    std::string in = receive(text, &errors);
    if (c.intact) {
      EXPECT_EQ(in, text) << c.name;
      EXPECT_EQ(errors, 0u) << c.name;
    } else {
      EXPECT_NE(in, text) << c.name;
    }
  }
}

TEST_F(UartLine, OneMegabitDivisorGarblesTheFirmwaresCharacter) {
  boot();
  call("sys_init", {}, simtest::seconds(5));
  settle(ms(20));
  uart().clear_transcript();
  board->write32(UBRDIV, 3);  // about 1 Mbit/s against the terminal's 115200
  call("uart0_putchar", {'A'});
  settle(ms(1));
  EXPECT_NE(uart().transcript(), "A");
  board->write32(UBRDIV, 33);
  uart().clear_transcript();
  call("uart0_putchar", {'A'});
  settle(ms(1));
  EXPECT_EQ(uart().transcript(), "A");
}

TEST_F(UartLine, ReceiveErrorsSetUerstatAndRaiseTheErrorInterrupt) {
  const struct {
    const char* name;
    uint32_t ulcon, ubrdiv;
    std::string input;
    uint32_t uerstat;  // the bits that must be set
  } cases[] = {
      // 8E1 against the host's 8N1: the host's stop bit is taken as parity;
      // 'c' has four ones, so even parity wants 0 there.
      {"parity", 0x2b, 33, "c", 0x2},
      {"no parity error with three ones", 0x2b, 33, "a", 0x0},
      // A receiver 25 % slow samples its stop bit inside the next frame.
      {"frame", 0x03, 42, "\xf0\xf0\xf0", 0x4},
      {"overrun", 0x03, 33, std::string(17, 'o'), 0x1},
      // The host holds its line low for a whole character: 0x00 at 1/3 the rate.
      {"break", 0x03, 11, std::string(1, '\0'), 0xc},
  };
  for (const auto& c : cases) {
    open(c.ubrdiv, 115200, c.ulcon, 5 | 1u << 6);
    uint32_t errors = 0;
    receive(c.input, &errors);
    EXPECT_EQ(errors & c.uerstat, c.uerstat) << c.name << " UERSTAT " << std::hex << errors;
    if (c.uerstat == 0) EXPECT_EQ(errors, 0u) << c.name;
    EXPECT_EQ(board->intc().requests(kIntErr) > 0, c.uerstat != 0) << c.name;
    EXPECT_EQ(board->read32(UERSTAT), 0u) << c.name << ": cleared by the read";
  }
}

TEST_F(UartLine, ReceiveTimeOutRaisesRxAfterThreeQuietFrames) {
  const struct {
    uint32_t ucon;
    size_t bytes;
    uint64_t requests;
    const char* name;
  } cases[] = {
      {0x05, 2, 0, "below the trigger, no time-out"},
      {0x85, 2, 1, "below the trigger: the time-out"},
      {0x85, 4, 2, "at the trigger (4), then the time-out for what is left"},
  };
  for (const auto& c : cases) {
    open(33, 115200, 3, c.ucon);
    uart().push_input(std::string(c.bytes, 't'));
    Picos frame = uart().frame_time();
    // The last byte is in at c.bytes frames; nothing until three more.
    settle(frame * (c.bytes + 3) - us(15));
    uint64_t before = board->intc().requests(kIntRx);
    settle(us(30));
    EXPECT_EQ(board->intc().requests(kIntRx), c.requests) << c.name;
    if (c.ucon & 0x80) EXPECT_EQ(board->intc().requests(kIntRx) - before, 1u) << c.name << ": at three frames";
  }
}

TEST_F(UartLine, PortEPinsCarryTheLineOnlyAtTheirUartFunctions) {
  const struct {
    uint32_t pcone;
    bool tx, rx;
    const char* log;
  } cases[] = {
      {0x28, true, true, nullptr},
      {0x20, false, true, "PCONE pin 1"},  // pin 1 an input
      {0x2c, false, true, "PCONE pin 1"},  // pin 1 at its reserved function 11
      {0x08, true, false, "PCONE pin 2"},  // pin 2 an input
  };
  for (const auto& c : cases) {
    open(33, 115200);
    board->write32(PCONE, c.pcone);
    EXPECT_EQ(send("tx"), c.tx ? "tx" : "") << std::hex << c.pcone;
    EXPECT_EQ(receive("rx"), c.rx ? "rx" : "") << std::hex << c.pcone;
    if (c.log) EXPECT_TRUE(logged(c.log)) << std::hex << c.pcone;
  }
}

TEST_F(UartLine, RegisterFileAsDocumented) {
  boot();
  struct Reg {
    const char* name;
    uint32_t addr, reset, written, reads;  // reads: after writing `written`
  };
  // After reset, with FIFOs off and nothing moving; UERSTAT, UFSTAT,
  // UTRSTAT, UMSTAT and URXH are read-only.
  const Reg regs[] = {
      {"ULCON", ULCON, 0x00, 0xffffffff, 0x7f},
      {"UCON", UCON, 0x00, 0xfffffff0, 0x3f0},        // modes 00: nothing moves
      {"UFCON", UFCON, 0x00, 0xfffffff6, 0xf0},       // FIFO resets read 0, FIFO off
      {"UMCON", UMCON, 0x00, 0xffffffff, 0x11},
      {"UTRSTAT", UTRSTAT, 0x06, 0xffffffff, 0x06},
      {"UERSTAT", UERSTAT, 0x00, 0xffffffff, 0x00},
      {"UFSTAT", UFSTAT, 0x00, 0xffffffff, 0x00},
      {"UMSTAT", UMSTAT, 0x01, 0xffffffff, 0x01},
      {"UBRDIV", UBRDIV, 0x00, 0xffffffff, 0xffff},
  };
  for (const auto& r : regs) EXPECT_EQ(board->read32(r.addr), r.reset) << r.name << " reset";
  for (const auto& r : regs) {
    board->write32(r.addr, r.written);
    EXPECT_EQ(board->read32(r.addr), r.reads) << r.name;
  }
  // Side effects: a FIFO reset empties the FIFO and reads 0; UERSTAT clears
  // when read; URXH pops.
  open(33, 115200);
  board->write32(UCON, 0);  // nothing shifts
  board->write32(UTXH, 'a');
  board->write32(UTXH, 'b');
  EXPECT_EQ((board->read32(UFSTAT) >> 4) & 0xf, 2u);
  board->write32(UFCON, 1 | 4);
  EXPECT_EQ(board->read32(UFSTAT), 0u);
  EXPECT_EQ(board->read32(UFCON), 1u);
  open(33, 115200);
  uart().push_input(std::string(17, 'x'));
  settle(ms(3));
  EXPECT_EQ(board->read32(UERSTAT) & 1, 1u);
  EXPECT_EQ(board->read32(UERSTAT), 0u);
  EXPECT_EQ(board->read32(URXH) & 0xff, uint32_t('x'));
  EXPECT_EQ(board->read32(UFSTAT) & 0x10f, 15u);
  // Stored but not acted on: named once in the log.
  board->write32(UMCON, 0x10);
  board->write32(ULCON, 0x43);
  EXPECT_TRUE(logged("UMCON = 0x10"));
  EXPECT_TRUE(logged("ULCON = 0x43"));
}

}  // namespace
