// The S3CEV40 board in one table: every model, in the order the machine
// builds it, with its register window, its interrupt lines and its clock
// gate. Peripherals (peripherals.h) builds each model from its row; nothing
// else names a model's address, interrupt source or CLKCON bit.
//
// The order is part of the behaviour: events due at the same time fire in
// the order their models registered them, and clock and pin listeners run
// in the order they subscribed.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "board/keypad.h"
#include "board/segs.h"
#include "chip/adc.h"
#include "chip/bdma.h"
#include "chip/clock_power.h"
#include "chip/gpio.h"
#include "chip/iis.h"
#include "chip/intc.h"
#include "chip/lcd_controller.h"
#include "chip/memctl.h"
#include "chip/pwm_timer.h"
#include "chip/sbuscon.h"
#include "chip/syscfg.h"
#include "chip/uart.h"
#include "chip/watchdog.h"
#include "core/clock_gate.h"

namespace sim {

enum class Model : uint8_t {
  Intc, Memctl, Syscfg, Sbuscon, ClockPower, Gpio, Uart0, Uart1, Watchdog, Timers, Leds, Segs,
  Iis, Bdma, Codec, Adc, Keypad, TouchPanel, Lcd,
};

// Interrupt sources of one model, in the order its constructor documents.
struct IrqSources {
  uint8_t count = 0;
  std::array<int8_t, 6> source{};
};
template <class... S>
constexpr IrqSources irqs(S... s) {
  return {static_cast<uint8_t>(sizeof...(s)), {static_cast<int8_t>(s)...}};
}

struct BoardRow {
  Model model;
  const char* name;
  uint32_t base, size;  // register window; size 0: none
  IrqSources irq;
  int clock_bit;  // CLKCON bit of its clock; ClockGate::kNone: none
  int bus_bit;    // CLKCON bit of the bridge it sits behind; kNone: none
};

namespace board_table {
using namespace irq_source;
constexpr int kNone = ClockGate::kNone;
constexpr int kBridge = 7;  // the BDMA clock: the peripheral bus's bridge

constexpr BoardRow kRows[] = {
    {Model::Intc, "interrupt controller", InterruptController::kBase, 0x1000, irqs(), kNone, kNone},
    {Model::Memctl, "memory controller", MemoryController::kBase, 0x1000, irqs(), kNone, kNone},
    {Model::Syscfg, "system configuration", SystemConfig::kBase, 0x1000, irqs(), kNone, kNone},
    {Model::Sbuscon, "system bus arbiter", BusArbiter::kBase, 0x1000, irqs(), kNone, kNone},
    {Model::ClockPower, "clock and power", ClockPower::kBase, 0x1000, irqs(), kNone, kNone},
    {Model::Gpio, "I/O ports", IoPorts::kBase, 0x1000, irqs(kEint0, kEint1, kEint2, kEint3, kEint4567), 10, kBridge},
    {Model::Uart0, "UART0", Uart::kUart0Base, 0x1000, irqs(kUrxd0, kUtxd0, kUerr01), 8, kBridge},
    {Model::Uart1, "UART1", Uart::kUart1Base, 0x1000, irqs(kUrxd1, kUtxd1, kUerr01), 9, kBridge},
    {Model::Watchdog, "watchdog", Watchdog::kBase, 0x1000, irqs(kWdt), kNone, kBridge},
    {Model::Timers, "PWM timers", PwmTimers::kBase, 0x1000,
     irqs(kTimer0, kTimer1, kTimer2, kTimer3, kTimer4, kTimer5), 3, kBridge},
    {Model::Leds, "LEDs", 0, 0, irqs(), kNone, kNone},
    {Model::Segs, "SEGS latch", SegmentDisplay::kBase, 0x1000, irqs(), kNone, kNone},
    {Model::Iis, "IIS", Iis::kBase, 0x1000, irqs(), 14, kBridge},
    {Model::Bdma, "BDMA", Bdma::kBase, 0x1000, irqs(kBdma0), kBridge, kNone},
    {Model::Codec, "UDA1341TS", 0, 0, irqs(), kNone, kNone},
    {Model::Adc, "ADC", Adc::kBase, 0x1000, irqs(kAdc), 12, kBridge},
    {Model::Keypad, "keypad", Keypad::kBase, Keypad::kSize, irqs(), kNone, kNone},
    {Model::TouchPanel, "touch panel", 0, 0, irqs(), kNone, kNone},
    {Model::Lcd, "LCD controller", LcdController::kBase, 0x1000, irqs(), 6, kNone},
};

constexpr bool rows_in_model_order() {
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (static_cast<size_t>(kRows[i].model) != i) return false;
  return true;
}
static_assert(rows_in_model_order(), "one row per model, in the order of enum Model");
}  // namespace board_table

constexpr const BoardRow& board_row(Model m) { return board_table::kRows[static_cast<int>(m)]; }

}  // namespace sim
