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

namespace {
// The slots of a page without a device: every word unmodelled.
const MmioWindow::Slot kNoDevice[MmioWindow::kPageWords] = {};
const uint32_t* const kNoDirectReads[MmioWindow::kPageWords] = {};
const arm7::RegisterWrite kNoDirectWrites[MmioWindow::kPageWords] = {};
}  // namespace

MmioWindow::MmioWindow(uint32_t base, uint32_t size, UnmodelledRegisters* fallback)
    : base_(base), size_(size), fallback_(fallback),
      pages_(size >> 12, Page{nullptr, kNoDevice, 0, kNoDirectReads, kNoDirectWrites}) {}

MmioWindow::~MmioWindow() = default;

void MmioWindow::attach(uint32_t addr, uint32_t size, MmioDevice* dev) {
  for (uint32_t a = addr & ~0xfffu; a < addr + size; a += 0x1000) {
    // Every word of the page from the device's base on is the device's.
    auto table = std::make_unique<Slot[]>(kPageWords);
    auto direct = std::make_unique<const uint32_t*[]>(kPageWords);
    auto writes = std::make_unique<arm7::RegisterWrite[]>(kPageWords);
    for (uint32_t w = 0; w < kPageWords; ++w) {
      uint32_t at = a + 4 * w;
      direct[w] = nullptr;
      if (at < addr) continue;
      Slot& s = table[w];
      s.storage = dev->read_storage(at - addr);
      s.flags = kModelled | (dev->stable_between_events(at - addr) ? kStable : 0) |
                (dev->plain_register(at - addr) ? kPlain : 0);
      if (s.flags & kStable) direct[w] = s.storage;
      if ((s.flags & kStable) && !s.storage) dev->bind_direct_read(at - addr, &direct[w]);
      if (MmioDevice::DirectWrite fn = dev->direct_write(at - addr))
        writes[w] = {fn, dev, (s.flags & kPlain) ? nullptr : &unstable_};
    }
    Page& p = pages_[(a - base_) >> 12];
    p.dev = dev;
    p.dev_base = addr;
    p.slots = table.get();
    p.direct = direct.get();
    p.writes = writes.get();
    tables_.push_back(std::move(table));
    direct_tables_.push_back(std::move(direct));
    write_tables_.push_back(std::move(writes));
  }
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
