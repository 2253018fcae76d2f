// Memory-mapped devices: the interface every register model implements and
// the bus that routes CPU accesses to them.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "arm7/arm7.h"

namespace sim {

class StateIo;

class MmioDevice {
 public:
  virtual ~MmioDevice() = default;
  virtual const char* name() const = 0;
  // `offset` is relative to the base the device was attached at; `size` is
  // 1, 2 or 4 bytes. Registers are little-endian words: a byte or halfword
  // access sees the corresponding part of the word.
  virtual uint32_t read(uint32_t offset, unsigned size) = 0;
  virtual void write(uint32_t offset, uint32_t value, unsigned size) = 0;
  // What a device says of each register is asked once per word when it is
  // attached (MmioWindow::attach keeps the answers in a table): the answers
  // must depend on the offset alone, never on the device's state.
  //
  // True if reading the register at `offset` has no side effect and its value
  // changes only when a scheduled event fires (at the event's due time) or the
  // CPU writes a register. Fast-forward may then skip iterations of a loop
  // that polls it (see fastforward/fast_forward.h). Only for registers whose
  // model really behaves so: never for counts computed from the time of the
  // read.
  virtual bool stable_between_events(uint32_t offset) const {
    (void)offset;
    return false;
  }
  // True if a write to the register at `offset` only stores the value (read
  // back as written, within the register's bits) and may change the
  // interrupt lines, nothing else. Such registers are also stable. Lets
  // fast-forward skip a loop that writes one back to the value it had.
  virtual bool plain_register(uint32_t offset) const {
    (void)offset;
    return false;
  }
  // For a plain register: the offsets of the device's registers (stable
  // between events) whose values, with the word written, decide all that a
  // write does (the lines it leaves). Fast-forward then keeps what it proved
  // of a pass storing there for the loop's next entries, comparing these
  // too. Empty (the default): a write's effect may depend on more.
  virtual std::span<const uint32_t> plain_register_inputs(uint32_t offset) const {
    (void)offset;
    return {};
  }
  // The word a read of the register at `offset` gives, when reading it does
  // nothing else at all (no side effect, no dependence on time, clocks or
  // access size beyond picking the lanes): the bus then loads it without
  // calling read(). nullptr (the default): read() answers.
  virtual const uint32_t* read_storage(uint32_t offset) const {
    (void)offset;
    return nullptr;
  }
  // A function that makes the write of the register at `offset` (all
  // write() does there, and it needs neither the clock nor the scheduler),
  // which the CPU may call itself while no event is due. It gets the device
  // (an MmioDevice*), the access's address (its low two bits are the
  // lanes), size and value. nullptr (the default): write() answers.
  using DirectWrite = void (*)(void* dev, uint32_t addr, unsigned size, uint32_t value);
  virtual DirectWrite direct_write(uint32_t offset) const {
    (void)offset;
    return nullptr;
  }
  // For a register stable between events without read_storage(), whose
  // read needs read() only in some states (a clock that is off): `entry` is
  // the window's entry for it in the table the CPU loads registers from
  // while no event is due (MmioWindow::direct_reads), given once as the
  // device is attached (the last window it is attached to keeps it). The
  // device points it at a word equal to what read() would give, kept so at
  // every change, or at nullptr while read() must answer.
  virtual void bind_direct_read(uint32_t offset, const uint32_t** entry) {
    (void)offset, (void)entry;
  }
};

// Reports one line of diagnostics (unmodelled register, protocol error...).
using LogSink = std::function<void(const std::string&)>;

// Plain storage for registers that have no model yet: keeps what is written
// and reads it back, and reports the first access to each address once, so a
// missing model is visible.
class UnmodelledRegisters {
 public:
  explicit UnmodelledRegisters(LogSink log) : log_(std::move(log)) {}
  uint32_t read(uint32_t addr, unsigned size);
  void write(uint32_t addr, uint32_t value, unsigned size);
  const std::set<uint32_t>& touched() const { return reported_; }
  uint32_t value(uint32_t addr) const;
  void serialize(StateIo& io);  // the stored words and what was reported

 private:
  void report(uint32_t word_addr, const char* what);
  LogSink log_;
  std::map<uint32_t, uint32_t> words_;
  std::set<uint32_t> reported_;
};

// Helpers for register models that keep 32-bit registers: merge a byte or
// halfword write into the word it belongs to, and extract a narrow read.
inline uint32_t merge_write(uint32_t old, uint32_t offset, uint32_t value, unsigned size) {
  if (size == 4) return value;
  unsigned shift = (offset & 3) * 8;
  uint32_t mask = (size == 1 ? 0xffu : 0xffffu) << shift;
  return (old & ~mask) | ((value << shift) & mask);
}
inline uint32_t narrow_read(uint32_t word, uint32_t offset, unsigned size) {
  if (size == 4) return word;
  unsigned shift = (offset & 3) * 8;
  return (word >> shift) & (size == 1 ? 0xffu : 0xffffu);
}

// Routes accesses inside one mapped window to the attached devices by 4 KB
// page; pages without a device fall back to UnmodelledRegisters.
class MmioWindow {
 public:
  MmioWindow(uint32_t base, uint32_t size, UnmodelledRegisters* fallback);
  ~MmioWindow();
  void attach(uint32_t addr, uint32_t size, MmioDevice* dev);
  uint32_t base() const { return base_; }
  uint32_t size() const { return size_; }
  // Inline: every register access of the CPU comes through here.
  [[gnu::always_inline]] uint32_t read(uint32_t offset, unsigned size) {
    const Page& p = pages_[offset >> 12];
    const Slot& s = p.slots[(offset & 0xfff) >> 2];
    if (s.flags & kModelled) [[likely]] {
      if (!(s.flags & kStable)) *unstable_ = true;
      // Devices sit on word boundaries: the lanes are the offset's own.
      if (s.storage) return narrow_read(*s.storage, offset, size);
      return p.dev->read(base_ + offset - p.dev_base, size);
    }
    return read_unmodelled(base_ + offset, size);
  }
  [[gnu::always_inline]] void write(uint32_t offset, uint32_t value, unsigned size) {
    const Page& p = pages_[offset >> 12];
    const Slot& s = p.slots[(offset & 0xfff) >> 2];
    if (s.flags & kModelled) [[likely]] {
      if (!(s.flags & kPlain)) *unstable_ = true;
      return p.dev->write(base_ + offset - p.dev_base, value, size);
    }
    write_unmodelled(base_ + offset, value, size);
  }
  MmioDevice* device_at(uint32_t addr) const;
  // Per word of the 4 KB page holding `offset`: the storage of each register
  // a read may load without asking anything (MmioDevice::read_storage, and
  // stable between events, so fast-forward needs no word of it), or nullptr.
  // kPageWords entries; valid until the next attach() to that page.
  const uint32_t* const* direct_reads(uint32_t offset) const { return pages_[offset >> 12].direct; }
  // The same for writes: each register's MmioDevice::direct_write, with
  // the unstable flag set first where the register is not plain.
  const arm7::RegisterWrite* direct_writes(uint32_t offset) const { return pages_[offset >> 12].writes; }
  // Set to true by any write (except to a plain register), or any read of a
  // register that is not stable between events (or has no model); nullptr:
  // not watched.
  void set_unstable_flag(bool* flag) { unstable_ = flag ? flag : &unwatched_; }

  // What the window keeps of each word of a page (asked of the device once,
  // in attach(), so an access looks it up instead of asking).
  enum : uint8_t { kModelled = 1, kStable = 2, kPlain = 4 };
  struct Slot {
    const uint32_t* storage = nullptr;  // MmioDevice::read_storage
    uint8_t flags = 0;                  // 0: no device answers there
  };
  static constexpr uint32_t kPageWords = 0x1000 / 4;

 private:
  struct Page {
    MmioDevice* dev = nullptr;
    const Slot* slots = nullptr;  // kPageWords of them
    uint32_t dev_base = 0;
    const uint32_t* const* direct = nullptr;  // kPageWords of them
    const arm7::RegisterWrite* writes = nullptr;  // kPageWords of them
  };
  uint32_t read_unmodelled(uint32_t addr, unsigned size);
  void write_unmodelled(uint32_t addr, uint32_t value, unsigned size);
  uint32_t base_, size_;
  UnmodelledRegisters* fallback_;
  std::vector<Page> pages_;
  std::vector<std::unique_ptr<Slot[]>> tables_;  // the attached pages' slots
  std::vector<std::unique_ptr<const uint32_t*[]>> direct_tables_;  // and direct reads
  std::vector<std::unique_ptr<arm7::RegisterWrite[]>> write_tables_;  // and writes
  bool unwatched_ = false;  // where the flag goes while nobody watches
  bool* unstable_ = &unwatched_;
};

}  // namespace sim
