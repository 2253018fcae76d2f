// Pin trace in Value Change Dump format (IEEE 1364), readable by GTKWave,
// sigrok/PulseView and the like. Every edge of the traced wires is written
// with its virtual time (1 ns resolution):
//   l3data PA9, l3mode PB4, l3clock PB5      the codec's control bus
//   led_left PB9, led_right PB10             the two LEDs (active low)
//   ts_pe4..ts_pe7 PE4..PE7                  touch-panel switches
//   pen_down PG2, any_key PG1                board-driven input lines
//   iis_running                              IIS interface running (edges at
//                                            the IISCON write that starts or
//                                            stops it)
//   timer0_irq                               toggles on each entry of the
//                                            timer-0 handler isr_timer0Asm
//                                            (other firmware: with the
//                                            requests, sampled every slice)
// Chip outputs are traced on the chip side of the pin, the two input lines
// on the board side. After a board reset the trace goes on from the time it
// had reached.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/pins.h"
#include "core/scheduler.h"

namespace sim {

class VcdWriter {
 public:
  ~VcdWriter() { close(); }
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return f_ != nullptr; }
  // Subscribes to the traced pins; `now` is the machine's virtual time.
  // Call again for a new machine (after a reset): the trace goes on.
  void attach(PinBus& pins, std::function<Picos()> now);
  // The IIS interface started or stopped (the front end's watch of it).
  void iis_running(bool on) { change(iis_index_, on); }
  // timer0_irq: the handler was entered (the front end's watch of it) ...
  void timer0_entered() { change(timer_index_, !signals_[timer_index_].level); }
  // ... or, for firmware without that handler, the interrupt controller's
  // count of timer-0 requests, sampled between run slices (the first sample
  // after attach() is the baseline).
  void timer0_requests(uint64_t total);
  void close();

 private:
  uint64_t timer_requests_ = 0;
  bool timer_baseline_ = false;
  struct Signal {
    std::string name;
    sim::PinId pin;
    bool board_side;
    char id;
    bool level;
  };
  void change(int index, bool level);
  std::FILE* f_ = nullptr;
  std::vector<Signal> signals_;
  std::function<Picos()> now_;
  uint64_t now_ns() const { return offset_ns_ + now_() / 1000; }
  uint64_t offset_ns_ = 0, last_ns_ = 0;
  bool time_written_ = false;
  int iis_index_ = -1, timer_index_ = -1;
};

}  // namespace sim
