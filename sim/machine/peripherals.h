// The peripheral and board-device models of the simulated board, every one
// always present: built and wired here, each from its row of the board
// table (board_table.h). Tests and front ends reach a model by name:
// board.peripherals().<model>.
#pragma once
#include <cstdint>
#include <functional>

#include "board/keypad.h"
#include "board/leds.h"
#include "board/segs.h"
#include "board/touch_panel.h"
#include "board/uda1341ts.h"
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
#include "core/model_context.h"
#include "core/pins.h"
#include "machine/board_table.h"

namespace sim {

// What the models reach of the machine around them.
struct MachinePorts {
  Scheduler& scheduler;
  MasterClock& clock;
  SystemBus& bus;
  PinBus& pins;
  LogSink log;
  FaultSink fault;
  std::function<void(bool irq, bool fiq)> cpu_lines;  // the interrupt controller's outputs
  std::function<void(uint32_t hz)> set_mclk;
  std::function<void()> halt_cpu;
  std::function<void()> memory_map_changed;  // bank timings changed
  std::function<void(uint32_t addr, uint32_t size, MmioDevice* dev)> attach;
};

struct Peripherals {
  // Builds every model in board-table order and attaches its window.
  explicit Peripherals(const MachinePorts& m);
  Peripherals(const Peripherals&) = delete;
  Peripherals& operator=(const Peripherals&) = delete;

  // The model of a table row; nullptr for a row without registers.
  MmioDevice* device(Model m);

  ClockEnables clock_enables;  // CLKCON's block clock enables
  InterruptController intc;
  MemoryController memctl;
  SystemConfig syscfg;      // SYSCFG, NCACHBE0/1: cache off, 8 KB SRAM
  BusArbiter sbuscon;       // SBUSCON: bus-master priorities
  ClockPower clock_power;   // PLLCON, CLKCON, CLKSLOW, LOCKTIME
  IoPorts gpio;             // ports A..G, EXTINT, EINT0..7
  Uart uart0;               // console: host sink/source, transcript()
  Uart uart1;
  Watchdog watchdog;        // WTCON, WTDAT, WTCNT; running from reset
  PwmTimers timers;         // TCFG0/1, TCON, TCNTBn/TCMPBn/TCNTOn, timers 0..5
  Leds leds;                // PB9 left, PB10 right, active low
  SegmentDisplay segs;      // SEGS latch at 0x02140000
  Iis iis;                  // IISCON..IISFIF; frame sinks: add_frame_sink(), captured()
  Bdma bdma;                // BDMA0, serving the IIS requests
  Uda1341ts codec;          // L3 on PA9/PB4/PB5; DAC output: add_output_listener()
  Adc adc;                  // ADCCON, ADCPSR, ADCDAT
  Keypad keypad;            // 4x4 matrix in bank 3, any-key line PG1
  TouchPanel touch_panel;   // switches PE4..PE7, pen-down PG2, AIN0/AIN1
  LcdController lcd;        // LCDCON1..DITHMODE; panel: snapshot(), showing(), frames()
};

}  // namespace sim
