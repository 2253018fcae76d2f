// S3C44B0X bridge DMA, channel 0 (BDMA0).
//
// Registers (base 0x01f80000): BDCON0 0x00, BDISRC0 0x04, BDIDES0 0x08,
// BDICNT0 0x0c, and the current-value registers BDCSRC0 0x10, BDCDES0 0x14,
// BDCCNT0 0x18 (read-only). Every register resets to 0.
// Modelled, field by field:
//  - BDISRC0: 31..30 unit size (00 byte, 01 half-word, 10 word; 11 is not
//    used: treated as a word, reported), 29..28 source step (01 increment,
//    10 decrement, 11 fixed; 00 is not used: kept fixed, reported), 27..0
//    address.
//  - BDIDES0: 31..30 transfer direction (01 memory to I/O, 10 I/O to memory,
//    11 I/O to I/O; 00 is reserved: the channel moves nothing, reported),
//    29..28 destination step, 27..0 address. Every unit reads the source and
//    writes the destination.
//  - BDICNT0: 31..30 request source (01 IIS), 27..26 transfer mode (01
//    handshake: one unit per request), 23..22 interrupt (11 at terminal
//    count; 00 none), 21 auto-reload, 20 enable, 19..0 count in bytes.
//    Writing it with bit 20 set loads the current registers from the initial
//    ones and starts the channel; with bit 20 clear it stops the channel.
//  - Requests are levels: the requester's line is sampled whenever the
//    requester says it changed and after every unit. A unit takes bus time:
//    one arbitration cycle plus the read and the write, each costing what an
//    access to that region costs (on-chip SRAM 1 cycle, a register behind
//    the bridge 2, an external bank the memory controller's timing for that
//    width), at the master clock. The data moves at the end of the unit.
//    Units are served one at a time.
//  - At terminal count (current count reaches 0): BDMA0 interrupt (source 17)
//    if bits 23..22 are 11; with auto-reload the current registers reload and
//    the channel goes on, without it the channel stops and bit 20 reads 0.
//  - BDCON0: 5..4 status (00 ready, 01 running, 10 terminal count reached;
//    read-only), 1..0 command (11 cancels the transfer: the channel stops;
//    the field reads 00 afterwards). Bits 7..6 and 3 are stored and read back.
//  - The BDMA clock (CLKCON bit 7, set_clock_enabled()) clocks the channel
//    and the bridge itself: with it off, requests are not served and the
//    registers cannot be reached (reads give 0, writes are lost; reported).
//  - An unmapped address stops the run with a fault, as any bus access.
// Not modelled: BDMA channel 1 (0x20..0x38, kept as plain storage and
// reported once), request sources other than the IIS (the channel then
// never sees a request; reported once), the cycles the CPU loses to the
// channel's bus use (the CPU is not slowed), interrupt modes 01/10 (no
// interrupt, reported once), transfer modes other than handshake (served one
// unit per request, reported once), BDCON0 bit 3 (DREQ disable) and bits
// 7..6 (stored; reported once when set), commands other than cancel.
#pragma once
#include <cstdint>
#include <functional>

#include "chip/bdma_regs.h"
#include "chip/once_log.h"
#include "core/mmio.h"
#include "core/model_context.h"
#include "core/scheduler.h"

namespace sim {

class Iis;
class MemoryController;
class StateIo;

class Bdma : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01f80000;
  static constexpr uint32_t kSourceIis = bdma_regs::bdicnt::kSourceIis;

  // Interrupt line: BDMA0. Units move over `bus`, at the wait states
  // `memctl` gives; `iis` is the one requester wired (its request line).
  Bdma(const ModelContext& ctx, SystemBus& bus, const MemoryController& memctl, const Iis& iis);
  const char* name() const override { return "BDMA"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  // The requester's line may have changed at virtual time `at` (its event
  // time, or now): an idle channel starts a unit if it is asserted. Told
  // at every IIS frame: a busy or disabled channel answers inline.
  void request_changed(Picos at) {
    if (busy_ || !enabled()) return;
    request_seen(at);
  }

  void set_clock_enabled(bool on);
  bool clock_enabled() const { return clock_on_; }
  bool enabled() const { return bdma_regs::bdicnt::Enable::in(icnt_); }
  bool busy() const { return busy_; }
  uint32_t current_count() const { return ccnt_; }
  uint64_t units_moved() const { return units_; }
  uint64_t terminal_counts() const { return tcs_; }
  // Bus time of one unit with the current descriptors, in master-clock cycles.
  uint32_t unit_cycles() const;

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  void start();
  void unit_done();
  bool line() const;
  Picos present() const;
  bool can_run();
  void request_seen(Picos at);
  void transfer();
  static uint32_t step(uint32_t addr, uint32_t mode, uint32_t unit);
  uint32_t access_cycles(uint32_t addr, unsigned size) const;

  Scheduler& sched_;
  MasterClock& master_;
  IrqLine irq_;
  SystemBus& bus_;
  const MemoryController& memctl_;
  const Iis& iis_;
  OnceLog log_;
  Scheduler::Slot slot_;
  uint32_t con_ = 0, isrc_ = 0, ides_ = 0, icnt_ = 0;
  uint32_t csrc_ = 0, cdes_ = 0, ccnt_ = 0;
  uint32_t status_ = 0;  // BDCON0 bits 5..4
  bool clock_on_ = true;
  bool busy_ = false;    // a unit is on the bus
  uint32_t ch1_[8] = {};
  uint64_t units_ = 0, tcs_ = 0;
};

}  // namespace sim
