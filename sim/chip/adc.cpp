#include "chip/adc.h"
#include "core/state_io.h"

#include <cstdio>
#include <string>

namespace sim {

using namespace adc_regs;

namespace {
// Stored as written; ENABLE_START and FLAG come from the conversion's phase.
constexpr uint32_t kStoredBits = adccon::ReadStart::mask | adccon::InputSelect::mask | adccon::Sleep::mask;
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

Picos Adc::converter_clock() const { return period_of(master_.hz()) * 2 * (psr_ + 1); }

Picos Adc::conversion_time() const { return converter_clock() * kClocksPerConversion; }

uint32_t Adc::adccon() const {
  return con_ | adccon::Flag::of(flag_) | adccon::EnableStart::of(phase_ == Phase::Starting);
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
  if (adccon::Sleep::in(con_)) return;  // standby: starts are ignored
  // A new start abandons a conversion in progress.
  phase_ = Phase::Starting;
  schedule(converter_clock());
}

void Adc::fire() {
  if (phase_ == Phase::Starting) {
    phase_ = Phase::Converting;
    flag_ = false;
    last_channel_ = static_cast<int>(adccon::InputSelect::get(con_));
    AnalogInput* in = inputs_[last_channel_];
    sample_ = in ? static_cast<uint16_t>(adcdat::Result::get(in->analog_code(last_channel_))) : 0;
    phase_len_ = conversion_time();
    schedule(phase_len_);
  } else if (phase_ == Phase::Converting) {
    phase_ = Phase::Idle;
    dat_ = sample_;
    // Bits 31..10 are not defined by the chip: a pattern that changes with
    // every conversion, so a driver that does not mask them is caught.
    upper_seed_ = upper_seed_ * 1664525u + 1013904223u;
    upper_bits_ = upper_seed_ & ~kAdcdat.read_mask;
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

uint32_t Adc::read(uint32_t offset, unsigned size) {
  const Reg* decl = find_reg(kRegisters, offset);
  if (!decl) {
    report_unknown(offset);
    return 0;
  }
  if (!clock_.read_ok(decl->name)) return 0;
  uint32_t v = 0;
  switch (decl->offset) {
    case kAdccon.offset: v = adccon(); break;
    case kAdcpsr.offset: v = psr_; break;
    default:  // ADCDAT
      v = dat_ | upper_bits_;
      if (adccon::ReadStart::in(con_)) request_start();
      break;
  }
  return narrow_read(v, offset, size);
}

void Adc::write(uint32_t offset, uint32_t value, unsigned size) {
  const Reg* decl = find_reg(kRegisters, offset);
  if (!decl) return report_unknown(offset);
  if (!clock_.write_ok(decl->name, value)) return;
  switch (decl->offset) {
    case kAdccon.offset: {
      uint32_t v = merge_write(adccon(), offset, value, size);
      con_ = v & kStoredBits;
      if (adccon::Sleep::in(con_)) {
        stop_progress();  // standby abandons a conversion
      } else if (adccon::EnableStart::in(v)) {
        request_start();
      }
      break;
    }
    case kAdcpsr.offset: psr_ = kAdcpsr.written(psr_, offset, value, size); break;
    default:  // ADCDAT is read-only
      if (reported_.insert(kAdcdat.offset).second) log_("ADC: write of " + hex(value) + " to read-only ADCDAT ignored");
      break;
  }
}

void Adc::serialize(StateIo& io) {
  io(con_, flag_, psr_, dat_, upper_seed_, upper_bits_, phase_, remaining_, phase_len_, sample_, last_channel_,
     conversions_, reported_);
}

}  // namespace sim
