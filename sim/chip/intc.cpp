#include "chip/intc.h"
#include "core/state_io.h"

#include <bit>
#include <cstdio>

namespace sim {

using namespace intc_regs;

namespace {
static_assert(kSources == (1u << kIntSources) - 1 && kGlobal == kIntGlobalMask);
constexpr int kUnits = 4, kSlots = 6;
constexpr const char* kUnitName[kUnits] = {"mGA", "mGB", "mGC", "mGD"};

// Bit of the source in slot `slot` (sGA..sGD 0..3, then the two fixed ones)
// of unit `unit`: mGA holds EINT0 (bit 25) .. TICK (bit 20), and so on down.
int source_bit(int unit, int slot) { return 25 - kSlots * unit - slot; }
bool slave_fixed(uint32_t pmst, int unit) { return (pmst >> pmst::fixed_shift(unit)) & 1; }

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}
}  // namespace

InterruptController::InterruptController(LineListener lines) : lines_(std::move(lines)) { reorder(); }

void InterruptController::report(uint32_t offset, const std::string& what) {
  std::string key = hex(offset) + what;
  if (!reported_.insert(key).second || !log_) return;
  log_("interrupt controller: " + what);
}

void InterruptController::lines_changed(bool irq, bool fiq) {
  irq_ = irq;
  fiq_ = fiq;
  if (line_fn_)
    line_fn_(line_ctx_, irq, fiq);
  else if (lines_)
    lines_(irq_, fiq_);
}

void InterruptController::request(int bit) {
  ++requests_[bit];
  uint32_t m = 1u << bit;
  if (intpnd_ & m) {
    ++lost_[bit];
    return;
  }
  intpnd_ |= m;
  if (request_listener_) request_listener_(bit);
  update();
}

void InterruptController::set_line(int bit, bool active) {
  uint32_t m = 1u << bit;
  if (active) {
    if (!(lines_active_ & m)) request(bit);
    lines_active_ |= m;
  } else {
    lines_active_ &= ~m;
  }
}

// Positions 0..3 in rank order (`rank` gives each one's), ties by position.
template <class Rank>
void order_by(uint8_t (&order)[4], Rank rank) {
  for (int i = 0; i < 4; ++i) {
    int j = i;
    for (; j > 0 && rank(order[j - 1]) > rank(i); --j) order[j] = order[j - 1];
    order[j] = uint8_t(i);
  }
}

// The best-ranked unit with a source pending serves: its best-ranked
// programmable source, else the fixed ones in order; INT_RTC, then INT_ADC
// after every unit. One total order of the 26 sources, kept as each one's
// place in it.
void InterruptController::reorder() {
  order_by(unit_order_, [&](int unit) { return master_rank(unit); });
  for (int unit = 0; unit < kUnits; ++unit)
    order_by(slot_order_[unit], [&](int slot) { return slave_rank(unit, slot); });
  for (int u = 0; u < kUnits; ++u) {
    const int unit = unit_order_[u];
    for (int i = 0; i < 4; ++i) place_[source_bit(unit, slot_order_[unit][i])] = uint8_t(kSlots * u + i);
    for (int slot = 4; slot < kSlots; ++slot) place_[source_bit(unit, slot)] = uint8_t(kSlots * u + slot);
  }
  place_[irq_source::kRtc] = kSlots * kUnits;
  place_[irq_source::kAdc] = kSlots * kUnits + 1;
}

// The served source goes to the lowest rank; those below it move up one.
void InterruptController::rotate_slave(int unit, int slot) {
  int old = slave_rank(unit, slot);
  int shift = pslv::unit_shift(unit);
  uint32_t byte = (cslv_ >> shift) & 0xff, next = 0;
  for (int s = 0; s < 4; ++s) {
    int r = (byte >> pslv::slot_shift(s)) & 3;
    r = s == slot ? 3 : (r > old ? r - 1 : r);
    next |= uint32_t(r) << pslv::slot_shift(s);
  }
  cslv_ = (cslv_ & ~(0xffu << shift)) | (next << shift);
  reorder();
}

void InterruptController::rotate_master(int unit) {
  int old = master_rank(unit);
  uint32_t next = 0;
  for (int u = 0; u < kUnits; ++u) {
    int r = master_rank(u);
    r = u == unit ? 3 : (r > old ? r - 1 : r);
    next |= uint32_t(r) << pmst::unit_shift(u);
  }
  cmst_ = next;
  reorder();
}

int InterruptController::acknowledge_irq() {
  int bit = highest_irq();
  if (bit < 0) return -1;
  ispr_ = 1u << bit;
  if (bit >= 2) {
    int unit = (25 - bit) / kSlots, slot = (25 - bit) % kSlots;
    if (slot < 4 && !slave_fixed(pmst_, unit)) rotate_slave(unit, slot);
    if (!pmst::M::in(pmst_)) rotate_master(unit);
  }
  return bit;
}

// Ranks inside a unit, and at the master, must all differ.
void InterruptController::check_ranks() {
  for (int unit = 0; unit < kUnits; ++unit) {
    unsigned seen = 0;
    for (int slot = 0; slot < 4; ++slot) seen |= 1u << slave_rank(unit, slot);
    if (seen != 0xf)
      report(kIPslv.offset, std::string("I_PSLV ") + hex(pslv_) + " gives two sources of " + kUnitName[unit] +
                         " the same rank; the chip's order between them is undefined");
  }
  unsigned seen = 0;
  for (int unit = 0; unit < kUnits; ++unit) seen |= 1u << master_rank(unit);
  if (seen != 0xf)
    report(kIPmst.offset, "I_PMST " + hex(pmst_) + " gives two slave units the same rank; the chip's order between them is undefined");
}

bool InterruptController::stable_between_events(uint32_t offset) const {
  uint32_t reg = offset & ~3u;
  return reg <= kIIspr.offset || reg == kFIspr.offset;
}
bool InterruptController::plain_register(uint32_t offset) const { return kIntmsk.at(offset); }
std::span<const uint32_t> InterruptController::plain_register_inputs(uint32_t offset) const {
  static constexpr uint32_t kLineInputs[] = {kIntcon.offset, kIntpnd.offset, kIntmod.offset};  // update()'s
  if (!kIntmsk.at(offset)) return {};
  return kLineInputs;
}

const uint32_t* InterruptController::read_storage(uint32_t offset) const {
  switch (offset & ~3u) {
    case kIntcon.offset: return &intcon_;
    case kIntpnd.offset: return &intpnd_;
    case kIntmod.offset: return &intmod_;
    case kIntmsk.offset: return &intmsk_;
    case kIPslv.offset: return &pslv_;
    case kIPmst.offset: return &pmst_;
    case kICslv.offset: return &cslv_;
    case kICmst.offset: return &cmst_;
    case kIIspr.offset: return &ispr_;
    default: return nullptr;  // F_ISPR is computed; the rest report themselves
  }
}

// Out of the way of the accesses that go right.
void InterruptController::report_read(uint32_t offset) {
  if (kIIspc.at(offset) || kFIspc.at(offset))
    report(offset & ~3u,
           std::string(reg_name(kRegisters, offset)) + " is write-only: a read gives no defined value (0 here)");
  else
    report(offset & ~3u, "read of reserved offset " + hex(offset & ~3u) + " (0 here)");
}

void InterruptController::report_write(uint32_t reg, uint32_t value) {
  if (find_reg(kRegisters, reg))
    report(reg, std::string("write of ") + hex(value) + " to read-only " + reg_name(kRegisters, reg) + " ignored");
  else
    report(reg, "write of " + hex(value) + " to reserved offset " + hex(reg) + " ignored");
}

uint32_t InterruptController::read(uint32_t offset, unsigned size) {
  uint32_t v = 0;
  switch (offset & ~3u) {
    case kIntcon.offset: v = intcon_; break;
    case kIntpnd.offset: v = intpnd_; break;
    case kIntmod.offset: v = intmod_; break;
    case kIntmsk.offset: v = intmsk_; break;
    case kIPslv.offset: v = pslv_; break;
    case kIPmst.offset: v = pmst_; break;
    case kICslv.offset: v = cslv_; break;
    case kICmst.offset: v = cmst_; break;
    case kIIspr.offset: v = ispr_; break;
    case kFIspr.offset: v = intpnd_ & intmod_; break;
    default: report_read(offset); break;  // write-only or reserved
  }
  return narrow_read(v, offset, size);
}

void InterruptController::write(uint32_t offset, uint32_t value, unsigned size) { write_register(offset, value, size); }

void InterruptController::write_register(uint32_t offset, uint32_t value, unsigned size) {
  uint32_t reg = offset & ~3u;
  auto merged = [&](uint32_t old) { return merge_write(old, offset, value, size); };
  switch (reg) {
    case kIntcon.offset: intcon_ = kIntcon.written(intcon_, offset, value, size); break;
    case kIntmod.offset: intmod_ = kIntmod.written(intmod_, offset, value, size); break;
    case kIntmsk.offset: intmsk_ = kIntmsk.written(intmsk_, offset, value, size); break;
    case kIPslv.offset:
      pslv_ = cslv_ = kIPslv.written(pslv_, offset, value, size);
      reorder();
      check_ranks();
      break;
    case kIPmst.offset:
      pmst_ = kIPmst.written(pmst_, offset, value, size);
      cmst_ = pmst::Master::get(pmst_);
      reorder();
      check_ranks();
      break;
    case kIIspc.offset: {
      uint32_t clear = merged(0) & ~intmod_ & kSources;
      intpnd_ &= ~clear;
      ispr_ &= ~clear;
      intpnd_ |= clear & lines_active_;  // a level still active pends again
      break;
    }
    case kFIspc.offset: {
      uint32_t clear = merged(0) & intmod_ & kSources;
      intpnd_ &= ~clear;
      intpnd_ |= clear & lines_active_;
      break;
    }
    default: report_write(reg, value); break;  // read-only or reserved
  }
  update();
}

// The write of one register, for the CPU to make itself: write() with the
// offset known, so the switch folds away.
template <uint32_t Reg>
void InterruptController::write_at(void* dev, uint32_t addr, unsigned size, uint32_t value) {
  static_cast<InterruptController&>(*static_cast<MmioDevice*>(dev)).write_register(Reg | (addr & 3), value, size);
}

MmioDevice::DirectWrite InterruptController::direct_write(uint32_t offset) const {
  switch (offset & ~3u) {
    case kIntcon.offset: return &write_at<kIntcon.offset>;
    case kIntmod.offset: return &write_at<kIntmod.offset>;
    case kIntmsk.offset: return &write_at<kIntmsk.offset>;
    case kIPslv.offset: return &write_at<kIPslv.offset>;
    case kIPmst.offset: return &write_at<kIPmst.offset>;
    case kIIspc.offset: return &write_at<kIIspc.offset>;
    case kFIspc.offset: return &write_at<kFIspc.offset>;
    default: return nullptr;  // read-only and reserved: write() reports them
  }
}

void InterruptController::serialize(StateIo& io) {
  io(intcon_, intpnd_, intmod_, intmsk_, lines_active_, pslv_, pmst_, cslv_, cmst_, ispr_, irq_, fiq_, lost_, requests_,
     reported_);
  reorder();  // the order follows the loaded ranks
}

}  // namespace sim
