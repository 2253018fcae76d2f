// An analogue wire into the chip's converter: a board device that drives
// converter inputs answers what a conversion of a channel gives now.
#pragma once
#include <cstdint>

namespace sim {

class AnalogInput {
 public:
  virtual ~AnalogInput() = default;
  // The 10-bit code a conversion of `channel` gives now (0..1023).
  virtual uint16_t analog_code(int channel) = 0;
};

}  // namespace sim
