#include "scheduler.h"

namespace sim {

Scheduler::Slot Scheduler::add_slot(std::string name, std::function<void()> fire) {
  slots_.push_back(Entry{std::move(name), std::move(fire), kNever});
  return static_cast<Slot>(slots_.size() - 1);
}

void Scheduler::arm(Slot slot, Picos at) {
  Picos was = slots_[slot].at;
  slots_[slot].at = at;
  if (at < next_)
    next_ = at;
  else if (was == next_)
    recompute_next();  // the earliest event moved later
}

void Scheduler::disarm(Slot slot) {
  Picos was = slots_[slot].at;
  slots_[slot].at = kNever;
  if (was == next_) recompute_next();
}

void Scheduler::recompute_next() {
  Picos n = kNever;
  for (const Entry& e : slots_)
    if (e.at < n) n = e.at;
  next_ = n;
}

void Scheduler::run_due() {
  while (next_ <= now_) {
    Slot first = -1;
    for (Slot i = 0; i < static_cast<Slot>(slots_.size()); ++i)
      if (slots_[i].at == next_) {
        first = i;
        break;
      }
    Entry& e = slots_[first];
    fire_time_ = e.at;
    e.at = kNever;
    recompute_next();
    in_event_ = true;
    e.fire();
    in_event_ = false;
  }
}

}  // namespace sim
