#include "chip/bdma.h"
#include "core/state_io.h"

#include <algorithm>

#include "chip/iis.h"
#include "chip/memctl.h"
#include "core/memory_map.h"

namespace sim {

using namespace bdma_regs;

namespace {
constexpr uint32_t kAddrMask = bdisrc::Address::mask;
constexpr uint32_t kArbitrationCycles = 1;
// Bytes per unit for the unit-size code (11, not used, moves a word).
constexpr uint32_t unit_bytes(uint32_t isrc) { return 1u << std::min<uint32_t>(bdisrc::UnitSize::get(isrc), 2); }
}  // namespace

Bdma::Bdma(const ModelContext& ctx, SystemBus& bus, const MemoryController& memctl, const Iis& iis)
    : sched_(ctx.scheduler),
      master_(ctx.clock),
      irq_(ctx.line(0)),
      bus_(bus),
      memctl_(memctl),
      iis_(iis),
      log_(ctx.log, "BDMA") {
  slot_ = sched_.add_slot("BDMA0 unit", [this] { unit_done(); });
  // CLKCON bit 7 clocks the channel.
  ctx.gate.on_change([this, gate = ctx.gate] { set_clock_enabled(gate.clocked()); });
  clock_on_ = ctx.gate.clocked();
}

uint32_t Bdma::step(uint32_t addr, uint32_t mode, uint32_t unit) {
  switch (mode) {
    case kStepIncrement: return (addr + unit) & kAddrMask;
    case kStepDecrement: return (addr - unit) & kAddrMask;
    default: return addr;  // 11 fixed (00 is not used: kept fixed)
  }
}

// What one access costs on the bus: on-chip SRAM 1 cycle, a register behind
// the bridge 2, an external bank what the memory controller's timing for
// that bank and width says (the wait states the CPU pays too).
uint32_t Bdma::access_cycles(uint32_t addr, unsigned size) const {
  if (addr >= kSramBase && addr < kSramBase + kSramSize) return 1;
  if (addr >= kChipRegsBase && addr < kChipRegsBase + kChipRegsSize) return 2;
  int bank = MemoryController::bank_of(addr);
  if (bank < 0) return 2;
  return memctl_.timing(bank).cycles[0][size == 1 ? 0 : size == 2 ? 1 : 2];
}

uint32_t Bdma::unit_cycles() const {
  unsigned unit = unit_bytes(isrc_);
  return kArbitrationCycles + access_cycles(csrc_, unit) + access_cycles(cdes_, unit);
}

uint32_t Bdma::read(uint32_t offset, unsigned size) {
  if (!clock_on_) {
    log_.report("gated", "register read with the BDMA clock off (CLKCON bit 7): the bridge does not answer, read as 0");
    return 0;
  }
  uint32_t w = 0;
  switch (offset & ~3u) {
    case kBdcon0.offset: w = con_ | bdcon::Status::of(status_); break;
    case kBdisrc0.offset: w = isrc_; break;
    case kBdides0.offset: w = ides_; break;
    case kBdicnt0.offset: w = icnt_; break;
    case kBdcsrc0.offset: w = csrc_; break;
    case kBdcdes0.offset: w = cdes_; break;
    case kBdccnt0.offset: w = ccnt_; break;
    default:
      if (offset >= kBdcon1.offset && offset < kChannel1End) {
        log_.report("ch1", "channel 1 (BDCON1..BDCCNT1) is not modelled: plain storage");
        w = ch1_[(offset - kBdcon1.offset) / 4];
      } else {
        log_.report("offset " + hex_value(offset), "access to unknown offset " + hex_value(offset) + ": reads 0");
      }
  }
  return narrow_read(w, offset, size);
}

void Bdma::write(uint32_t offset, uint32_t value, unsigned size) {
  if (!clock_on_) {
    log_.report("gated w", "register write of " + hex_value(value) +
                               " with the BDMA clock off (CLKCON bit 7): the bridge does not take it, lost");
    return;
  }
  switch (offset & ~3u) {
    case kBdcon0.offset: {
      uint32_t v = merge_write(con_, offset, value, size);
      uint32_t command = bdcon::Command::get(v);
      if (command == bdcon::kCancel && enabled()) {
        icnt_ &= ~bdicnt::Enable::mask;
        status_ = bdcon::kReady;
        sched_.disarm(slot_);
        busy_ = false;
      } else if (command == 1 || command == 2) {
        log_.report("cmd", "BDCON0 = " + hex_value(v) + ": command " + std::to_string(command) +
                               " is reserved (only 11, cancel, acts): ignored");
      }
      if (v & bdcon::kUnmodelledBits)
        log_.report("con bits", "BDCON0 = " + hex_value(v) + ": bits 7..6 and 3 (DREQ disable) are stored, not acted on");
      con_ = kBdcon0.written(con_, offset, value, size);  // a command acts once: the field reads 00
      break;
    }
    case kBdisrc0.offset: isrc_ = kBdisrc0.written(isrc_, offset, value, size); break;
    case kBdides0.offset: ides_ = kBdides0.written(ides_, offset, value, size); break;
    case kBdicnt0.offset:
      icnt_ = kBdicnt0.written(icnt_, offset, value, size);
      if (enabled()) {
        start();
      } else {
        status_ = bdcon::kReady;
        sched_.disarm(slot_);
        busy_ = false;
      }
      break;
    case kBdcsrc0.offset: case kBdcdes0.offset: case kBdccnt0.offset:
      log_.report("ro", "write of " + hex_value(value) + " to the read-only current register at " + hex_value(offset) + " ignored");
      break;
    default:
      if (offset >= kBdcon1.offset && offset < kChannel1End) {
        log_.report("ch1", "channel 1 (BDCON1..BDCCNT1) is not modelled: plain storage");
        uint32_t& r = ch1_[(offset - kBdcon1.offset) / 4];
        r = merge_write(r, offset, value, size);
      } else {
        log_.report("offset " + hex_value(offset), "write of " + hex_value(value) + " to unknown offset " + hex_value(offset) + " ignored");
      }
  }
}

void Bdma::start() {
  csrc_ = bdisrc::Address::get(isrc_);
  cdes_ = bdides::Address::get(ides_);
  ccnt_ = bdicnt::Count::get(icnt_);
  status_ = bdcon::kRunning;
  sched_.disarm(slot_);
  busy_ = false;
  if (bdicnt::RequestSource::get(icnt_) != bdicnt::kSourceIis)
    log_.report("src", "BDICNT0 = " + hex_value(icnt_) + ": request sources other than the IIS (01) are not modelled: no request");
  if (bdicnt::TransferMode::get(icnt_) != bdicnt::kHandshake)
    log_.report("mode", "BDICNT0 = " + hex_value(icnt_) + ": transfer modes other than handshake (01) are served one unit per request");
  uint32_t ints = bdicnt::Interrupt::get(icnt_);
  if (ints == 1 || ints == 2)
    log_.report("int", "BDICNT0 = " + hex_value(icnt_) + ": interrupt modes 01/10 are not modelled: no interrupt");
  if (bdides::Direction::get(ides_) == 0)
    log_.report("dir", "BDIDES0 = " + hex_value(ides_) + ": transfer direction 00 is reserved: the channel moves nothing");
  if (bdisrc::Step::get(isrc_) == 0 || bdides::Step::get(ides_) == 0)
    log_.report("step", "BDISRC0/BDIDES0 = " + hex_value(isrc_) + "/" + hex_value(ides_) +
                            ": address step 00 is not used: the address stays fixed");
  if (bdisrc::UnitSize::get(isrc_) == 3) log_.report("unit", "BDISRC0 = " + hex_value(isrc_) + ": unit size 11 is not used: moved as a word");
  if (icnt_ & (bdicnt::Reserved::mask | bdicnt::Reserved2::mask))
    log_.report("icnt rsv", "BDICNT0 = " + hex_value(icnt_) + ": bits 29..28 and 25..24 are reserved: stored, not acted on");
  request_changed(present());
}

Picos Bdma::present() const {
  const Scheduler& s = sched_;
  return s.in_event() ? s.fire_time() : master_.now();
}

void Bdma::set_clock_enabled(bool on) {
  if (on == clock_on_) return;
  clock_on_ = on;
  if (on) request_changed(present());
}

bool Bdma::line() const {
  return bdicnt::RequestSource::get(icnt_) == bdicnt::kSourceIis && iis_.dma_request();
}

// Enabled, clocked and programmed to move something.
bool Bdma::can_run() {
  if (!clock_on_ || !enabled() || bdides::Direction::get(ides_) == 0) return false;
  if (ccnt_ == 0) {  // a count of 0 moves nothing and ends at once
    status_ = bdcon::kTerminalCount;
    icnt_ &= ~bdicnt::Enable::mask;
    return false;
  }
  return true;
}

void Bdma::request_seen(Picos at) {
  if (!can_run() || !line()) return;
  busy_ = true;
  sched_.arm(slot_, at + time_of_cycles(unit_cycles(), master_.hz()));
}

void Bdma::unit_done() {
  // Still busy while the data moves: a request the write raises waits for
  // the unit to end.
  if (can_run() && line()) transfer();
  busy_ = false;
  request_changed(sched_.fire_time());
}

void Bdma::transfer() {
  uint32_t unit = unit_bytes(isrc_);
  switch (unit) {
    case 1: bus_.write(cdes_, bus_.read(csrc_, 1), 1); break;
    case 2: bus_.write(cdes_, bus_.read(csrc_, 2), 2); break;
    default: bus_.write(cdes_, bus_.read(csrc_, 4), 4); break;
  }
  ++units_;
  csrc_ = step(csrc_, bdisrc::Step::get(isrc_), unit);
  cdes_ = step(cdes_, bdides::Step::get(ides_), unit);
  ccnt_ = ccnt_ > unit ? ccnt_ - unit : 0;
  if (ccnt_ != 0) return;
  ++tcs_;
  status_ = bdcon::kTerminalCount;
  if (bdicnt::Interrupt::get(icnt_) == bdicnt::kIntAtTerminalCount) irq_.request();
  if (bdicnt::AutoReload::in(icnt_)) {
    csrc_ = bdisrc::Address::get(isrc_);
    cdes_ = bdides::Address::get(ides_);
    ccnt_ = bdicnt::Count::get(icnt_);
    status_ = bdcon::kRunning;
  } else {
    icnt_ &= ~bdicnt::Enable::mask;
  }
}

void Bdma::serialize(StateIo& io) {
  io(con_, isrc_, ides_, icnt_, csrc_, cdes_, ccnt_, status_, clock_on_, busy_, ch1_, units_, tcs_);
}

}  // namespace sim
