#include "chip/gpio.h"
#include "core/state_io.h"

#include <cstdio>


namespace sim {

using namespace gpio_regs;

namespace {
constexpr int kLineEint4567 = 4;  // after EINT0..3
}  // namespace

IoPorts::IoPorts(const ModelContext& ctx, PinBus& pins)
    : pins_(pins),
      log_(ctx.log),
      irq_(ctx.lines(5)),
      clock_(ctx.gate, ctx.log, "I/O ports"),
      reserved_(ctx.log, "I/O ports") {
  for (int i = 0; i < kPortCount; ++i) {
    ports_[i].pcon = kPorts[i].pcon.reset;
    ports_[i].pdat = kPorts[i].pdat.reset;
    if (kPorts[i].pup) ports_[i].pup = kPorts[i].pup->reset;
  }
  for (int i = 0; i < kPortCount; ++i) drive_port(static_cast<Port>(i));
  for (int n = 0; n < 8; ++n) {
    PinId pin{Port::G, static_cast<uint8_t>(n)};
    eint_level_[n] = input_level(pin);
    pins_.on_board_change(pin, [this, n](PinId, bool) { eint_input_changed(n); });
  }
  // The data registers' input bits are sampled on the port clock: when it
  // stops they keep the last levels.
  ctx.gate.on_change([this] {
    bool on = clock_.clocked();
    if (!on && !frozen_)
      for (int i = 0; i < kPortCount; ++i) held_pdat_[i] = read_pdat(static_cast<Port>(i));
    frozen_ = !on;
  });
}

int IoPorts::pin_count(Port p) { return kPorts[static_cast<int>(p)].pins; }

namespace {

// A pin's field of its port's PCON value (inlined: a data register read asks
// it for every pin).
[[gnu::always_inline]] inline uint32_t field_of(uint32_t pcon, PinId pin) {
  switch (pin.port) {
    case Port::A:
    case Port::B: return (pcon >> pin.bit) & 1;
    case Port::F:
      if (pin.bit >= pcon::kPortFWideFrom)
        return (pcon >> (pcon::kPortFWideShift + 3 * (pin.bit - pcon::kPortFWideFrom))) & 7;
      return (pcon >> (2 * pin.bit)) & 3;
    default: return (pcon >> (2 * pin.bit)) & 3;
  }
}

}  // namespace

uint32_t IoPorts::function_field(PinId pin) const { return field_of(port(pin.port).pcon, pin); }

PinFunction IoPorts::function(PinId pin) const {
  uint32_t f = function_field(pin);
  if (pin.port == Port::A || pin.port == Port::B) return f ? PinFunction::Function : PinFunction::Output;
  if (f == pcon::kInput) return PinFunction::Input;
  if (f == pcon::kOutput) return PinFunction::Output;
  return PinFunction::Function;
}

bool IoPorts::input_level(PinId pin) const {
  const PinBus& bus = pins_;
  if (bus.board_driven(pin)) return bus.board_level(pin);
  if (!kPorts[static_cast<int>(pin.port)].pup) return false;  // ports A and B have no pull-ups
  return !((port(pin.port).pup >> pin.bit) & 1);  // PUP bit 0: pull-up on
}

uint32_t IoPorts::read_pdat(Port p) const {
  const PortRegs& r = port(p);
  uint32_t v = r.pdat;
  if (p == Port::A || p == Port::B) return v & kPorts[static_cast<int>(p)].pdat.read_mask;  // no input pins
  for (int b = 0; b < pin_count(p); ++b) {
    PinId pin{p, static_cast<uint8_t>(b)};
    // EINT pins are inputs too: their data bit reads the pin.
    uint32_t f = field_of(r.pcon, pin);
    if (f != pcon::kInput && !(p == Port::G && f == pcon::kEint)) continue;
    // input_level(), inlined.
    bool level = pins_.board_driven(pin) ? pins_.board_level(pin) : !((r.pup >> b) & 1);
    v = (v & ~(1u << b)) | (uint32_t(level) << b);
  }
  return v & kPorts[static_cast<int>(p)].pdat.read_mask;
}

void IoPorts::drive_port(Port p) {
  const PortRegs& r = port(p);
  for (int b = 0; b < pin_count(p); ++b) {
    PinId pin{p, static_cast<uint8_t>(b)};
    bool level = function(pin) == PinFunction::Output ? (r.pdat >> b) & 1 : true;
    pins_.chip_drive(pin, level);
  }
}

// Every register modelled here is stable.
bool IoPorts::stable_between_events(uint32_t offset) const { return find_reg(kRegisters, offset) != nullptr; }

uint32_t IoPorts::read(uint32_t offset, unsigned size) {
  const Reg* decl = find_reg(kRegisters, offset);
  if (!decl) return reserved_.read(offset);
  if (!clock_.read_ok(decl->name)) return 0;
  for (int i = 0; i < kPortCount; ++i) {
    const PortDecl& d = kPorts[i];
    if (d.pcon.at(offset)) return narrow_read(ports_[i].pcon, offset, size);
    if (d.pdat.at(offset))
      return narrow_read(frozen_ ? held_pdat_[i] : read_pdat(static_cast<Port>(i)), offset, size);
    if (d.pup && d.pup->at(offset)) return narrow_read(ports_[i].pup, offset, size);
  }
  switch (decl->offset) {
    case kSpucr.offset: return narrow_read(spucr_, offset, size);
    case kExtint.offset: return narrow_read(extint_, offset, size);
    default: return narrow_read(extintpnd_, offset, size);
  }
}

void IoPorts::write(uint32_t offset, uint32_t value, unsigned size) {
  const Reg* decl = find_reg(kRegisters, offset);
  if (decl && !clock_.write_ok(decl->name, value)) return;
  for (auto& fn : write_listeners_) fn(offset, value);
  if (!decl) return reserved_.write(offset, merge_write(0, offset, value, size));
  for (int i = 0; i < kPortCount; ++i) {
    const PortDecl& d = kPorts[i];
    PortRegs& r = ports_[i];
    Port p = static_cast<Port>(i);
    if (d.pcon.at(offset)) {
      r.pcon = d.pcon.written(r.pcon, offset, value, size);
      drive_port(p);
      if (p == Port::G)
        for (int n = 0; n < 8; ++n) eint_update_level(n);
      return;
    }
    if (d.pdat.at(offset)) {
      r.pdat = d.pdat.written(r.pdat, offset, value, size);
      drive_port(p);
      return;
    }
    if (d.pup && d.pup->at(offset)) {
      r.pup = d.pup->written(r.pup, offset, value, size);
      if (p == Port::G)
        for (int n = 0; n < 8; ++n) eint_input_changed(n);  // a floating pin may change level
      return;
    }
  }
  switch (decl->offset) {
    case kSpucr.offset:
      spucr_ = kSpucr.written(spucr_, offset, value, size);
      if (spucr_ != kSpucr.reset && !spucr_reported_) {
        spucr_reported_ = true;
        char buf[128];
        std::snprintf(buf, sizeof buf, "I/O ports: SPUCR = 0x%x stored; data-bus pull-ups and stop-mode Hi-Z are not modelled", spucr_);
        log_(buf);
      }
      return;
    case kExtint.offset: set_extint(kExtint.written(extint_, offset, value, size)); return;
    default: {  // EXTINTPND
      uint32_t clear = merge_write(0, offset, value, size) & kExtintpnd.read_mask;
      for (int n = 4; n < 8; ++n)
        if (level_active_[n]) clear &= ~(1u << (n - 4));
      extintpnd_ &= ~clear;
      return;
    }
  }
}

void IoPorts::set_extint(uint32_t v) {
  extint_ = v;
  for (int n = 0; n < 8; ++n) eint_update_level(n);
}

bool IoPorts::eint_enabled(int n) const {
  return function_field(PinId{Port::G, static_cast<uint8_t>(n)}) == pcon::kEint;
}

void IoPorts::eint_request(int n) {
  if (n < 4) {
    irq_[n].request();
  } else {
    extintpnd_ |= 1u << (n - 4);
    irq_[kLineEint4567].request();
  }
}

void IoPorts::eint_set_level(int n, bool active) {
  if (level_active_[n] == active) return;
  level_active_[n] = active;
  if (n < 4) {
    irq_[n].set(active);
    return;
  }
  if (active) extintpnd_ |= 1u << (n - 4);
  bool any = level_active_[4] || level_active_[5] || level_active_[6] || level_active_[7];
  irq_[kLineEint4567].set(any);
}

// Re-evaluates a level-mode request after a change of configuration or level.
void IoPorts::eint_update_level(int n) {
  int mode = eint_mode(n);
  bool active = false;
  if (eint_enabled(n) && mode <= 1) active = eint_level_[n] == (mode == 1);
  eint_set_level(n, active);
}

void IoPorts::eint_input_changed(int n) {
  bool level = input_level(PinId{Port::G, static_cast<uint8_t>(n)});
  bool old = eint_level_[n];
  eint_level_[n] = level;
  if (level != old && eint_enabled(n)) {
    int mode = eint_mode(n);
    bool falling = old && !level;
    bool fire = (mode == 2 || mode == 3) ? falling : (mode == 4 || mode == 5) ? !falling : mode >= 6;
    if (fire) eint_request(n);
  }
  eint_update_level(n);
}

void IoPorts::serialize(StateIo& io) {
  io(ports_, spucr_, extint_, extintpnd_, eint_level_, level_active_, frozen_, held_pdat_, spucr_reported_);
}

}  // namespace sim
