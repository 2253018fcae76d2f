// S3C44B0X watchdog timer.
//
// Registers (base 0x01d30000): WTCON 0x00, WTDAT 0x04, WTCNT 0x08.
// Modelled:
//  - As after reset: WTCON 0x8021 (prescaler 128, division 16, running,
//    reset on expiry), WTDAT and WTCNT 0x8000. The counter runs from time 0,
//    so a firmware that does not stop it is reset after
//    0x8000 x 129 x 16 / 8 MHz = 8.45 s at the loader's clock.
//  - WTCNT counts down at mclk / (prescaler + 1) / (16, 32, 64, 128 by
//    WTCON bits 4..3), computed from virtual time when read; a change of the
//    master clock takes effect from that moment.
//  - At 0: the WDT interrupt (bit 15) when WTCON bit 2 is set; a board reset
//    when WTCON bit 0 is set, reported as a fault of kind "watchdog reset"
//    (the run stops; the simulator does not restart the firmware). The
//    counter reloads from WTDAT and goes on.
//  - The registers are on the peripheral bus: with the BDMA clock (CLKCON
//    bit 7) off they cannot be reached (chip/block_clock.h); the counter
//    itself runs on the master clock whatever CLKCON says (the watchdog has
//    no enable bit there: its gate has none).
// Not modelled: nothing else.
#pragma once
#include <cstdint>

#include "chip/block_clock.h"
#include "chip/reserved_offsets.h"
#include "chip/watchdog_regs.h"
#include "core/mmio.h"
#include "core/model_context.h"
#include "core/scheduler.h"

namespace sim {

class StateIo;

class Watchdog : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01d30000;
  static constexpr const char* kFaultKind = "watchdog reset";
  // Interrupt line: WDT. `reset` is the board's reset: the run stops.
  Watchdog(const ModelContext& ctx, FaultSink reset);
  const char* name() const override { return "watchdog"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  bool running() const { return watchdog_regs::wtcon::Enable::in(wtcon_); }
  uint32_t count() const;
  // Virtual time at which the counter next reaches 0 (kNever when stopped).
  Picos expiry() const;
  uint64_t expirations() const { return expirations_; }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  uint64_t cycles_per_tick() const;
  void rebase();
  void schedule();
  void expire();

  Scheduler& sched_;
  MasterClock& master_;
  IrqLine irq_;
  FaultSink reset_;
  uint32_t wtcon_ = watchdog_regs::kWtcon.reset, wtdat_ = watchdog_regs::kWtdat.reset;
  uint32_t count_at_base_ = watchdog_regs::kWtcnt.reset;
  Picos base_ = 0;
  uint32_t mclk_ = 0;  // master clock the count since base_ runs at
  Scheduler::Slot slot_;
  uint64_t expirations_ = 0;
  BlockClock clock_;
  ReservedOffsets reserved_;
};

}  // namespace sim
