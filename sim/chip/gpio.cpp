#include "chip/gpio.h"

#include <cstdio>


namespace sim {

namespace {
struct PortLayout {
  uint32_t pcon_off, pdat_off, pup_off;  // pup_off 0: no pull-up register
  uint32_t pcon_mask, pdat_mask;
  int pins;
  uint32_t pcon_reset;
};
// Offsets, widths and reset values of the seven ports.
constexpr PortLayout kLayout[IoPorts::kPortCount] = {
    {0x00, 0x04, 0, 0x3ff, 0x3ff, 10, 0x3ff},
    {0x08, 0x0c, 0, 0x7ff, 0x7ff, 11, 0x7ff},
    {0x10, 0x14, 0x18, 0xffffffff, 0xffff, 16, 0x0ff0ffff},
    {0x1c, 0x20, 0x24, 0xffff, 0xff, 8, 0},
    {0x28, 0x2c, 0x30, 0x3ffff, 0x1ff, 9, 0},
    {0x34, 0x38, 0x3c, 0x3fffff, 0x1ff, 9, 0},
    {0x40, 0x44, 0x48, 0xffff, 0xff, 8, 0},
};
constexpr uint32_t kSpucr = 0x4c, kExtint = 0x50, kExtintpnd = 0x54;
constexpr uint32_t kSpucrReset = 0x4;
constexpr int kLineEint4567 = 4;  // after EINT0..3

const char* reg_name(uint32_t reg) {
  static constexpr const char* kNames[] = {
      "PCONA", "PDATA", "PCONB", "PDATB", "PCONC", "PDATC", "PUPC", "PCOND", "PDATD", "PUPD", "PCONE",
      "PDATE", "PUPE",  "PCONF", "PDATF", "PUPF",  "PCONG", "PDATG", "PUPG", "SPUCR", "EXTINT", "EXTINTPND"};
  return reg / 4 < sizeof kNames / sizeof *kNames ? kNames[reg / 4] : "an unknown offset";
}
}  // namespace

IoPorts::IoPorts(const ModelContext& ctx, PinBus& pins)
    : pins_(pins),
      log_(ctx.log),
      irq_(ctx.lines(5)),
      clock_(ctx.gate, ctx.log, "I/O ports"),
      reserved_(ctx.log, "I/O ports") {
  for (int i = 0; i < kPortCount; ++i) ports_[i].pcon = kLayout[i].pcon_reset;
  spucr_ = kSpucrReset;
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

int IoPorts::pin_count(Port p) { return kLayout[static_cast<int>(p)].pins; }

uint32_t IoPorts::function_field(PinId pin) const {
  uint32_t pcon = port(pin.port).pcon;
  switch (pin.port) {
    case Port::A:
    case Port::B: return (pcon >> pin.bit) & 1;
    case Port::F:
      if (pin.bit >= 5) return (pcon >> (10 + 3 * (pin.bit - 5))) & 7;
      return (pcon >> (2 * pin.bit)) & 3;
    default: return (pcon >> (2 * pin.bit)) & 3;
  }
}

PinFunction IoPorts::function(PinId pin) const {
  uint32_t f = function_field(pin);
  if (pin.port == Port::A || pin.port == Port::B) return f ? PinFunction::Function : PinFunction::Output;
  if (f == 0) return PinFunction::Input;
  if (f == 1) return PinFunction::Output;
  return PinFunction::Function;
}

bool IoPorts::input_level(PinId pin) const {
  const PinBus& bus = pins_;
  if (bus.board_driven(pin)) return bus.board_level(pin);
  const PortLayout& l = kLayout[static_cast<int>(pin.port)];
  if (!l.pup_off) return false;  // ports A and B have no pull-ups
  return !((port(pin.port).pup >> pin.bit) & 1);  // PUP bit 0: pull-up on
}

uint32_t IoPorts::read_pdat(Port p) const {
  const PortRegs& r = port(p);
  uint32_t v = r.pdat;
  for (int b = 0; b < pin_count(p); ++b) {
    PinId pin{p, static_cast<uint8_t>(b)};
    // EINT pins are inputs too: their data bit reads the pin.
    bool eint = p == Port::G && function_field(pin) == 3;
    if (function(pin) != PinFunction::Input && !eint) continue;
    v = (v & ~(1u << b)) | (uint32_t(input_level(pin)) << b);
  }
  return v & kLayout[static_cast<int>(p)].pdat_mask;
}

void IoPorts::drive_port(Port p) {
  const PortRegs& r = port(p);
  for (int b = 0; b < pin_count(p); ++b) {
    PinId pin{p, static_cast<uint8_t>(b)};
    bool level = function(pin) == PinFunction::Output ? (r.pdat >> b) & 1 : true;
    pins_.chip_drive(pin, level);
  }
}

bool IoPorts::stable_between_events(uint32_t offset) const {
  uint32_t reg = offset & ~3u;
  for (const PortLayout& l : kLayout)
    if (reg == l.pcon_off || reg == l.pdat_off || (l.pup_off && reg == l.pup_off)) return true;
  return reg == kSpucr || reg == kExtint || reg == kExtintpnd;
}

uint32_t IoPorts::read(uint32_t offset, unsigned size) {
  uint32_t reg = offset & ~3u;
  if (reg <= kExtintpnd && !clock_.read_ok(reg_name(reg))) return 0;
  for (int i = 0; i < kPortCount; ++i) {
    const PortLayout& l = kLayout[i];
    if (reg == l.pcon_off) return narrow_read(ports_[i].pcon, offset, size);
    if (reg == l.pdat_off)
      return narrow_read(frozen_ ? held_pdat_[i] : read_pdat(static_cast<Port>(i)), offset, size);
    if (l.pup_off && reg == l.pup_off) return narrow_read(ports_[i].pup, offset, size);
  }
  switch (reg) {
    case kSpucr: return narrow_read(spucr_, offset, size);
    case kExtint: return narrow_read(extint_, offset, size);
    case kExtintpnd: return narrow_read(extintpnd_, offset, size);
  }
  return reserved_.read(offset);
}

void IoPorts::write(uint32_t offset, uint32_t value, unsigned size) {
  uint32_t reg = offset & ~3u;
  if (reg <= kExtintpnd && !clock_.write_ok(reg_name(reg), value)) return;
  for (auto& fn : write_listeners_) fn(offset, value);
  for (int i = 0; i < kPortCount; ++i) {
    const PortLayout& l = kLayout[i];
    PortRegs& r = ports_[i];
    Port p = static_cast<Port>(i);
    if (reg == l.pcon_off) {
      r.pcon = merge_write(r.pcon, offset, value, size) & l.pcon_mask;
      drive_port(p);
      if (p == Port::G)
        for (int n = 0; n < 8; ++n) eint_update_level(n);
      return;
    }
    if (reg == l.pdat_off) {
      r.pdat = merge_write(r.pdat, offset, value, size) & l.pdat_mask;
      drive_port(p);
      return;
    }
    if (l.pup_off && reg == l.pup_off) {
      r.pup = merge_write(r.pup, offset, value, size) & l.pdat_mask;
      if (p == Port::G)
        for (int n = 0; n < 8; ++n) eint_input_changed(n);  // a floating pin may change level
      return;
    }
  }
  switch (reg) {
    case kSpucr:
      spucr_ = merge_write(spucr_, offset, value, size) & 7;
      if (spucr_ != kSpucrReset && !spucr_reported_) {
        spucr_reported_ = true;
        char buf[128];
        std::snprintf(buf, sizeof buf, "I/O ports: SPUCR = 0x%x stored; data-bus pull-ups and stop-mode Hi-Z are not modelled", spucr_);
        log_(buf);
      }
      return;
    case kExtint: set_extint(merge_write(extint_, offset, value, size) & 0x77777777); return;
    case kExtintpnd: {
      uint32_t clear = merge_write(0, offset, value, size) & 0xf;
      for (int n = 4; n < 8; ++n)
        if (level_active_[n]) clear &= ~(1u << (n - 4));
      extintpnd_ &= ~clear;
      return;
    }
  }
  reserved_.write(offset, merge_write(0, offset, value, size));
}

void IoPorts::set_extint(uint32_t v) {
  extint_ = v;
  for (int n = 0; n < 8; ++n) eint_update_level(n);
}

bool IoPorts::eint_enabled(int n) const { return function_field(PinId{Port::G, static_cast<uint8_t>(n)}) == 3; }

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

}  // namespace sim
