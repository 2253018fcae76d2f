// S3C44B0X 10-bit analogue-to-digital converter.
//
// Registers (base 0x01d40000):
//   ADCCON +0x00  bit 0 ENABLE_START (write 1: start one conversion; reads 1
//                 until the conversion has begun), bit 1 READ_START (1: every
//                 read of ADCDAT starts the next conversion), bits 4..2 input
//                 select AIN0..AIN7, bit 5 SLEEP (1: standby), bit 6 FLAG
//                 (read-only, 1 once a conversion has ended, cleared when the
//                 next one begins). Reset value 0x20 (asleep).
//   ADCPSR +0x04  bits 7..0 prescaler. Reset 0.
//   ADCDAT +0x08  bits 9..0 result of the last conversion (read-only);
//                 bits 31..10 are undefined: they read an arbitrary
//                 (deterministic) pattern that changes with each conversion.
// Timing: the converter clock is mclk / (2 x (prescaler + 1)); a start is
// taken at the next converter clock (ENABLE_START then reads 0 and FLAG is
// cleared) and the conversion lasts 16 converter clocks, after which FLAG is
// set, ADCDAT holds the result and the ADC interrupt (INT_ADC, bit 0) is
// requested. The input is sampled when the conversion begins. The clock and
// prescaler in force when a conversion begins fix its length.
// Sleep: while SLEEP is 1, starts are ignored and a conversion in progress
// is abandoned (FLAG stays 0). Clock gate: while the ADC clock (CLKCON bit
// 12, reported by the gate callback) is off nothing progresses; a pending
// start or a conversion in progress resumes where it stopped when the clock
// returns (call clock_changed()).
// Inputs: each channel reads an AnalogInput of the board (the touch panel on
// AIN0/AIN1); an unconnected channel reads 0 (grounded).
// Register access needs the ADC clock and the peripheral bus (BDMA clock):
// see chip/block_clock.h.
// Not modelled: conversion accuracy and the settling of the converter's own
// input multiplexer (the input is read as it is when the conversion begins;
// the board's sources model their own settling, see board/touch_panel.h),
// the power-down current. Writes to ADCDAT (read-only) and accesses to
// other offsets are ignored (read 0) and reported once each.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <set>

#include "chip/adc_regs.h"
#include "chip/block_clock.h"
#include "core/analog_input.h"
#include "core/mmio.h"
#include "core/model_context.h"
#include "core/scheduler.h"

namespace sim {

class StateIo;

class Adc : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01d40000;
  static constexpr int kChannels = 8;
  static constexpr unsigned kClocksPerConversion = 16;

  // Interrupt line: ADC. The converter runs on the gate's clock.
  explicit Adc(const ModelContext& ctx);
  const char* name() const override { return "ADC"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;

  // A channel without a source converts to 0.
  void connect(int channel, AnalogInput* source) { inputs_.at(channel) = source; }

  // Observation for tests and tools.
  uint32_t adccon() const;
  uint64_t conversions() const { return conversions_; }
  int last_channel() const { return last_channel_; }
  // Length of one conversion at the current mclk and prescaler.
  Picos conversion_time() const;

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  enum class Phase { Idle, Starting, Converting };
  Picos converter_clock() const;
  void request_start();
  void schedule(Picos delay);
  void fire();
  void stop_progress();
  void clock_changed();
  bool clocked() const { return clock_.clocked(); }
  void report_unknown(uint32_t offset);

  Scheduler& sched_;
  MasterClock& master_;
  LogSink log_;
  IrqLine irq_;
  Scheduler::Slot slot_;
  std::array<AnalogInput*, kChannels> inputs_{};
  uint32_t con_ = adc_regs::kAdccon.reset;  // bits 5..1 as written
  bool flag_ = false;
  uint32_t psr_ = adc_regs::kAdcpsr.reset, dat_ = adc_regs::kAdcdat.reset;
  uint32_t upper_seed_ = 0x6c078965, upper_bits_ = 0;
  Phase phase_ = Phase::Idle;
  Picos remaining_ = 0;   // of the current phase, while the clock is stopped
  Picos phase_len_ = 0;   // length of a conversion fixed at its start
  uint16_t sample_ = 0;
  int last_channel_ = -1;
  uint64_t conversions_ = 0;
  std::set<uint32_t> reported_;
  BlockClock clock_;
};

}  // namespace sim
