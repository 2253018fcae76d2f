#include "machine/peripherals.h"

namespace sim {

namespace {

// The context of a model: its row's interrupt lines and clock gate.
ModelContext context(const MachinePorts& m, InterruptInputs& intc, ClockEnables& clocks, Model model) {
  const BoardRow& row = board_row(model);
  ModelContext ctx{m.scheduler, m.clock, m.log, {}, ClockGate(clocks, row.clock_bit, row.bus_bit)};
  for (int i = 0; i < row.irq.count; ++i) ctx.irq.emplace_back(intc, row.irq.source[i]);
  return ctx;
}

}  // namespace

#define SIM_CONTEXT(model) context(m, intc, clock_enables, Model::model)

Peripherals::Peripherals(const MachinePorts& m)
    : clock_enables(ClockPower::kClkconReset),
      intc(m.cpu_lines),
      memctl(m.log),
      syscfg(m.log),
      sbuscon(m.log),
      clock_power(SIM_CONTEXT(ClockPower), clock_enables, {m.set_mclk, m.halt_cpu}),
      gpio(SIM_CONTEXT(Gpio), m.pins),
      uart0(SIM_CONTEXT(Uart0), "UART0", Uart::uart0_wiring(), gpio),
      uart1(SIM_CONTEXT(Uart1), "UART1", Uart::uart1_wiring(), gpio),
      watchdog(SIM_CONTEXT(Watchdog), m.fault),
      timers(SIM_CONTEXT(Timers)),
      leds(SIM_CONTEXT(Leds), m.pins),
      segs(SIM_CONTEXT(Segs)),
      // Audio: the IIS with its BDMA0 channel (each holds the other), the
      // codec on the IIS wires and the L3 pins.
      iis(SIM_CONTEXT(Iis), gpio, m.pins, bdma),
      bdma(SIM_CONTEXT(Bdma), m.bus, memctl, iis),
      codec(SIM_CONTEXT(Codec), m.pins),
      // Input: the ADC, the keypad in bank 3 (selected while PB8 carries
      // nGCS3), the touch panel on AIN0/AIN1.
      adc(SIM_CONTEXT(Adc)),
      keypad(SIM_CONTEXT(Keypad), m.pins,
             [this] { return gpio.function({Port::B, 8}) == PinFunction::Function; }),
      touch_panel(SIM_CONTEXT(TouchPanel), m.pins),
      lcd(SIM_CONTEXT(Lcd), m.bus) {
  intc.set_log(m.log);
  memctl.on_change(m.memory_map_changed);
  iis.connect(&codec);
  adc.connect(TouchPanel::kXChannel, &touch_panel);
  adc.connect(TouchPanel::kYChannel, &touch_panel);
  for (const BoardRow& row : board_table::kRows)
    if (row.size) m.attach(row.base, row.size, device(row.model));
}

#undef SIM_CONTEXT

MmioDevice* Peripherals::device(Model m) {
  switch (m) {
    case Model::Intc: return &intc;
    case Model::Memctl: return &memctl;
    case Model::Syscfg: return &syscfg;
    case Model::Sbuscon: return &sbuscon;
    case Model::ClockPower: return &clock_power;
    case Model::Gpio: return &gpio;
    case Model::Uart0: return &uart0;
    case Model::Uart1: return &uart1;
    case Model::Watchdog: return &watchdog;
    case Model::Timers: return &timers;
    case Model::Segs: return &segs;
    case Model::Iis: return &iis;
    case Model::Bdma: return &bdma;
    case Model::Adc: return &adc;
    case Model::Keypad: return &keypad;
    case Model::Lcd: return &lcd;
    case Model::Leds:
    case Model::Codec:
    case Model::TouchPanel: return nullptr;
  }
  return nullptr;
}

}  // namespace sim
