// The machine's view of the codec's rate: what the window opens its audio
// device at.
#include <gtest/gtest.h>

#include "machine/machine.h"

namespace {

TEST(Machine, AudioRateFollowsTheIisClocks) {
  sim::Machine io(sim::BoardConfig{.log = [](const std::string&) {}});
  sim::Board& board = io.board();
  board.set_mclk(64'000'000);
  constexpr uint32_t kIismod = 0x01d18004, kIispsr = 0x01d18008;
  struct Case {
    uint32_t iispsr, iismod;
    int hz;
  } cases[] = {
      {0x77, 0x0, 15625},  // the firmware's setting: 64 MHz / 16 / 256 fs
      {0x77, 0x4, 10417},  // 384 fs
      {0x33, 0x0, 31250},  // prescaler A 3: divide by 8
  };
  for (const Case& c : cases) {
    board.write32(kIispsr, c.iispsr);
    board.write32(kIismod, c.iismod);
    EXPECT_EQ(io.audio_rate(), c.hz) << std::hex << c.iispsr << " " << c.iismod;
  }
}

}  // namespace
