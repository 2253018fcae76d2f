#include "mmio.h"

#include <cstdio>

#include "core/state_io.h"

namespace sim {

uint32_t UnmodelledRegisters::value(uint32_t addr) const {
  auto it = words_.find(addr & ~3u);
  return it == words_.end() ? 0 : it->second;
}

void UnmodelledRegisters::report(uint32_t word_addr, const char* what) {
  if (!reported_.insert(word_addr).second) return;
  char line[96];
  std::snprintf(line, sizeof line, "unmodelled register 0x%08x: first %s", word_addr, what);
  if (log_) log_(line);
}

uint32_t UnmodelledRegisters::read(uint32_t addr, unsigned size) {
  report(addr & ~3u, "read");
  return narrow_read(value(addr), addr, size);
}

void UnmodelledRegisters::write(uint32_t addr, uint32_t v, unsigned size) {
  report(addr & ~3u, "write");
  uint32_t& w = words_[addr & ~3u];
  w = merge_write(w, addr, v, size);
}

MmioWindow::MmioWindow(uint32_t base, uint32_t size, UnmodelledRegisters* fallback)
    : base_(base), size_(size), fallback_(fallback), pages_(size >> 12) {}

MmioWindow::~MmioWindow() = default;

void MmioWindow::attach(uint32_t addr, uint32_t size, MmioDevice* dev) {
  // The device's answers for every word from `addr` to the end of its last
  // page, trimmed to the last word that differs from those after it.
  uint32_t end = (addr + size + 0xfff) & ~0xfffu;
  auto map = std::make_unique<RegisterMap>();
  for (uint32_t rel = 0; rel < end - addr; rel += 4) {
    Slot s;
    s.storage = dev->read_storage(rel);
    s.stable = dev->stable_between_events(rel);
    s.plain = dev->plain_register(rel);
    map->push_back(s);
  }
  auto same = [](const Slot& a, const Slot& b) {
    return a.storage == b.storage && a.stable == b.stable && a.plain == b.plain;
  };
  while (map->size() > 1 && same(map->back(), (*map)[map->size() - 2])) map->pop_back();
  if (map->empty()) map->push_back({});
  for (uint32_t a = addr & ~0xfffu; a < addr + size; a += 0x1000) {
    Page& p = pages_[(a - base_) >> 12];
    p.dev = dev;
    p.dev_base = addr;
    p.slots = map->data();
    p.last = uint32_t(map->size() - 1);
  }
  maps_.push_back(std::move(map));
}

MmioDevice* MmioWindow::device_at(uint32_t addr) const {
  return pages_[(addr - base_) >> 12].dev;
}

// Pages without a model: plain storage, never stable for fast-forward.
uint32_t MmioWindow::read_unmodelled(uint32_t addr, unsigned size) {
  *unstable_ = true;
  return fallback_->read(addr, size);
}

void MmioWindow::write_unmodelled(uint32_t addr, uint32_t value, unsigned size) {
  *unstable_ = true;
  fallback_->write(addr, value, size);
}

void UnmodelledRegisters::serialize(StateIo& io) { io(words_, reported_); }

}  // namespace sim
