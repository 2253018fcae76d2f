// System start-up on the simulated board: the state sys_init leaves, the
// handler slots, the banner byte for byte, getmem and the idle request.
#include <regex>

#include "sim_test.h"

namespace {

using simtest::BoardTest;
using simtest::ms;
using simtest::us;

constexpr uint32_t kIsrTable = 0x0c7fff00;

const char* const kExceptionDummies[] = {"UNDEF", "SWI", "PABORT", "DABORT"};  // slots 1..4
const char* const kInterruptDummies[] = {
    "ADC",    "RTC",    "UTXD1",  "UTXD0",  "SIO",   "IIC",   "URXD1", "URXD0", "TIMER5",
    "TIMER4", "TIMER3", "TIMER2", "TIMER1", "TIMER0", "UERR01", "WDT", "BDMA1", "BDMA0",
    "ZDMA1",  "ZDMA0",  "TICK",   "PB",     "ETHERNET", "TS", "KEYPAD", "USB"};

class SysInit : public BoardTest {
 protected:
  void SetUp() override {
    boot();
    reset_slot_ = board->read32(kIsrTable);
    call("sys_init");
  }
  uint32_t reset_slot_ = 0;
};

TEST_F(SysInit, RegistersAfterStartUp) {
  const struct {
    const char* name;
    uint32_t addr, value;
  } regs[] = {
      {"WTCON", 0x01d30000, 0},          {"PLLCON", 0x01d80000, 0x38021},   {"CLKCON", 0x01d80004, 0x7ff8},
      {"CLKSLOW", 0x01d80008, 8},        {"LOCKTIME", 0x01d8000c, 0xfff},   {"INTMSK", 0x01e0000c, 0x07ffffff},
      {"INTCON", 0x01e00000, 1},         {"INTMOD", 0x01e00008, 0},         {"SYSCFG", 0x01c00000, 0},
      {"SBUSCON", 0x01c40000, 0x8000001b}, {"I_PMST", 0x01e00014, 0x1f1b}, {"I_PSLV", 0x01e00010, 0x1b1b1b1b},
      {"EXTINT", 0x01d20050, 0x22000220}, {"PCONA", 0x01d20000, 0xfe},      {"PCONB", 0x01d20008, 0x14f},
      {"PCONC", 0x01d20010, 0x5ff555ff}, {"PUPC", 0x01d20018, 0x94fb},     {"PCOND", 0x01d2001c, 0xaaaa},
      {"PUPD", 0x01d20024, 0xff},        {"PCONE", 0x01d20028, 0x255a9},   {"PUPE", 0x01d20030, 0x1ff},
      {"PCONF", 0x01d20034, 0x251a},     {"PUPF", 0x01d2003c, 0x74},       {"PCONG", 0x01d20040, 0xf5ff},
      {"PUPG", 0x01d20048, 0x30},        {"SPUCR", 0x01d2004c, 7},         {"UBRDIV0", 0x01d00028, 33},
  };
  for (const auto& r : regs) EXPECT_EQ(board->read32(r.addr), r.value) << r.name;
  EXPECT_EQ(read32("mclk"), 64000000u);
  EXPECT_EQ(board->mclk(), 64000000u) << "the chip runs at what the PLL was set to";
  uint32_t cpsr = board->cpu().cpsr();
  EXPECT_EQ(cpsr & 0x1f, 0x13u) << "supervisor mode";
  EXPECT_EQ(cpsr & 0xc0, 0x40u) << "IRQ enabled, FIQ disabled";
  // Only the console's transmit request (masked, polled) may be pending.
  EXPECT_EQ(board->intc().pending() & ~(1u << 3), 0u);
  // Both LEDs dark: PB9 and PB10 outputs driving high.
  EXPECT_FALSE(board->peripherals().leds.lit(0));
  EXPECT_FALSE(board->peripherals().leds.lit(1));
}

TEST_F(SysInit, EverySlotHoldsItsOwnDummy) {
  EXPECT_EQ(board->read32(kIsrTable), reset_slot_) << "pISR_RESET untouched";
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(board->read32(kIsrTable + 4 * n), sym(std::string("isr_") + kExceptionDummies[n - 1] + "_dummy"))
        << kExceptionDummies[n - 1];
  EXPECT_EQ(board->read32(kIsrTable + 0x18), sym("isr_IRQ_dummy"));
  EXPECT_EQ(board->read32(kIsrTable + 0x1c), sym("isr_FIQ_dummy"));
  for (int bit = 0; bit < 26; ++bit)
    EXPECT_EQ(board->read32(kIsrTable + 0x20 + 4 * bit), sym(std::string("isr_") + kInterruptDummies[bit] + "_dummy"))
        << kInterruptDummies[bit];
}

std::string literal(const std::string& s) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(s, special, R"(\$&)");
}

TEST_F(SysInit, BannerByteForByte) {
  settle(ms(200));
  auto dec = [](uint32_t v) { return std::to_string(v); };
  auto hex = [](uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return std::string(b);
  };
  uint32_t total = sym("_total_size"), code = sym("_code_size"), data = sym("_data_size");
  const std::string stars(43, '*');
  std::string before = stars + "\n" + "\nQuelp Firmware 0.01\n";
  std::string after =
      "\n- Plataforma ......... Embest S3CEV40"
      "\n- CPU ................ S3C44B0X (ARM7TDMI)"
      "\n- Memoria ROM ........ 2 MB"
      "\n- Memoria RAM ........ 8 MB"
      "\n- Memoria Cache ...... desactivada"
      "\n- Reloj .............. 64 MHz\n"
      "\nMemoria total usada: " + dec(total / 1024) + "KB (" + dec(total) + " B, " + dec(total * 100 / 0x800000) + "%)" +
      "\n- Programa ........... " + dec(code / 1024) + "KB (" + dec(code) + " B)" +
      "\n    Dir. de inicio ... 0x" + hex(sym("_code_start")) +
      "\n    Dir. de fin ...... 0x" + hex(sym("_code_end") - 1) +
      "\n- Datos globales ..... " + dec(data / 1024) + "KB (" + dec(data) + " B)" +
      "\n    Dir. de inicio ... 0x" + hex(sym("_data_start")) +
      "\n    Dir. de fin ...... 0x" + hex(sym("_data_end") - 1) +
      "\n" + stars + "\n";
  // Line 3 credits the BSP with a year; lines 4 and 5 are fixed by the build.
  std::regex banner(literal(before) + R"([^\n]*(19|20)\d\d[^\n]*\n)" +
                    R"(\nCompilado: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d{4} \(\d\d:\d\d:\d\d\))" +
                    R"(\n- Compilador \.\.\.\.\.\.\.\.\. GCC \d+\.\d+[^\n]*)" + literal(after));
  EXPECT_TRUE(std::regex_match(console(), banner)) << console();
}

TEST_F(SysInit, PowerStatusTimerAfterStartUp) { EXPECT_EQ(call("power_status", {3}), 1u); }

TEST_F(SysInit, SleepIdlesTheCpuUntilAnInterruptRequest) {
  // IDLE (CLKCON bit 2) stops the CPU until a request reaches it; with IRQs
  // masked in the CPSR it goes on after the write, as on the chip.
  constexpr uint32_t kIntmsk = 0x01e0000c, kTimer0 = 13;
  board->cpu().set_cpsr(board->cpu().cpsr() | sim::kCpsrI);
  board->write32(kIntmsk, ~((1u << 26) | (1u << kTimer0)) & 0x07ffffff);
  auto& s = board->scheduler();
  sim::Scheduler::Slot wake = s.add_slot("test: wake", [&] { board->intc().request(kTimer0); });
  s.arm(wake, board->now() + ms(5));
  uint64_t executed = board->instructions();
  sim::Picos t0 = board->now();
  call("sleep");
  EXPECT_EQ(board->read32(0x01d80004), 0x7ffcu) << "only the IDLE bit set, and it stays set";
  EXPECT_GE(board->now() - t0, ms(5)) << "idle until the request";
  EXPECT_LT(board->now() - t0, ms(5) + us(5));
  EXPECT_LT(board->instructions() - executed, 40u) << "nothing executes while idle";
}

class GetMem : public BoardTest {};

TEST_F(GetMem, AlignedBlocksFromTheImageEnd) {
  boot();
  uint32_t image_end = sym("_image_end");
  uint32_t first = call("getmem", {10});
  EXPECT_EQ(first, (image_end + 3) & ~3u);
  EXPECT_EQ(call("getmem", {4}), first + 12) << "10 bytes rounded up to the next boundary";

  const uint32_t heap_base = sym("_ZZ6getmemE9heap_base");
  board->write32(heap_base, 0x0c112b61);
  EXPECT_EQ(call("getmem", {1}), 0x0c112b64u);
  EXPECT_EQ(board->read32(heap_base), 0x0c112b65u);
  EXPECT_EQ(call("getmem", {4}), 0x0c112b68u);
  board->write32(heap_base, 0x0c112b61);
  EXPECT_EQ(call("getmem", {0}), 0x0c112b64u);
  EXPECT_EQ(board->read32(heap_base), 0x0c112b64u);
  EXPECT_EQ(call("getmem", {0}), 0x0c112b64u) << "aligned base unchanged";
}

TEST_F(GetMem, RefusesBlocksReachingTheMedia) {
  boot();
  const uint32_t heap_base = sym("_ZZ6getmemE9heap_base");
  board->write32(heap_base, 0x0c3ffff1);
  EXPECT_EQ(call("getmem", {12}), 0x0c3ffff4u) << "ends exactly at the media";
  board->write32(heap_base, 0x0c3ffff1);
  EXPECT_EQ(call("getmem", {13}), 0u);
  EXPECT_EQ(board->read32(heap_base), 0x0c3ffff1u) << "heap unchanged";
  EXPECT_EQ(call("getmem", {0xfffffff0u}), 0u) << "no wrap-around";
  EXPECT_EQ(call("getmem", {4}), 0x0c3ffff4u);
}

}  // namespace

namespace {

using simtest::BoardTest;

// Port set-up order: per pass, ports A to G with data, control, pull-up,
// then SPUCR and EXTINT; the provisional pass, then the final one.
class PortInitOrder : public BoardTest {};

TEST_F(PortInitOrder, TwoPassesInRegisterOrder) {
  boot();
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  board->peripherals().gpio.on_register_write([&](uint32_t off, uint32_t v) { writes.push_back({off, v}); });
  call("port_init");
  const uint32_t order[] = {0x04, 0x00, 0x0c, 0x08, 0x14, 0x10, 0x18, 0x20, 0x1c, 0x24, 0x2c,
                            0x28, 0x30, 0x38, 0x34, 0x3c, 0x44, 0x40, 0x48, 0x4c, 0x50};
  const uint32_t first[] = {0xffffffff, 0xfe, 0xffffffff, 0x14f, 0xffffffff, 0x55555555, 0xffffffff,
                            0xffffffff, 0x5555, 0xffffffff, 0xffffffff, 0x15555, 0xffffffff, 0xffffffff,
                            0x2555, 0xffffffff, 0xffffffff, 0x5555, 0xffffffff, 7, 0x22222222};
  const uint32_t final_[] = {0xffffffff, 0xfe, 0xffffffff, 0x14f, 0xffffffff, 0x5ff555ff, 0x94fb,
                             0xffffffff, 0xaaaa, 0xff, 0xffffffff, 0x255a9, 0x1fb, 0xffffffff,
                             0x251a, 0x74, 0xffffffff, 0xf5ff, 0x30, 7, 0x22000220};
  ASSERT_EQ(writes.size(), 42u);
  for (size_t i = 0; i < 42; ++i) {
    EXPECT_EQ(writes[i].first, order[i % 21]) << "write " << i;
    EXPECT_EQ(writes[i].second, (i < 21 ? first : final_)[i % 21]) << "write " << i;
  }
}

}  // namespace
