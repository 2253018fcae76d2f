// S3C44B0X interrupt controller.
//
// Registers (base 0x01e00000), reset values as the chip documents them:
//   0x00 INTCON  0x7         bit 2 V (1 non-vectored), bit 1 I (1 IRQ off),
//                            bit 0 F (1 FIQ off)
//   0x04 INTPND  0           pending sources (read-only)
//   0x08 INTMOD  0           1 = FIQ, per source
//   0x0c INTMSK  0x07ffffff  1 = masked, per source; bit 26 masks all
//   0x10 I_PSLV  0x1b1b1b1b  slave priorities: byte 3 mGA .. byte 0 mGD,
//                            2 bits per source sGA (7:6) .. sGD (1:0)
//   0x14 I_PMST  0x1f1b      bit 12 M, bits 11..8 FxA..FxD (1 fixed,
//                            0 rotating), 7..0 master priorities mGA..mGD
//   0x18 I_CSLV  0x1b1b1b1b  current slave priorities (read-only)
//   0x1c I_CMST  0x001b      current master priorities (read-only)
//   0x20 I_ISPR  0           IRQ source in service (read-only)
//   0x24 I_ISPC              write 1: end of service, clears INTPND/I_ISPR
//   0x38 F_ISPR  0           FIQ sources pending (read-only)
//   0x3c F_ISPC              write 1: clears an FIQ source's INTPND bit
// Modelled:
//  - 26 sources, one pending bit each in INTPND, set by request(); a second
//    request while the bit is set is lost (counted in lost_requests()).
//    Masked sources still become pending; INTMSK only keeps them from the CPU.
//  - INTMOD selects IRQ or FIQ per source; INTCON's I and F bits gate the
//    lines; V selects non-vectored mode (the boot ROM dispatches by I_ISPR
//    either way).
//  - IRQ priority as the chip arbitrates it: four slave units mGA..mGD of
//    six sources each (four programmable sGA..sGD ranked by their I_PSLV
//    field, 0 first, then the two fixed sources), a master that ranks the
//    units by I_PMST, and INT_RTC then INT_ADC last. A unit (or the master)
//    in rotating mode moves the source it has just served to the lowest
//    rank; I_CSLV/I_CMST show the ranks in force, reloaded from I_PSLV/
//    I_PMST when these are written. acknowledge_irq() (the CPU entering IRQ)
//    puts the winner in I_ISPR.
//  - Two equal ranks inside one unit are a programming error the chip does
//    not resolve: reported once; the lower source position wins here.
// Not modelled: the per-source vector addresses of vectored mode (the boot
// ROM does that dispatch), FIQ priority (the ARM has one FIQ source in
// practice: F_ISPR shows every pending FIQ source). Offsets 0x28..0x34 and
// above 0x3c are reserved: reported once each, reads 0, writes ignored.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "chip/intc_regs.h"
#include "core/mmio.h"
#include "core/model_context.h"

namespace sim {

class StateIo;

constexpr int kIntSources = 26;
constexpr uint32_t kIntGlobalMask = 1u << 26;

// The sources, by their bit in INTPND/INTMSK.
namespace irq_source {
enum : int {
  kAdc = 0, kRtc, kUtxd1, kUtxd0, kSio, kIic, kUrxd1, kUrxd0,
  kTimer5, kTimer4, kTimer3, kTimer2, kTimer1, kTimer0, kUerr01, kWdt,
  kBdma1, kBdma0, kZdma1, kZdma0, kTick, kEint4567, kEint3, kEint2,
  kEint1, kEint0,
};
}  // namespace irq_source

class InterruptController : public MmioDevice, public InterruptInputs {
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
  // INTMSK: the lines follow from INTCON, INTPND, INTMOD and the mask.
  std::span<const uint32_t> plain_register_inputs(uint32_t offset) const override;
  // The registers a read only gives back (all but F_ISPR and the write-only
  // and reserved offsets).
  const uint32_t* read_storage(uint32_t offset) const override;
  // Every writable register's write needs neither the clock nor the
  // scheduler: the CPU may make them itself.
  DirectWrite direct_write(uint32_t offset) const override;
  // Diagnostics (reserved offsets, conflicting priorities); default: none.
  void set_log(LogSink log) { log_ = std::move(log); }

  // A peripheral raises source `bit` (one request: the pending bit is set).
  void request(int bit) override;
  // Told of each request that sets a pending bit (not the lost ones): the
  // interrupt report times latencies from it. Empty: nobody.
  void on_request(std::function<void(int bit)> fn) { request_listener_ = std::move(fn); }
  // A level-sensitive request line (an external interrupt in low-level
  // mode): while active the pending bit is set again as soon as it is cleared.
  void set_line(int bit, bool active) override;
  // The CPU entered its IRQ exception: mark the source in service.
  // Returns the bit number, or -1 if none was pending (spurious).
  int acknowledge_irq();
  // The source the arbiter would serve now, without serving it (-1: none).
  int highest_irq() const {
    int best = -1;
    unsigned best_place = kIntSources;
    for (uint32_t d = deliverable() & ~intmod_; d; d &= d - 1) {  // nearly always one bit
      const int bit = std::countr_zero(d);
      if (place_[bit] < best_place) best_place = place_[bit], best = bit;
    }
    return best;
  }
  // The listener as a plain function (the board's: no std::function on
  // every change of a line); it replaces the constructor's.
  void connect_lines(void (*fn)(void* ctx, bool irq, bool fiq), void* ctx) {
    line_fn_ = fn;
    line_ctx_ = ctx;
  }

  bool irq_line() const { return irq_; }
  bool fiq_line() const { return fiq_; }
  uint32_t pending() const { return intpnd_; }
  uint32_t mask() const { return intmsk_; }
  uint32_t in_service() const { return ispr_; }
  uint32_t mode_bits() const { return intmod_; }
  uint32_t intcon() const { return intcon_; }
  uint64_t lost_requests(int bit) const { return lost_[bit]; }
  uint64_t requests(int bit) const { return requests_[bit]; }

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  // The lines from the pending, mask, mode and INTCON bits; the listener
  // hears only of a change. Runs after every request and register write.
  void update() {
    uint32_t d = deliverable();
    bool irq = (d & ~intmod_) && !intc_regs::intcon::I::in(intcon_);
    bool fiq = (d & intmod_) && !intc_regs::intcon::F::in(intcon_);
    if (irq != irq_ || fiq != fiq_) [[unlikely]] lines_changed(irq, fiq);
  }
  void lines_changed(bool irq, bool fiq);
  uint32_t deliverable() const {
    if (intmsk_ & kIntGlobalMask) return 0;
    return intpnd_ & ~intmsk_ & intc_regs::kSources;
  }
  [[gnu::always_inline]] inline void write_register(uint32_t offset, uint32_t value, unsigned size);
  template <uint32_t Reg>
  static void write_at(void* dev, uint32_t addr, unsigned size, uint32_t value);
  void report(uint32_t offset, const std::string& what);
  [[gnu::cold, gnu::noinline]] void report_read(uint32_t offset);
  [[gnu::cold, gnu::noinline]] void report_write(uint32_t reg, uint32_t value);
  // Rank of a slave unit's programmable source (0 first), and of a unit at
  // the master, from the current-priority registers.
  int slave_rank(int unit, int slot) const {
    return (cslv_ >> (intc_regs::pslv::unit_shift(unit) + intc_regs::pslv::slot_shift(slot))) & 3;
  }
  int master_rank(int unit) const { return (cmst_ >> intc_regs::pmst::unit_shift(unit)) & 3; }
  void rotate_slave(int unit, int slot);
  void rotate_master(int unit);
  void check_ranks();
  // The arbiter's order from I_CSLV and I_CMST, made again whenever they
  // change: the four units by master rank, each unit's four programmable
  // slots by slave rank, equal ranks in position order.
  void reorder();

  LineListener lines_;
  void (*line_fn_)(void*, bool, bool) = nullptr;
  void* line_ctx_ = nullptr;
  std::function<void(int)> request_listener_;
  LogSink log_;
  uint32_t intcon_ = intc_regs::kIntcon.reset, intpnd_ = intc_regs::kIntpnd.reset;
  uint32_t intmod_ = intc_regs::kIntmod.reset, intmsk_ = intc_regs::kIntmsk.reset;
  uint32_t lines_active_ = 0;
  uint32_t pslv_ = intc_regs::kIPslv.reset, pmst_ = intc_regs::kIPmst.reset;
  uint32_t cslv_ = intc_regs::kICslv.reset, cmst_ = intc_regs::kICmst.reset;
  uint32_t ispr_ = intc_regs::kIIspr.reset;
  uint8_t unit_order_[4] = {}, slot_order_[4][4] = {};
  uint8_t place_[kIntSources] = {};  // each source's place in that order, 0 first
  bool irq_ = false, fiq_ = false;
  uint64_t lost_[kIntSources] = {}, requests_[kIntSources] = {};
  std::set<std::string> reported_;
};

}  // namespace sim
