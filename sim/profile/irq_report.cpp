#include "profile/irq_report.h"

#include <cinttypes>

namespace sim {

namespace {
// The S3C44B0X's interrupt sources by bit number.
const char* const kLineNames[IrqReport::kLines] = {
    "ADC",   "RTC",   "UTXD1", "UTXD0", "SIO",   "IIC",   "URXD1", "URXD0",  "TIMER5", "TIMER4",   "TIMER3", "TIMER2",
    "TIMER1", "TIMER0", "UERR01", "WDT", "BDMA1", "BDMA0", "ZDMA1", "ZDMA0", "TICK",   "EINT4567", "EINT3",  "EINT2",
    "EINT1", "EINT0"};
}  // namespace

std::string IrqReport::name_of(int source) {
  if (source >= 0 && source < kLines) return kLineNames[source];
  if (source == kSpurious) return "IRQ (none in service)";
  if (source >= kFiqBase && source < kFiqBase + kLines) return std::string("FIQ ") + kLineNames[source - kFiqBase];
  if (source == kFiqBase + kLines) return "FIQ (none pending)";
  if (source >= kOtherBase && source < kIds) {
    std::string n = arm7::exception_name(arm7::Exception(source - kOtherBase));
    return n;
  }
  return "?";
}

void IrqReport::clear() {
  for (Source& s : sources_) s = Source();
  overrun_count_ = 0;
  live_ = {};
}

void IrqReport::requested(int line, Picos t) {
  if (line < 0 || line >= kLines) return;
  requested_at_[line] = t;
  request_open_[line] = true;
}

void IrqReport::entered(int source, Picos t, uint32_t mclk) {
  int line = source >= kFiqBase && source < kFiqBase + kLines ? source - kFiqBase : source;
  if (line < 0 || line >= kLines || !request_open_[line]) return;
  request_open_[line] = false;
  uint64_t latency = t > requested_at_[line] ? cycles_in(t - requested_at_[line], mclk) : 0;
  Source& s = sources_[source];
  if (latency > s.worst_latency) s.worst_latency = latency;
}

void IrqReport::left(int source, Picos entered_at, uint64_t cycles, uint64_t self, const std::string& handler,
                     const std::string& overrun_path) {
  Source& s = sources_[source];
  s.id = source;
  if (s.handler.empty()) s.handler = handler;
  ++s.entries;
  s.cycles += cycles;
  s.self += self;
  if (cycles < s.min) s.min = cycles;
  if (cycles > s.max) s.max = cycles;
  live_.handler_self += self;
  if (source == kMixerTick) {
    ++live_.tick_entries;
    live_.tick_cycles += cycles;
    if (cycles > live_.tick_max) live_.tick_max = cycles;
  }
  if (!overrun_path.empty()) {
    Overrun o{entered_at, cycles, overrun_path};
    if (!s.overruns) s.first_overrun = o;
    if (cycles > s.worst_overrun.cycles) s.worst_overrun = o;
    ++s.overruns;
    ++overrun_count_;
    ++live_.overruns;
  }
}

std::vector<IrqReport::Source> IrqReport::sources() const {
  std::vector<Source> out;
  for (int i = 0; i < kIds; ++i)
    if (sources_[i].entries) out.push_back(sources_[i]);
  return out;
}

void IrqReport::write(std::FILE* f, uint64_t run_cycles, Picos run_time) const {
  double all = double(run_cycles ? run_cycles : 1);
  std::fprintf(f, "interrupts and exceptions over %.6f s of virtual time (%" PRIu64 " cycles), frame %" PRIu64
                  " cycles\n",
               run_time / 1e12, run_cycles, frame_);
  std::fprintf(f, "%-12s %-22s %9s %8s %10s %8s %7s %12s %8s %8s %8s\n", "source", "handler", "entries", "min",
               "mean", "max", "cpu%", "worst lat.", "mean/fr", "max/fr", "overruns");
  for (const Source& s : sources()) {
    std::fprintf(f, "%-12s %-22s %9" PRIu64 " %8" PRIu64 " %10.1f %8" PRIu64 " %6.2f%% %12" PRIu64
                    " %7.1f%% %7.1f%% %8" PRIu64 "\n",
                 name_of(s.id).c_str(), s.handler.empty() ? "-" : s.handler.c_str(), s.entries, s.min, s.mean(),
                 s.max, 100.0 * s.self / all, s.worst_latency, 100.0 * s.mean() / frame_, 100.0 * s.max / frame_,
                 s.overruns);
  }
  const Source& tick = sources_[kMixerTick];
  if (tick.entries)
    std::fprintf(f,
                 "mixer tick (%s, %s): %" PRIu64 " runs, mean %.1f cycles = %.1f%% of the %" PRIu64
                 "-cycle frame, max %" PRIu64 " (%.1f%%), %.2f%% of the CPU\n",
                 name_of(kMixerTick).c_str(), tick.handler.c_str(), tick.entries, tick.mean(),
                 100.0 * tick.mean() / frame_, frame_, tick.max, 100.0 * tick.max / frame_, 100.0 * tick.self / all);
  else
    std::fprintf(f, "mixer tick (%s): never ran\n", name_of(kMixerTick).c_str());
  if (!overrun_count_) return;
  std::fprintf(f, "%" PRIu64 " handler runs outlasted the %" PRIu64
                  "-cycle frame; per source the first and the longest, with the path each was in when the frame "
                  "ran out:\n",
               overrun_count_, frame_);
  for (const Source& s : sources()) {
    if (!s.overruns) continue;
    std::fprintf(f, "  %-10s %8" PRIu64 " runs over the frame\n", name_of(s.id).c_str(), s.overruns);
    const Overrun* shown[2] = {&s.first_overrun, &s.worst_overrun};
    const char* label[2] = {"first  ", "longest"};
    for (int i = 0; i < 2; ++i) {
      if (i == 1 && s.worst_overrun.at == s.first_overrun.at) break;
      std::fprintf(f, "    %s at %.6f s: %10" PRIu64 " cycles, in %s\n", label[i], shown[i]->at / 1e12,
                   shown[i]->cycles, shown[i]->path.c_str());
    }
  }
}

}  // namespace sim
