#include "scheduler.h"

#include <map>

#include "core/state_io.h"

namespace sim {

Scheduler::Scheduler() : queue_{kSentinel} {}

Scheduler::Slot Scheduler::add_slot(std::string name, std::function<void()> fire) {
  slots_.push_back(Entry{std::move(name), std::move(fire)});
  at_.push_back(kNever);
  queue_.resize(slots_.size() + 1);  // room for every slot after the sentinel
  return static_cast<Slot>(slots_.size() - 1);
}

// Removes an armed slot from the queue (searched from the back: the slot
// re-armed is mostly one about to fire).
void Scheduler::unqueue(Slot slot) {
  Pending* q = queue_.data();
  size_t i = queued_ - 1;
  while (q[i].slot != slot) --i;  // it is there: the sentinel is no slot
  for (--queued_; i < queued_; ++i) q[i] = q[i + 1];
}

// arm() of a slot already armed, or to kNever.
void Scheduler::rearm(Slot slot, Picos at) {
  Picos was = at_[slot];
  if (was == at) return;
  if (at == kNever) return disarm(slot);
  if (was != kNever) unqueue(slot);
  at_[slot] = at;
  enqueue(slot, at);
  next_ = queue_[queued_ - 1].at;
}

void Scheduler::disarm(Slot slot) {
  Picos was = at_[slot];
  if (was == kNever) return;
  at_[slot] = kNever;
  unqueue(slot);
  next_ = queue_[queued_ - 1].at;
}

void Scheduler::rebuild_queue() {
  queued_ = 1;  // the sentinel
  for (Slot i = 0; i < static_cast<Slot>(at_.size()); ++i)
    if (at_[i] != kNever) enqueue(i, at_[i]);
  next_ = queue_[queued_ - 1].at;
}

void Scheduler::run_due() {
  while (next_ <= now_ && queued_ > 1) {
    Pending p = queue_[--queued_];
    next_ = queue_[queued_ - 1].at;
    fire_time_ = p.at;
    at_[p.slot] = kNever;
    in_event_ = true;
    slots_[p.slot].fire();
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
    for (size_t i = 0; i < slots_.size(); ++i) io(slots_[i].name, at_[i]);
    return;
  }
  std::map<std::string, std::vector<Slot>> by_name;
  for (Slot i = 0; i < static_cast<Slot>(slots_.size()); ++i) by_name[slots_[i].name].push_back(i);
  std::map<std::string, size_t> seen;
  for (Picos& at : at_) at = kNever;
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
    at_[it->second[k]] = at;
  }
  rebuild_queue();
}

}  // namespace sim
