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

// Listeners see what the board puts out and the inputs it is given, with
// their virtual times, until they are detached; the machine's own state
// (the console) goes on without them.
TEST(Machine, SinksSeeUntilDetached) {
  sim::Machine m(sim::BoardConfig{.log = [](const std::string&) {}});
  std::string error;
  ASSERT_TRUE(m.load(PROBE_ELF, error)) << error;
  std::string seen;
  std::vector<sim::Input> inputs;
  size_t frames = 0;
  sim::Machine::SinkId tx = m.on_uart_tx([&seen](uint8_t b) { seen += static_cast<char>(b); });
  sim::Machine::SinkId in = m.on_input([&inputs](const sim::Input& i) { inputs.push_back(i); });
  sim::Machine::SinkId iis = m.on_iis_frame([&frames](const sim::AudioFrame&, sim::Picos, bool) { ++frames; });
  while (m.console().find("probe ready\n") == std::string::npos && m.now() < sim::seconds(3)) m.run_for(sim::ms(5));
  ASSERT_EQ(seen, m.console());
  m.run_for(sim::us(333));
  sim::Picos sent_at = m.now();
  m.uart_send("qt");  // 'q' echoed as 'Q', 't' a 100 ms tone
  m.key_down(7);
  m.run_for(sim::ms(150));
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].kind, sim::Input::UartBytes);
  EXPECT_EQ(inputs[0].bytes, "qt");
  EXPECT_EQ(inputs[0].at, sent_at);
  EXPECT_EQ(inputs[1].kind, sim::Input::KeyDown);
  EXPECT_EQ(inputs[1].key, 7);
  EXPECT_NE(seen.find("QT\n"), std::string::npos) << seen;
  EXPECT_GT(frames, 1000u);  // 100 ms of the tone at 15625 Hz at least

  m.detach(tx);
  m.detach(in);
  m.detach(iis);
  m.detach(12345);  // unknown: ignored
  size_t seen_before = seen.size(), frames_before = frames;
  m.uart_send("t");
  m.key_up(7);
  m.run_for(sim::ms(150));
  EXPECT_EQ(seen.size(), seen_before);
  EXPECT_EQ(inputs.size(), 2u);
  EXPECT_EQ(frames, frames_before);
  EXPECT_EQ(m.console().substr(m.console().size() - 2), "T\n");  // the board went on
}

}  // namespace
