// S3C44B0X clock generation and power management.
//
// Registers (base 0x01d80000): PLLCON 0x00, CLKCON 0x04, CLKSLOW 0x08,
// LOCKTIME 0x0c.
// Modelled:
//  - The master clock. In normal mode (CLKSLOW bit 4 clear) it is the PLL
//    output (MDIV + 8) x CLKIN / ((PDIV + 2) x 2^SDIV), with MDIV = PLLCON
//    bits 19..12, PDIV bits 9..4, SDIV bits 1..0; in slow mode it is
//    CLKIN / (2 x SLOW_VAL), or CLKIN when SLOW_VAL (bits 3..0) is 0. Every
//    change is passed on to the machine's time base, so every model and the
//    CPU cost model follow what the firmware programs.
//  - The board comes out of the loader running from the crystal: CLKSLOW
//    reads 0x10 (slow mode, SLOW_VAL 0, master clock = CLKIN) and PLLCON
//    holds the chip's reset value 0x38080, so writing PLLCON alone does not
//    change the clock until slow mode is left.
//  - CLKCON (reset 0x7ff8): bits 3..14 gate the peripheral clocks; CLKCON
//    drives the board's ClockEnables, which each block sees as its gate
//    (core/clock_gate.h).
//  - Power modes: a CLKCON write with IDLE (bit 2) set stops the CPU until
//    an interrupt request reaches it (the interrupt controller's line, so
//    INTMSK applies; CPSR's I and F do not: a masked request just wakes it
//    and it goes on after the write). SL_IDLE is CLKCON = 0x46: IDLE with
//    every peripheral clock but the LCD's off, which the gates above give.
//    The bits are not cleared on wake-up, as on the chip: the next write
//    with them set enters the mode again.
//  - The registers here stay reachable whatever CLKCON says (a clock
//    switched off must be able to come back).
// Not modelled: the PLL lock time (LOCKTIME is stored; a new frequency takes
// effect at once; a non-reset value is reported once), PLL_OFF (CLKSLOW bit
// 5) other than being stored (reported once), and what
// STOP (CLKCON bit 0) does beyond halting the CPU like IDLE (on the chip it
// also stops the PLL and every peripheral clock and only EINT or the RTC
// alarm wake it; reported once).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "chip/clock_power_regs.h"
#include "chip/reserved_offsets.h"
#include "core/clock_gate.h"
#include "core/mmio.h"
#include "core/model_context.h"

namespace sim {

constexpr uint32_t kClkin = 8000000;  // the board's crystal

class StateIo;

class ClockPower : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01d80000;
  static constexpr uint32_t kPllconReset = clock_power_regs::kPllcon.reset;
  static constexpr uint32_t kClkconReset = clock_power_regs::kClkcon.reset;
  static constexpr uint32_t kClkslowAtLoad = clock_power_regs::kClkslow.reset;
  static constexpr uint32_t kLocktimeReset = clock_power_regs::kLocktime.reset;

  // What the block drives: the master clock's frequency and the CPU's halt
  // (the power modes).
  struct Outputs {
    std::function<void(uint32_t hz)> master_clock;
    std::function<void()> halt_cpu;
  };
  // `enables` are the block clock enables CLKCON drives.
  ClockPower(const ModelContext& ctx, ClockEnables& enables, Outputs out);
  const char* name() const override { return "clock and power"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  // True while the peripheral clock of CLKCON bit `bit` is enabled.
  bool clock_on(int bit) const { return enables_.on(bit); }
  uint32_t clkcon() const { return enables_.bits(); }
  uint32_t pllcon() const { return pllcon_; }
  uint32_t clkslow() const { return clkslow_; }
  uint32_t locktime() const { return locktime_; }
  // Called with the new CLKCON value after every write that changes it.
  void on_clkcon_change(std::function<void(uint32_t clkcon)> fn) { enables_.on_change(std::move(fn)); }

  // Output of the PLL for a PLLCON value with the board's 8 MHz crystal.
  static uint32_t pll_output(uint32_t pllcon);
  // Master clock for the current PLLCON and CLKSLOW.
  uint32_t master_clock() const;

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  void update_mclk();
  LogSink log_;
  ClockEnables& enables_;  // CLKCON
  Outputs out_;
  uint32_t pllcon_ = kPllconReset;
  uint32_t clkslow_ = kClkslowAtLoad, locktime_ = kLocktimeReset;
  void enter_power_mode(uint32_t clkcon);
  bool stop_reported_ = false, pll_off_reported_ = false, locktime_reported_ = false;
  ReservedOffsets reserved_;
};

}  // namespace sim
