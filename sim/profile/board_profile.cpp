#include "profile/board_profile.h"

#include <cerrno>
#include <cstring>

#include "chip/intc.h"

namespace sim {

BoardProfile::BoardProfile(Board& board, uint64_t frame_cycles) : board_(board), irqs_(frame_cycles) {
  if (board.has_firmware()) map_.add_elf(board.elf());
  map_.add_range(kRomBase, kRomBase + kRomSize, "[boot rom]");
  profiler_ = std::make_unique<Profiler>(map_, board.cpu().pc(), board.cycles(), map_.at(kRomBase));
  profiler_->set_overrun_budget(frame_cycles);
  // Started in the middle of an interrupt handler (the window's F9): its
  // return goes back to LR - 4.
  uint32_t mode = board.cpu().cpsr() & 0x1f;
  if (mode == kModeIrq || mode == kModeFiq) {
    arm7::Exception e = mode == kModeIrq ? arm7::Exception::Irq : arm7::Exception::Fiq;
    profiler_->start_inside(e, board.cpu().reg(14) - 4);
    open_.push_back({source_of(e), board.now()});
  }
  profiler_->add_listener(this);
  start_time_ = board.now();
  attached_ = board.cpu().set_observer(profiler_.get());
  board.intc().on_request([this](int line) {
    Scheduler& s = board_.scheduler();
    irqs_.requested(line, s.in_event() ? s.fire_time() : board_.now());
  });
}

BoardProfile::~BoardProfile() {
  board_.cpu().set_observer(nullptr);
  board_.intc().on_request({});
}

void BoardProfile::reset() {
  profiler_->clear(board_.cycles());
  irqs_.clear();
  start_time_ = board_.now();
}

bool BoardProfile::open_trace(const std::string& path, std::string& error) { return trace_.open(path, error); }

Picos BoardProfile::time_of(uint64_t cycles) const {
  uint64_t now = board_.cycles();
  Picos back = (now > cycles ? now - cycles : 0) * period_of(board_.mclk());
  return board_.now() > back ? board_.now() - back : 0;
}

int BoardProfile::source_of(arm7::Exception e) const {
  const InterruptController& intc = board_.intc();
  auto lowest = [](uint32_t bits) { return bits ? __builtin_ctz(bits) : -1; };
  if (e == arm7::Exception::Irq) {
    int bit = lowest(intc.in_service());
    return bit >= 0 ? bit : IrqReport::kSpurious;
  }
  if (e == arm7::Exception::Fiq) {
    int bit = lowest(intc.pending() & intc.mode_bits() & ~intc.mask());
    return IrqReport::kFiqBase + (bit >= 0 ? bit : IrqReport::kLines);
  }
  return IrqReport::kOtherBase + int(e);
}

void BoardProfile::exception_entered(arm7::Exception e, size_t depth, uint64_t cycles) {
  int source = source_of(e);
  Picos t = time_of(cycles);
  open_.push_back({source, t});
  irqs_.entered(source, t, board_.mclk());
  if (trace_.is_open()) trace_.begin(IrqReport::name_of(source), t, int(depth));
}

void BoardProfile::exception_left(const HandlerRun& run) {
  if (open_.empty()) return;
  Open o = open_.back();
  open_.pop_back();
  uint64_t cycles = run.left - run.entered;
  const std::string& handler = run.handler == FunctionMap::kUnknown ? std::string() : map_.name(run.handler);
  std::string path = run.overrun_at == CallTree::kRoot ? std::string() : profiler_->tree().path(run.overrun_at, map_);
  irqs_.left(o.source, o.at, cycles, cycles - run.nested, handler, path);
  if (trace_.is_open()) trace_.end(time_of(run.left), handler);
}

void BoardProfile::write_irq_report(std::FILE* f) {
  flush();
  irqs_.write(f, run_cycles(), run_time());
}

bool BoardProfile::write_profile(const std::string& path, std::string& error) {
  flush();
  auto fail = [&](const std::string& p) {
    error = p + ": cannot write the profile: " + std::strerror(errno);
    return false;
  };
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return fail(path);
  std::fprintf(f, "cycles by function over %.6f s of virtual time (%llu cycles)\n", run_time() / 1e12,
               static_cast<unsigned long long>(run_cycles()));
  profiler_->tree().write_table(f, map_);
  std::fputc('\n', f);
  irqs_.write(f, run_cycles(), run_time());
  bool ok = std::ferror(f) == 0;
  if (std::fclose(f) != 0 || !ok) return fail(path);
  std::string folded = path + ".folded";
  f = std::fopen(folded.c_str(), "w");
  if (!f) return fail(folded);
  profiler_->tree().write_folded(f, map_);
  ok = std::ferror(f) == 0;
  if (std::fclose(f) != 0 || !ok) return fail(folded);
  return true;
}

}  // namespace sim
