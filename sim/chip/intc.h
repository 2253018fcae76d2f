// S3C44B0X interrupt controller.
//
// Registers: INTCON, INTPND, INTMOD, INTMSK, I_PSLV, I_PMST, I_CSLV, I_CMST,
// I_ISPR, I_ISPC, F_ISPC (offsets 0x00..0x24, 0x3c).
// Modelled:
//  - 26 sources, one pending bit each in INTPND, set by request(); a second
//    request while the bit is set is lost (counted in lost_requests()).
//    Masked sources still become pending; INTMSK only keeps them from the CPU.
//    INTMSK bit 26 (global) masks every source.
//  - INTMOD selects IRQ or FIQ per source; INTCON bit 1 disables IRQ and
//    bit 0 FIQ at the controller; bit 2 selects non-vectored mode (the boot
//    ROM dispatches vectored IRQs by I_ISPR).
//  - When the CPU takes an IRQ, acknowledge_irq() moves the highest-priority
//    pending, unmasked IRQ source into I_ISPR. Writing a bit to I_ISPC clears
//    it in INTPND and I_ISPR; F_ISPC does the same for FIQ sources.
//  - Priority: fixed, EINT0 (bit 25) highest down to ADC (bit 0) lowest.
// Not modelled: the programmable priority of I_PSLV/I_PMST (stored and read
// back; the fixed order above equals the order after reset); I_CSLV/I_CMST
// read back as written.
#pragma once
#include <cstdint>
#include <functional>

#include "core/mmio.h"

namespace sim {

constexpr int kIntSources = 26;
constexpr uint32_t kIntGlobalMask = 1u << 26;

class InterruptController : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01e00000;
  // Called whenever the IRQ or FIQ line to the CPU may have changed.
  using LineListener = std::function<void(bool irq, bool fiq)>;
  explicit InterruptController(LineListener lines);

  const char* name() const override { return "interrupt controller"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;
  // Every readable register changes only by requests (events, CPU writes to
  // other models), CPU writes and the IRQ entry; reads have no side effect.
  bool stable_between_events(uint32_t offset) const override;
  // INTMSK: a write stores the mask and updates the lines, nothing else.
  bool plain_register(uint32_t offset) const override;

  // A peripheral raises source `bit` (one request: the pending bit is set).
  void request(int bit);
  // A level-sensitive request line (an external interrupt in low-level
  // mode): while active the pending bit is set again as soon as it is cleared.
  void set_line(int bit, bool active);
  // The CPU entered its IRQ exception: mark the source in service.
  // Returns the bit number, or -1 if none was pending (spurious).
  int acknowledge_irq();

  bool irq_line() const { return irq_; }
  bool fiq_line() const { return fiq_; }
  uint32_t pending() const { return intpnd_; }
  uint32_t mask() const { return intmsk_; }
  uint32_t in_service() const { return ispr_; }
  uint32_t mode_bits() const { return intmod_; }
  uint32_t intcon() const { return intcon_; }
  uint64_t lost_requests(int bit) const { return lost_[bit]; }
  uint64_t requests(int bit) const { return requests_[bit]; }

 private:
  void update();
  uint32_t deliverable() const;
  LineListener lines_;
  uint32_t intcon_ = 0x7, intpnd_ = 0, intmod_ = 0, intmsk_ = 0x07ffffff;
  uint32_t lines_active_ = 0;
  uint32_t pslv_ = 0, pmst_ = 0x1f00, cslv_ = 0, cmst_ = 0, ispr_ = 0;
  bool irq_ = false, fiq_ = false;
  uint64_t lost_[kIntSources] = {}, requests_[kIntSources] = {};
};

}  // namespace sim
