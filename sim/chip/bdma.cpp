#include "chip/bdma.h"

#include "chip/intc.h"
#include "core/board.h"

namespace sim {

namespace {
constexpr uint32_t kAddrMask = 0x0fffffff;
constexpr uint32_t kEnable = 1u << 20, kAutoReload = 1u << 21;
constexpr uint32_t kCountMask = 0xfffff;
}  // namespace

void Bdma::report_once(const std::string& what) {
  if (reported_.insert(what).second) board_.log("BDMA: " + what);
}

uint32_t Bdma::step(uint32_t addr, uint32_t mode, uint32_t unit) {
  switch (mode) {
    case 1: return (addr + unit) & kAddrMask;
    case 2: return (addr - unit) & kAddrMask;
    default: return addr;  // 11 fixed (00 is not a valid step: kept fixed)
  }
}

uint32_t Bdma::read(uint32_t offset, unsigned size) {
  uint32_t w = 0;
  switch (offset & ~3u) {
    case 0x00: w = (con_ & ~0x33u) | (status_ << 4); break;
    case 0x04: w = isrc_; break;
    case 0x08: w = ides_; break;
    case 0x0c: w = icnt_; break;
    case 0x10: w = csrc_; break;
    case 0x14: w = cdes_; break;
    case 0x18: w = ccnt_; break;
    default:
      if (offset >= 0x20 && offset < 0x40) {
        report_once("channel 1 is not modelled (plain storage)");
        w = ch1_[(offset - 0x20) / 4];
      } else {
        report_once("access to unknown offset " + std::to_string(offset));
      }
  }
  return narrow_read(w, offset, size);
}

void Bdma::write(uint32_t offset, uint32_t value, unsigned size) {
  switch (offset & ~3u) {
    case 0x00:
      con_ = merge_write(con_, offset, value, size);
      if ((con_ & 3) == 3 && enabled()) {  // cancel
        icnt_ &= ~kEnable;
        status_ = 0;
      }
      con_ &= ~3u;  // a command acts once
      break;
    case 0x04: isrc_ = merge_write(isrc_, offset, value, size); break;
    case 0x08: ides_ = merge_write(ides_, offset, value, size); break;
    case 0x0c:
      icnt_ = merge_write(icnt_, offset, value, size);
      if (enabled())
        start();
      else
        status_ = 0;
      break;
    case 0x10: case 0x14: case 0x18:
      report_once("write to a read-only current-value register ignored");
      break;
    default:
      if (offset >= 0x20 && offset < 0x40) {
        report_once("channel 1 is not modelled (plain storage)");
        ch1_[(offset - 0x20) / 4] = merge_write(ch1_[(offset - 0x20) / 4], offset, value, size);
      } else {
        report_once("access to unknown offset " + std::to_string(offset));
      }
  }
}

void Bdma::start() {
  csrc_ = isrc_ & kAddrMask;
  cdes_ = ides_ & kAddrMask;
  ccnt_ = icnt_ & kCountMask;
  status_ = 1;
  if ((icnt_ >> 30) != kSourceIis) report_once("request sources other than the IIS are not modelled");
  if (((icnt_ >> 26) & 3) != 1) report_once("transfer modes other than handshake are served one unit per request");
  uint32_t ints = (icnt_ >> 22) & 3;
  if (ints == 1 || ints == 2) report_once("interrupt modes 01/10 are not modelled (no interrupt)");
  if (on_start_) on_start_();
}

void Bdma::set_clock_enabled(bool on) {
  if (on == clock_on_) return;
  clock_on_ = on;
  if (on && enabled() && on_start_) on_start_();
}

bool Bdma::request(uint32_t source) {
  if (!clock_on_ || !enabled() || (icnt_ >> 30) != source) return false;
  if (ccnt_ == 0) {  // a count of 0 moves nothing and ends at once
    status_ = 2;
    icnt_ &= ~kEnable;
    return false;
  }
  uint32_t unit_code = isrc_ >> 30;
  uint32_t unit = unit_code == 0 ? 1 : unit_code == 1 ? 2 : 4;
  if (unit_code == 3) report_once("unit size 11 is reserved: treated as a word");
  switch (unit) {
    case 1: board_.write8(cdes_, board_.read8(csrc_)); break;
    case 2: board_.write16(cdes_, board_.read16(csrc_)); break;
    default: board_.write32(cdes_, board_.read32(csrc_)); break;
  }
  ++units_;
  csrc_ = step(csrc_, (isrc_ >> 28) & 3, unit);
  cdes_ = step(cdes_, (ides_ >> 28) & 3, unit);
  ccnt_ = ccnt_ > unit ? ccnt_ - unit : 0;
  if (ccnt_ == 0) {
    ++tcs_;
    status_ = 2;
    if (((icnt_ >> 22) & 3) == 3) board_.intc().request(kIntBdma0);
    if (icnt_ & kAutoReload) {
      csrc_ = isrc_ & kAddrMask;
      cdes_ = ides_ & kAddrMask;
      ccnt_ = icnt_ & kCountMask;
      status_ = 1;
    } else {
      icnt_ &= ~kEnable;
    }
  }
  return true;
}

}  // namespace sim
