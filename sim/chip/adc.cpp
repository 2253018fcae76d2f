#include "chip/adc.h"

#include <cstdio>
#include <string>

namespace sim {

namespace {
enum : uint32_t { kAdccon = 0x00, kAdcpsr = 0x04, kAdcdat = 0x08 };
constexpr uint32_t kStart = 1u << 0, kReadStart = 1u << 1, kSelectMask = 7u << 2, kSleep = 1u << 5,
                   kFlag = 1u << 6, kWritable = kReadStart | kSelectMask | kSleep;
std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}
}  // namespace

Adc::Adc(const ModelContext& ctx)
    : sched_(ctx.scheduler), master_(ctx.clock), log_(ctx.log), irq_(ctx.line(0)), clock_(ctx.gate, ctx.log, "ADC") {
  slot_ = sched_.add_slot("adc", [this] { fire(); });
  ctx.gate.on_change([this] { clock_changed(); });
}

Picos Adc::converter_clock() const { return period_of(master_.hz()) * 2 * ((psr_ & 0xff) + 1); }

Picos Adc::conversion_time() const { return converter_clock() * kClocksPerConversion; }

uint32_t Adc::adccon() const {
  return con_ | (flag_ ? kFlag : 0) | (phase_ == Phase::Starting ? kStart : 0);
}

void Adc::schedule(Picos delay) {
  auto& s = sched_;
  if (clocked()) {
    s.arm(slot_, s.now() + delay);
  } else {
    s.disarm(slot_);
    remaining_ = delay;
  }
}

void Adc::stop_progress() {
  sched_.disarm(slot_);
  phase_ = Phase::Idle;
}

void Adc::request_start() {
  if (con_ & kSleep) return;  // standby: starts are ignored
  // A new start abandons a conversion in progress.
  phase_ = Phase::Starting;
  schedule(converter_clock());
}

void Adc::fire() {
  if (phase_ == Phase::Starting) {
    phase_ = Phase::Converting;
    flag_ = false;
    last_channel_ = static_cast<int>((con_ & kSelectMask) >> 2);
    AnalogInput* in = inputs_[last_channel_];
    sample_ = in ? static_cast<uint16_t>(in->analog_code(last_channel_) & 0x3ff) : 0;
    phase_len_ = conversion_time();
    schedule(phase_len_);
  } else if (phase_ == Phase::Converting) {
    phase_ = Phase::Idle;
    dat_ = sample_;
    // Bits 31..10 are not defined by the chip: a pattern that changes with
    // every conversion, so a driver that does not mask them is caught.
    upper_seed_ = upper_seed_ * 1664525u + 1013904223u;
    upper_bits_ = upper_seed_ & ~0x3ffu;
    flag_ = true;
    ++conversions_;
    irq_.request();
  }
}

void Adc::clock_changed() {
  auto& s = sched_;
  if (phase_ == Phase::Idle) return;
  if (clocked()) {
    if (!s.armed(slot_)) s.arm(slot_, s.now() + remaining_);
  } else if (s.armed(slot_)) {
    Picos due = s.due_time(slot_);
    remaining_ = due > s.now() ? due - s.now() : 0;
    s.disarm(slot_);
  }
}

void Adc::report_unknown(uint32_t offset) {
  if (reported_.insert(offset & ~3u).second) log_("ADC: access to unknown offset " + hex(offset & ~3u));
}

namespace {
const char* reg_name(uint32_t reg) { return reg == kAdccon ? "ADCCON" : reg == kAdcpsr ? "ADCPSR" : "ADCDAT"; }
}  // namespace

uint32_t Adc::read(uint32_t offset, unsigned size) {
  uint32_t v = 0;
  if ((offset & ~3u) <= kAdcdat && !clock_.read_ok(reg_name(offset & ~3u))) return 0;
  switch (offset & ~3u) {
    case kAdccon: v = adccon(); break;
    case kAdcpsr: v = psr_; break;
    case kAdcdat:
      v = dat_ | upper_bits_;
      if (con_ & kReadStart) request_start();
      break;
    default:
      report_unknown(offset);
      break;
  }
  return narrow_read(v, offset, size);
}

void Adc::write(uint32_t offset, uint32_t value, unsigned size) {
  if ((offset & ~3u) <= kAdcdat && !clock_.write_ok(reg_name(offset & ~3u), value)) return;
  switch (offset & ~3u) {
    case kAdccon: {
      uint32_t v = merge_write(adccon(), offset, value, size);
      con_ = v & kWritable;
      if (con_ & kSleep) {
        stop_progress();  // standby abandons a conversion
      } else if (v & kStart) {
        request_start();
      }
      break;
    }
    case kAdcpsr: psr_ = merge_write(psr_, offset, value, size) & 0xff; break;
    case kAdcdat:  // read-only
      if (reported_.insert(kAdcdat).second) log_("ADC: write of " + hex(value) + " to read-only ADCDAT ignored");
      break;
    default:
      report_unknown(offset);
      break;
  }
}

}  // namespace sim
