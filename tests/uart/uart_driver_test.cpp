// UART0 console driver on the simulated UART: set-up, number formats, the
// real bit rate, and line input with every kind of line end.
#include <cmath>
#include <cstring>

#include "chip/uart.h"
#include "sim_test.h"

namespace {

using simtest::BoardTest;
using simtest::ms;

constexpr uint32_t ULCON0 = 0x01d00000, UCON0 = 0x01d00004, UFCON0 = 0x01d00008, UMCON0 = 0x01d0000c;
constexpr uint32_t UFSTAT0 = 0x01d00018, UBRDIV0 = 0x01d00028;
constexpr uint32_t PCONE = 0x01d20028, PUPE = 0x01d20030, CLKCON = 0x01d80004;
constexpr uint32_t kScratch = 0x0c300000;  // free SDRAM between the image and the media

class UartDriver : public BoardTest {
 protected:
  // UART0 open at the loader's 8 MHz (UBRDIV0 3: 125000 bit/s), the host
  // terminal set to that rate.
  void open() {
    boot();
    board->peripherals().uart0.set_host_baud(125000);
    call("uart0_init");
  }
  std::string sent_by(const std::string& fn, uint32_t arg) {
    size_t before = console().size();
    call(fn, {arg});
    settle(ms(5));
    return console().substr(before);
  }
};

TEST_F(UartDriver, InitProgramsTheLineAndKeepsOtherPins) {
  boot();
  board->write32(PCONE, 0x255a9 & ~0x3cu);  // port E as port_init leaves it, pins 1 and 2 cleared
  board->write32(PUPE, 0x1f9);
  board->write32(CLKCON, 0);  // after the ports: with their clock off they take no writes
  call("uart0_init");
  EXPECT_EQ(board->read32(PCONE), 0x255a9u);
  EXPECT_EQ(board->read32(PUPE), 0x1ffu);
  EXPECT_EQ(board->read32(CLKCON), 0x580u) << "UART0 with BDMA and GPIO";
  EXPECT_EQ(board->read32(UFCON0), 1u);
  EXPECT_EQ(board->read32(UMCON0), 0u);
  EXPECT_EQ(board->read32(ULCON0), 3u);
  EXPECT_EQ(board->read32(UCON0), 5u);
}

TEST_F(UartDriver, DivisorTruncates) {
  const struct {
    uint32_t mclk, ubrdiv;
  } cases[] = {{64000000, 33}, {8000000, 3}, {32000000, 16}, {1843200, 0}};
  boot();
  for (const auto& c : cases) {
    write32("mclk", c.mclk);
    call("uart0_init");
    EXPECT_EQ(board->read32(UBRDIV0), c.ubrdiv) << "mclk " << c.mclk;
  }
}

struct FormatCase {
  const char* fn;
  uint32_t arg;
  const char* text;
};

TEST_F(UartDriver, NumberFormats) {
  const FormatCase cases[] = {
      {"uart0_putint", 0, "0"},
      {"uart0_putint", uint32_t(-7), "-7"},
      {"uart0_putint", 0x80000000u, "-2147483648"},
      {"uart0_putint", 0x7fffffffu, "2147483647"},
      {"uart0_putint", 39384, "39384"},
      {"uart0_putint", uint32_t(-10), "-10"},
      {"uart0_puthex", 0, "0"},
      {"uart0_puthex", 0x0c107d5b, "c107d5b"},
      {"uart0_puthex", 0xffffffffu, "ffffffff"},
      {"uart0_puthex", 0x0c100000, "c100000"},
      {"uart0_puthex", 0xabcdef, "abcdef"},
  };
  open();
  for (const auto& c : cases) EXPECT_EQ(sent_by(c.fn, c.arg), c.text) << c.fn << " " << c.arg;
}

TEST_F(UartDriver, PutsSendsBytesUntranslated) {
  open();
  const char text[] = "a\nb\r\n\x7f\xff";
  std::memcpy(board->host_ptr(kScratch, sizeof text), text, sizeof text);
  EXPECT_EQ(sent_by("uart0_puts", kScratch), std::string("a\nb\r\n\x7f\xff"));
}

// The bit rate the line really runs at after sys_init, measured on the
// frames the model put on the line while the firmware kept its FIFO fed.
TEST_F(UartDriver, MeasuredBitRateAt64MHz) {
  boot();
  call("sys_init");
  ASSERT_EQ(board->mclk(), 64000000u);
  EXPECT_EQ(board->read32(UBRDIV0), 33u);
  settle(ms(200));  // the banner is out
  auto& uart = board->peripherals().uart0;
  size_t first = uart.tx_log().size();
  std::string text(64, 'U');
  std::memcpy(board->host_ptr(kScratch, 65), text.c_str(), 65);
  call("uart0_puts", {kScratch});
  settle(ms(20));
  const auto& log = uart.tx_log();
  ASSERT_EQ(log.size(), first + 64);
  double seconds_on_line = double(log.back().end - log[first].start) / 1e12;
  double bit_rate = 64 * 10 / seconds_on_line;  // 8N1: 10 bits per frame
  RecordProperty("measured_bit_rate", std::to_string(bit_rate));
  std::printf("measured UART0 bit rate at 64 MHz, UBRDIV0 33: %.1f bit/s\n", bit_rate);
  EXPECT_NEAR(bit_rate, 117647.06, 1.0);
  for (size_t i = first + 1; i < log.size(); ++i) EXPECT_EQ(log[i].start, log[i - 1].end) << "back to back";
}

struct LineCase {
  const char* name;
  const char* fn;
  std::string input;
  uint32_t want;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class UartLines : public UartDriver, public ::testing::WithParamInterface<LineCase> {};

TEST_P(UartLines, ReadsOneNumberPerLine) {
  const LineCase& c = GetParam();
  open();
  type(c.input);
  EXPECT_EQ(call(c.fn, {}, ms(100)), c.want);
}

const LineCase kLineCases[] = {
    {"int_lf", "uart0_getint", "-12\n", uint32_t(-12)},
    {"int_crlf", "uart0_getint", "-12\r\n", uint32_t(-12)},
    {"int_cr", "uart0_getint", "-12\r", uint32_t(-12)},
    {"int_empty", "uart0_getint", "\n", 0},
    {"int_empty_crlf", "uart0_getint", "\r\n", 0},
    {"int_positive", "uart0_getint", "2147483647\n", 0x7fffffff},
    {"int_most_negative", "uart0_getint", "-2147483648\n", 0x80000000u},
    {"int_non_digit", "uart0_getint", "1a\n", 10 + ('a' - '0')},
    {"hex_a0", "uart0_gethex", "a0\n", 160},
    {"hex_G", "uart0_gethex", "G\n", 23},
    {"hex_FF_crlf", "uart0_gethex", "FF\r\n", 255},
    {"hex_1f", "uart0_gethex", "1f\r", 31},
    {"hex_0x10", "uart0_gethex", "0x10\n", 18448},
    {"hex_empty", "uart0_gethex", "\n", 0},
    {"hex_wraps", "uart0_gethex", "123456789\n", 0x23456789},
};

INSTANTIATE_TEST_SUITE_P(Cases, UartLines, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartDriver, LineEndsSplitConsecutiveLines) {
  open();
  // "\r\n" is one end; "\r\r" and "\n\n" are two (an empty line between).
  type("12\r\n34\n\n5\r\r6\r\n\n7\n");
  const uint32_t want[] = {12, 34, 0, 5, 0, 6, 0, 7};
  for (uint32_t w : want) EXPECT_EQ(call("uart0_getint", {}, ms(100)), w);
}

TEST_F(UartDriver, OverlongLineIsCutAtTheBufferAndDiscardedToItsEnd) {
  open();
  constexpr uint32_t kSize = 8;
  auto* mem = board->host_ptr(kScratch, 64);
  std::memset(mem, 0xee, 64);
  type("abcdefghijklmnop\r\nxyz\n");
  call("uart0_gets", {kScratch, kSize}, ms(100));
  EXPECT_EQ(read_string(kScratch), "abcdefg");
  for (uint32_t i = kSize; i < 64; ++i) ASSERT_EQ(mem[i], 0xee) << "written past the buffer at " << i;
  call("uart0_gets", {kScratch, kSize}, ms(100));
  EXPECT_EQ(read_string(kScratch), "xyz");
}

TEST_F(UartDriver, TinyBuffersStoreOnlyWhatFits) {
  open();
  auto* mem = board->host_ptr(kScratch, 4);
  std::memset(mem, 0xee, 4);
  type("abc\nde\n");
  call("uart0_gets", {kScratch, 1}, ms(100));
  EXPECT_EQ(mem[0], 0);
  EXPECT_EQ(mem[1], 0xee);
  mem[0] = 0xee;
  call("uart0_gets", {kScratch, 0}, ms(100));
  EXPECT_EQ(mem[0], 0xee) << "size 0 stores nothing";
  EXPECT_EQ(board->peripherals().uart0.input_pending() + board->peripherals().uart0.rx_count(), 0u);
}

TEST_F(UartDriver, GetintSurvivesALineLongerThanItsBuffer) {
  open();
  std::string digits(400, '1');
  type(digits + "\n7\n");
  uint32_t acc = 0;
  for (int i = 0; i < 255; ++i) acc = acc * 10 + 1;  // the first 255 characters count
  uint32_t sp = board->cpu().reg(13);
  EXPECT_EQ(call("uart0_getint", {}, ms(200)), acc);
  EXPECT_EQ(board->cpu().reg(13), sp);
  EXPECT_EQ(call("uart0_getint", {}, ms(100)), 7u);
}

TEST_F(UartDriver, AFullReceiveFifoCountsAsWaiting) {
  open();
  type("0123456789abcde\n");  // 16 bytes: the FIFO fills up before anything reads
  settle(ms(5));
  ASSERT_EQ(board->peripherals().uart0.rx_count(), 16u);
  EXPECT_EQ(board->read32(UFSTAT0) & 0x10f, 0x100u) << "count field 0, full bit set";
  call("uart0_gets", {kScratch, 64}, ms(100));
  EXPECT_EQ(read_string(kScratch), "0123456789abcde");
}

}  // namespace
