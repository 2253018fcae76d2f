#include "board/touch_panel.h"
#include "core/state_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace sim {

namespace {
constexpr PinId kSwitchPins[4] = {{Port::E, 4}, {Port::E, 5}, {Port::E, 6}, {Port::E, 7}};

uint16_t to_code(double v) { return static_cast<uint16_t>(std::clamp(std::lround(v), 0l, 1023l)); }
}  // namespace

TouchPanel::Calibration TouchPanel::Calibration::from_seed(uint64_t seed) {
  // splitmix64: the same draws from a seed on every host and library.
  auto next = [&seed] {
    uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  Calibration c;
  auto& cross = c.points[2];
  cross.first += static_cast<int>(next() % 5) - 2;
  cross.second += static_cast<int>(next() % 5) - 2;
  for (Picos* wait : {&c.first_delay, &c.hold, &c.gap}) *wait += static_cast<Picos>(next() % 1001) * (*wait / 2500);
  return c;
}

TouchPanel::TouchPanel(const ModelContext& ctx, PinBus& pins)
    : sched_(ctx.scheduler), master_(ctx.clock), log_(ctx.log), pins_(pins) {
  auto& s = sched_;
  events_slot_ = s.add_slot("touch panel pen", [this] { fire_events(); });
  settle_slot_ = s.add_slot("touch panel switches", [this] { settle(); });
  for (PinId p : kSwitchPins)
    pins_.on_chip_change(p, [this](PinId, bool) {
      auto& sc = sched_;
      if (!sc.armed(settle_slot_)) sc.arm(settle_slot_, sc.now());
    });
}

uint8_t TouchPanel::pattern() const {
  uint8_t v = 0;
  for (int i = 0; i < 4; ++i)
    if (pins_.chip_level(kSwitchPins[i])) v |= static_cast<uint8_t>(1u << i);
  return v;
}

uint16_t TouchPanel::code_x(double x) const { return to_code(map_.x_left + (map_.x_right - map_.x_left) * x / 319.0); }
uint16_t TouchPanel::code_y(double y) const { return to_code(map_.y_top + (map_.y_bottom - map_.y_top) * y / 239.0); }

void TouchPanel::set_noise(int amplitude, uint32_t seed) {
  noise_ = std::max(amplitude, 0);
  noise_rng_.seed(seed);
}

uint16_t TouchPanel::with_noise(uint16_t code) {
  if (!noise_) return code;
  int delta = static_cast<int>(noise_rng_() % (2u * noise_ + 1)) - noise_;
  return static_cast<uint16_t>(std::clamp(code + delta, 0, 1023));
}

// The sense line charging towards `code` since the last switch change.
uint16_t TouchPanel::settled(double code) const {
  Picos t = master_.now() - settle_from_;
  if (map_.settle_tau == 0) return to_code(code);
  return to_code(code * (1.0 - std::exp(-static_cast<double>(t) / static_cast<double>(map_.settle_tau))));
}

int TouchPanel::pen_x() const { return static_cast<int>(std::clamp(std::lround(x_), 0l, 319l)); }
int TouchPanel::pen_y() const { return static_cast<int>(std::clamp(std::lround(y_), 0l, 239l)); }

uint16_t TouchPanel::floating_code() {
  // xorshift: arbitrary but reproducible codes
  float_state_ ^= float_state_ << 13;
  float_state_ ^= float_state_ >> 17;
  float_state_ ^= float_state_ << 5;
  return static_cast<uint16_t>(float_state_ & 0x3ff);
}

uint16_t TouchPanel::analog_code(int channel) {
  uint8_t p = pattern();
  if (p == kMeasureX || p == kMeasureY) {
    int sense = p == kMeasureX ? kXChannel : kYChannel;
    if (channel != sense) return 0;
    if (!down_) return floating_code();
    return with_noise(settled(p == kMeasureX ? code_x(x_) : code_y(y_)));
  }
  if (p != kIdle && reported_.insert(p).second) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "touch panel: switch pattern PE7..PE4 = %d%d%d%d: sense lines floating",
                  (p >> 3) & 1, (p >> 2) & 1, (p >> 1) & 1, p & 1);
    log_(buf);
  }
  return floating_code();
}

void TouchPanel::pen_down(double x, double y, Picos at) { schedule(at, {Kind::Down, x, y}); }
void TouchPanel::move(double x, double y, Picos at) { schedule(at, {Kind::Move, x, y}); }
void TouchPanel::pen_up(Picos at) { schedule(at, {Kind::Up, 0, 0}); }

void TouchPanel::schedule(Picos at, Event e) {
  events_.emplace(std::max(at, master_.now()), e);
  fire_events();  // events due now take effect at once
}

void TouchPanel::fire_events() {
  Picos now = master_.now();
  while (!events_.empty() && events_.begin()->first <= now) {
    Event e = events_.begin()->second;
    events_.erase(events_.begin());
    if (e.kind == Kind::Up) {
      down_ = false;
    } else {
      if (e.kind == Kind::Down && !down_) {
        down_ = true;
        settle_from_ = now;  // the plates touch: the sense line starts charging
      }
      x_ = std::clamp(e.x, kLeftEdge, kRightEdge);
      y_ = std::clamp(e.y, kTopEdge, kBottomEdge);
    }
  }
  update_line();
  auto& s = sched_;
  if (events_.empty())
    s.disarm(events_slot_);
  else
    s.arm(events_slot_, events_.begin()->first);
}

void TouchPanel::update_line() {
  if (down_ && settled_pattern_ == kIdle)
    pins_.board_drive(kPenDownPin, false);
  else
    pins_.board_release(kPenDownPin);
}

void TouchPanel::settle() {
  uint8_t p = pattern();
  if (p == settled_pattern_) return;
  settled_pattern_ = p;
  settle_from_ = master_.now();
  update_line();
  count_read(p);
  if (cal_active_) calibration_step(p);
}

void TouchPanel::count_read(uint8_t p) {
  if (!down_) {
    read_saw_x_ = read_saw_y_ = false;
    return;
  }
  if (p == kMeasureX) read_saw_x_ = true;
  if (p == kMeasureY && read_saw_x_) read_saw_y_ = true;
  if (p == kIdle && read_saw_y_) {
    ++touch_reads_;
    read_saw_x_ = read_saw_y_ = false;
  }
}

void TouchPanel::auto_calibrate(const Calibration& c) {
  cal_ = c;
  cal_active_ = true;
  cal_index_ = 0;
  cal_waiting_scan_ = false;
  if (pattern() == kIdle) {
    settled_pattern_ = kIdle;
    calibration_step(kIdle);
  }
}

void TouchPanel::calibration_step(uint8_t p) {
  if (cal_index_ >= cal_.points.size()) return;
  Picos now = master_.now();
  if (!cal_waiting_scan_) {
    // First idle pattern: the dialogue is about to ask for the first corner.
    if (p != kIdle || cal_index_ != 0) return;
    auto [x, y] = cal_.points[0];
    pen_down(x, y, now + cal_.first_delay);
    cal_waiting_scan_ = true;
    cal_saw_x_ = cal_saw_y_ = false;
    return;
  }
  if (!down_) return;  // the touch has not begun yet
  if (p == kMeasureX) cal_saw_x_ = true;
  if (p == kMeasureY && cal_saw_x_) cal_saw_y_ = true;
  if (p != kIdle || !cal_saw_y_) return;
  // This touch has been measured: lift, then touch the next point.
  Picos up = now + cal_.hold;
  pen_up(up);
  ++cal_index_;
  cal_saw_x_ = cal_saw_y_ = false;
  if (cal_index_ < cal_.points.size()) {
    auto [x, y] = cal_.points[cal_index_];
    pen_down(x, y, up + cal_.gap);
  }
}

void TouchPanel::serialize(StateIo& io) {
  io(events_, map_, down_, x_, y_, settle_from_, noise_, noise_rng_, float_state_, reported_, settled_pattern_,
     read_saw_x_, read_saw_y_, touch_reads_);
  io(cal_.points, cal_.first_delay, cal_.hold, cal_.gap, cal_active_, cal_waiting_scan_, cal_saw_x_, cal_saw_y_, cal_index_);
}

}  // namespace sim
