#include "recorders/vcd_writer.h"

namespace sim {

namespace {
using sim::Port;
struct PinSpec {
  const char* name;
  sim::PinId pin;
  bool board_side;
};
const PinSpec kPins[] = {
    {"l3data", {Port::A, 9}, false},   {"l3mode", {Port::B, 4}, false},
    {"l3clock", {Port::B, 5}, false},  {"led_left", {Port::B, 9}, false},
    {"led_right", {Port::B, 10}, false}, {"ts_pe4", {Port::E, 4}, false},
    {"ts_pe5", {Port::E, 5}, false},   {"ts_pe6", {Port::E, 6}, false},
    {"ts_pe7", {Port::E, 7}, false},   {"pen_down", {Port::G, 2}, true},
    {"any_key", {Port::G, 1}, true},
};
}  // namespace

bool VcdWriter::open(const std::string& path, std::string& error) {
  f_ = std::fopen(path.c_str(), "w");
  if (!f_) {
    error = path + ": cannot create the trace file";
    return false;
  }
  std::fputs("$date s3cev40-sim $end\n$version s3cev40-sim pin trace $end\n$timescale 1ns $end\n", f_);
  std::fputs("$scope module s3cev40 $end\n", f_);
  char id = '!';
  for (const PinSpec& p : kPins) {
    signals_.push_back({p.name, p.pin, p.board_side, id, false});
    std::fprintf(f_, "$var wire 1 %c %s $end\n", id++, p.name);
  }
  iis_index_ = static_cast<int>(signals_.size());
  signals_.push_back({"iis_running", {}, false, id, false});
  std::fprintf(f_, "$var wire 1 %c iis_running $end\n", id++);
  timer_index_ = static_cast<int>(signals_.size());
  signals_.push_back({"timer0_irq", {}, false, id, false});
  std::fprintf(f_, "$var wire 1 %c timer0_irq $end\n", id++);
  std::fputs("$upscope $end\n$enddefinitions $end\n", f_);
  return true;
}

void VcdWriter::attach(PinBus& pins, std::function<Picos()> now) {
  if (!f_) return;
  if (now_) offset_ns_ = last_ns_;  // a new machine: time goes on
  now_ = std::move(now);
  timer_baseline_ = false;
  // Initial values at the current time.
  for (size_t i = 0; i < signals_.size(); ++i) {
    Signal& s = signals_[i];
    if (static_cast<int>(i) == iis_index_ || static_cast<int>(i) == timer_index_) {
      s.level = false;
    } else {
      s.level = s.board_side ? pins.board_level(s.pin) : pins.chip_level(s.pin);
      int index = static_cast<int>(i);
      auto fn = [this, index](PinId, bool level) { change(index, level); };
      if (s.board_side)
        pins.on_board_change(s.pin, fn);
      else
        pins.on_chip_change(s.pin, fn);
    }
  }
  uint64_t t = now_ns();
  std::fprintf(f_, "#%llu\n$dumpvars\n", static_cast<unsigned long long>(t));
  for (const Signal& s : signals_) std::fprintf(f_, "%d%c\n", s.level ? 1 : 0, s.id);
  std::fputs("$end\n", f_);
  last_ns_ = t;
  time_written_ = true;
}

void VcdWriter::change(int index, bool level) {
  if (!f_ || !now_) return;
  Signal& s = signals_[index];
  if (s.level == level) return;
  s.level = level;
  uint64_t t = now_ns();
  if (t < last_ns_) t = last_ns_;
  if (t != last_ns_ || !time_written_) std::fprintf(f_, "#%llu\n", static_cast<unsigned long long>(t));
  last_ns_ = t;
  time_written_ = true;
  std::fprintf(f_, "%d%c\n", level ? 1 : 0, s.id);
}

void VcdWriter::timer0_requests(uint64_t total) {
  if (timer_baseline_ && (total - timer_requests_) % 2) timer0_entered();
  timer_requests_ = total;
  timer_baseline_ = true;
}

void VcdWriter::close() {
  if (!f_) return;
  if (now_) std::fprintf(f_, "#%llu\n", static_cast<unsigned long long>(now_ns()));
  std::fclose(f_);
  f_ = nullptr;
}

}  // namespace sim
