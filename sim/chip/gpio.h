// S3C44B0X I/O ports A to G and the external interrupts EINT0..EINT7.
//
// Registers (base 0x01d20000): PCONA/PDATA 0x00/0x04, PCONB/PDATB 0x08/0x0c,
// PCONC/PDATC/PUPC 0x10.., PCOND/PDATD/PUPD 0x1c.., PCONE/PDATE/PUPE 0x28..,
// PCONF/PDATF/PUPF 0x34.., PCONG/PDATG/PUPG 0x40.., SPUCR 0x4c, EXTINT 0x50,
// EXTINTPND 0x54.
// Modelled:
//  - Pin functions per port: A (10 pins) and B (11 pins) one control bit per
//    pin, 0 output, 1 bus function; C (16), D (8), E (9), G (8) and pins 0..4
//    of F two bits per pin, 0 input, 1 output, 2 and 3 functions; pins 5..8 of
//    F three bits per pin (PCONF bits 10..21), 0 input, 1 output, 2..7
//    functions. Register widths are those of the chip; unused bits read 0.
//  - Output pins drive their PDAT bit onto the PinBus (chip side). Pins that
//    are not outputs drive high on the chip side (the chip does not pull
//    them), so board devices see a level for every pin.
//  - PDAT reads: output and function pins give the latch; input pins and the
//    EINT pins of port G give the board side: the level a device drives, else
//    high with the pull-up on (PUPx bit 0), else low (a floating input has no
//    defined level).
//  - EINTn on PGn when PCONG selects it (field 3): EXTINT, 3 bits at 4n:
//    0 low level, 1 high level, 2..3 falling edge, 4..5 rising, 6..7 both.
//    Edges make one request; levels hold a level-sensitive line while active.
//    EINT0..3 are interrupt bits 25..22; EINT4..7 share bit 21 and set their
//    bit of EXTINTPND (bits 0..3, cleared by writing 1; a bit whose level
//    request is still active stays set).
//  - Clocks: the port registers need the I/O-port clock (CLKCON bit 10) and
//    the peripheral bus (BDMA clock, bit 7), see chip/block_clock.h. With
//    the port clock off, writes are lost (outputs keep driving their
//    latches) and PDAT reads give the levels sampled when it stopped.
// Not modelled: SPUCR (stored: the data-bus pull-ups and stop-mode high
// impedance have no effect here; a non-reset value is reported once), the
// input filter, and contention between a chip output and a board device
// driving the same pin (the chip's latch wins on reads). External
// interrupts keep working with the port clock off (the chip wakes from STOP
// by them, so their detection is taken as asynchronous).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "chip/block_clock.h"
#include "chip/gpio_regs.h"
#include "core/model_context.h"
#include "chip/reserved_offsets.h"
#include "core/mmio.h"
#include "core/pins.h"

namespace sim {

class StateIo;

enum class PinFunction : uint8_t { Input, Output, Function };

class IoPorts : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01d20000;
  static constexpr int kPortCount = 7;

  // Interrupt lines: EINT0, EINT1, EINT2, EINT3, EINT4567, in this order.
  // `pins` are the wires to the board's devices.
  IoPorts(const ModelContext& ctx, PinBus& pins);
  const char* name() const override { return "I/O ports"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  // Every register modelled here: pin levels change only when a board
  // device drives them (in its scheduled events, or answering a CPU write)
  // and the rest only on CPU writes; reads have no side effect.
  bool stable_between_events(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  // Register values and decoded pin state, for tests and front ends.
  uint32_t pcon(Port p) const { return port(p).pcon; }
  uint32_t pdat(Port p) const { return port(p).pdat; }
  uint32_t pup(Port p) const { return port(p).pup; }
  uint32_t spucr() const { return spucr_; }
  uint32_t extint() const { return extint_; }
  uint32_t extintpnd() const { return extintpnd_; }
  static int pin_count(Port p);
  PinFunction function(PinId pin) const;
  // The function-field value of the pin in its PCON register.
  uint32_t function_field(PinId pin) const;
  // Level an input read of the pin gives (board side, pull-up, floating).
  bool input_level(PinId pin) const;
  // Observes every register write (offset from kBase, value as written).
  void on_register_write(std::function<void(uint32_t offset, uint32_t value)> fn) {
    write_listeners_.push_back(std::move(fn));
  }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  struct PortRegs {
    uint32_t pcon = 0, pdat = 0, pup = 0;
  };
  const PortRegs& port(Port p) const { return ports_[static_cast<int>(p)]; }
  PortRegs& port(Port p) { return ports_[static_cast<int>(p)]; }
  uint32_t read_pdat(Port p) const;
  void drive_port(Port p);
  void set_extint(uint32_t v);
  void eint_input_changed(int n);
  void eint_update_level(int n);
  bool eint_enabled(int n) const;
  int eint_mode(int n) const { return (extint_ >> gpio_regs::extint::mode_shift(n)) & 7; }
  void eint_request(int n);
  void eint_set_level(int n, bool active);

  PinBus& pins_;
  LogSink log_;
  std::vector<IrqLine> irq_;
  std::array<PortRegs, kPortCount> ports_;
  uint32_t spucr_ = gpio_regs::kSpucr.reset, extint_ = gpio_regs::kExtint.reset;
  uint32_t extintpnd_ = gpio_regs::kExtintpnd.reset;
  std::array<bool, 8> eint_level_{};   // last input level seen per EINT pin
  std::array<bool, 8> level_active_{}; // level-mode request active
  std::vector<std::function<void(uint32_t, uint32_t)>> write_listeners_;
  BlockClock clock_;
  bool frozen_ = false;  // port clock off: PDAT reads give held_pdat_
  std::array<uint32_t, kPortCount> held_pdat_{};
  bool spucr_reported_ = false;
  ReservedOffsets reserved_;
};

}  // namespace sim
