#include "scheduler.h"

#include <map>

#include "core/state_io.h"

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

// Names may repeat (two UARTs' lines are named apart, but nothing forces
// it): the n-th slot of a name matches the n-th slot of that name.
void Scheduler::serialize(StateIo& io) {
  io(now_);
  uint64_t n = slots_.size();
  io(n);
  if (io.saving()) {
    for (Entry& e : slots_) io(e.name, e.at);
    return;
  }
  std::map<std::string, std::vector<Slot>> by_name;
  for (Slot i = 0; i < static_cast<Slot>(slots_.size()); ++i) by_name[slots_[i].name].push_back(i);
  std::map<std::string, size_t> seen;
  for (Entry& e : slots_) e.at = kNever;
  for (uint64_t i = 0; i < n && io.ok(); ++i) {
    std::string name;
    Picos at = kNever;
    io(name, at);
    size_t k = seen[name]++;
    auto it = by_name.find(name);
    if (it == by_name.end() || k >= it->second.size()) {
      if (at != kNever) io.fail("the pending event \"" + name + "\" has no model on this board");
      continue;
    }
    slots_[it->second[k]].at = at;
  }
  recompute_next();
}

}  // namespace sim
