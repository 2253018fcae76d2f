#include "chip/intc.h"

namespace sim {

namespace {
enum : uint32_t {
  kIntcon = 0x00, kIntpnd = 0x04, kIntmod = 0x08, kIntmsk = 0x0c, kIpslv = 0x10, kIpmst = 0x14,
  kIcslv = 0x18, kIcmst = 0x1c, kIispr = 0x20, kIispc = 0x24, kFispc = 0x3c,
};
constexpr uint32_t kSourceMask = (1u << kIntSources) - 1;
}  // namespace

InterruptController::InterruptController(LineListener lines) : lines_(std::move(lines)) {}

uint32_t InterruptController::deliverable() const {
  if (intmsk_ & kIntGlobalMask) return 0;
  return intpnd_ & ~intmsk_ & kSourceMask;
}

void InterruptController::update() {
  uint32_t d = deliverable();
  bool irq = (d & ~intmod_) && !(intcon_ & 2);
  bool fiq = (d & intmod_) && !(intcon_ & 1);
  if (irq == irq_ && fiq == fiq_) return;
  irq_ = irq;
  fiq_ = fiq;
  if (lines_) lines_(irq_, fiq_);
}

void InterruptController::request(int bit) {
  ++requests_[bit];
  uint32_t m = 1u << bit;
  if (intpnd_ & m) {
    ++lost_[bit];
    return;
  }
  intpnd_ |= m;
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

int InterruptController::acknowledge_irq() {
  uint32_t d = deliverable() & ~intmod_;
  for (int bit = kIntSources - 1; bit >= 0; --bit)
    if (d & (1u << bit)) {
      ispr_ = 1u << bit;
      return bit;
    }
  return -1;
}

bool InterruptController::stable_between_events(uint32_t offset) const { return (offset & ~3u) <= kIispr; }
bool InterruptController::plain_register(uint32_t offset) const { return (offset & ~3u) == kIntmsk; }

uint32_t InterruptController::read(uint32_t offset, unsigned size) {
  uint32_t v = 0;
  switch (offset & ~3u) {
    case kIntcon: v = intcon_; break;
    case kIntpnd: v = intpnd_; break;
    case kIntmod: v = intmod_; break;
    case kIntmsk: v = intmsk_; break;
    case kIpslv: v = pslv_; break;
    case kIpmst: v = pmst_; break;
    case kIcslv: v = cslv_; break;
    case kIcmst: v = cmst_; break;
    case kIispr: v = ispr_; break;
    default: v = 0; break;  // I_ISPC/F_ISPC are write-only
  }
  return narrow_read(v, offset, size);
}

void InterruptController::write(uint32_t offset, uint32_t value, unsigned size) {
  uint32_t reg = offset & ~3u;
  auto merged = [&](uint32_t old) { return merge_write(old, offset, value, size); };
  switch (reg) {
    case kIntcon: intcon_ = merged(intcon_) & 0x7; break;
    case kIntmod: intmod_ = merged(intmod_) & kSourceMask; break;
    case kIntmsk: intmsk_ = merged(intmsk_) & (kSourceMask | kIntGlobalMask); break;
    case kIpslv: pslv_ = merged(pslv_); break;
    case kIpmst: pmst_ = merged(pmst_); break;
    case kIcslv: cslv_ = merged(cslv_); break;
    case kIcmst: cmst_ = merged(cmst_); break;
    case kIispc: {
      uint32_t clear = merged(0) & ~intmod_ & kSourceMask;
      intpnd_ &= ~clear;
      ispr_ &= ~clear;
      intpnd_ |= clear & lines_active_;  // a level still active pends again
      break;
    }
    case kFispc: {
      uint32_t clear = merged(0) & intmod_ & kSourceMask;
      intpnd_ &= ~clear;
      intpnd_ |= clear & lines_active_;
      break;
    }
    default: break;  // INTPND and I_ISPR are read-only
  }
  update();
}

}  // namespace sim
