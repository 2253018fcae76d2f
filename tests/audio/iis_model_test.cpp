// The IIS and BDMA0 models at register level, driven from the host (no
// firmware): frame clock, FIFO faults, DMA descriptor handling.
#include "audio_fixture.h"

namespace audiotest {
namespace {

class IisModel : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::BoardConfig cfg;
    cfg.log = [this](const std::string& l) { log.push_back(l); };
    board = std::make_unique<sim::Board>(cfg);
    board->set_mclk(64'000'000);
    w(PCONE, 0x20000);  // port E pin 8 to CODECLK (port C resets to the IIS pins)
  }
  sim::Iis& iis() { return board->peripherals().iis; }
  sim::Bdma& bdma() { return board->peripherals().bdma; }
  void idle(Picos d) {
    board->scheduler().advance_to(board->now() + d);
    board->scheduler().run_due();
  }
  void w(uint32_t a, uint32_t v) { board->write32(a, v); }
  uint32_t r(uint32_t a) { return board->read32(a); }
  // Transmit and receive, both FIFOs on, running.
  void run_polling(uint32_t psr = 0x77, uint32_t mod = 0xC9) {
    w(IISPSR, psr);
    w(IISMOD, mod);
    w(IISFCON, 0x300);
    w(IISCON, 0x3);
  }

  std::unique_ptr<sim::Board> board;
  std::vector<std::string> log;
};

TEST_F(IisModel, FrameRateFollowsPrescalerCodingAndCodecClockRatio) {
  const struct { uint32_t psr, mod; double fs; } cases[] = {
      {0x77, 0xC9, 64e6 / 16 / 256},   // the firmware's setting: 15625
      {0x00, 0xC9, 64e6 / 2 / 256},    // control value 0: divide by 2
      {0x33, 0xC9, 64e6 / 8 / 256},
      {0x88, 0xC9, 64e6 / 1 / 256},    // 8: divide by 1
      {0xFF, 0xC9, 64e6 / 15 / 256},   // 15: divide by 15
      {0x77, 0xCD, 64e6 / 16 / 384},   // IISMOD bit 2: 384 fs
  };
  for (auto c : cases) {
    SetUp();
    run_polling(c.psr, c.mod);
    EXPECT_DOUBLE_EQ(iis().frame_rate(), c.fs) << std::hex << c.psr;
    uint64_t before = iis().stats().frames_sent;
    idle(seconds(1));
    // A frame is handed on once shifted out: one period behind the clock.
    EXPECT_NEAR(double(iis().stats().frames_sent - before), c.fs, 2.0) << std::hex << c.psr;
  }
  SetUp();
  run_polling();
  EXPECT_DOUBLE_EQ(iis().codeclk_hz(), 4e6);
}

TEST_F(IisModel, InterfaceRunsOnlyWithStartPrescalerAndClock) {
  const struct { uint32_t con; bool clock; bool runs; } cases[] = {
      {0x3, true, true}, {0x1, true, false}, {0x2, true, false}, {0x3, false, false}};
  for (auto c : cases) {
    SetUp();
    w(IISPSR, 0x77);
    w(IISMOD, 0xC9);
    w(IISFCON, 0x300);
    iis().set_clock_enabled(c.clock);
    w(IISCON, c.con);
    idle(ms(1));
    EXPECT_EQ(iis().running(), c.runs) << c.con << " " << c.clock;
    EXPECT_EQ(iis().stats().frames_sent > 0, c.runs) << c.con << " " << c.clock;
  }
}

TEST_F(IisModel, FullTransmitFifoDropsWritesAndEmptyReceiveFifoRepeatsLastRead) {
  w(IISMOD, 0xC9);
  w(IISPSR, 0x77);
  w(IISFCON, 0x300);  // interface stopped: nothing drains or fills
  for (int i = 0; i < 9; ++i) w(IISFIF, 100 + i);
  EXPECT_EQ((r(IISFCON) >> 4) & 0xf, 8u);
  EXPECT_EQ(iis().stats().tx_overruns, 1u);
  EXPECT_EQ(r(IISCON) & 0x80, 0u);  // transmit FIFO not ready: full

  iis().set_receive_source([] { return sim::AudioFrame{123, -5}; });
  w(IISCON, 0x3);
  idle(iis().frame_period());
  w(IISCON, 0x2);  // stopped again, one frame received, the one sent cut
  EXPECT_EQ(r(IISFCON) & 0xf, 2u);
  EXPECT_EQ(r(IISFIF) & 0xffff, 123u);
  EXPECT_EQ(r(IISFIF) & 0xffff, uint32_t(uint16_t(-5)));
  EXPECT_EQ(r(IISFIF) & 0xffff, uint32_t(uint16_t(-5)));  // empty: the last value again
  EXPECT_EQ(iis().stats().rx_underruns, 1u);
  EXPECT_EQ(iis().stats().frames_cut, 1u);
  // The next frame took the next two entries, in order, and is handed on
  // once it has been shifted out.
  iis().start_capture();
  w(IISCON, 0x3);
  idle(iis().frame_period());
  EXPECT_TRUE(iis().captured().empty());
  idle(iis().frame_period());
  ASSERT_FALSE(iis().captured().empty());
  EXPECT_EQ(iis().captured()[0].frame, (sim::AudioFrame{102, 103}));
}

TEST_F(IisModel, DryFramesAreSilentAndCounted) {
  run_polling();
  iis().start_capture();
  w(IISFIF, 7);  // a lone entry: sent left, right silent
  idle(iis().frame_period() * 5 + 1);  // four frames shifted out
  auto frames = iis().captured();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].frame, (sim::AudioFrame{7, 0}));
  for (auto& f : frames) EXPECT_TRUE(f.dry);
  EXPECT_EQ(iis().stats().dry_frames, iis().stats().frames_sent);
}

// A receiver nobody reads loses every frame to its full FIFO, and the
// codec's line-in moves on one frame per receive frame all the same: what
// a later read gets is the line-in of that moment, not where it stopped.
TEST_F(IisModel, LineInMovesOnWhileTheReceiveFifoIsFull) {
  sim::Uda1341ts& codec = board->peripherals().codec;
  codec.set_line_in(std::vector<sim::AudioFrame>(100));
  run_polling();
  idle(iis().frame_period() * 20 + 1);
  EXPECT_EQ(r(IISFCON) & 0xf, 8u);
  EXPECT_EQ(iis().stats().samples_received, 40u);
  EXPECT_EQ(iis().stats().rx_overflows, 40u - 8);
  EXPECT_EQ(codec.line_in_position(), 20u);
  // Room for one frame: taken whole, then full again.
  r(IISFIF);
  r(IISFIF);
  idle(iis().frame_period() * 3);
  EXPECT_EQ(r(IISFCON) & 0xf, 8u);
  EXPECT_EQ(iis().stats().rx_overflows, 40u - 8 + 4);
  EXPECT_EQ(codec.line_in_position(), 23u);
  // Past the end of the line-in: the position stays.
  idle(iis().frame_period() * 100);
  EXPECT_EQ(codec.line_in_position(), 100u);
}

// Frame k of a run starts (k + 1) periods after the run's start, exactly, at
// clocks whose period is no whole number of picoseconds too; a settings
// change restarts the count. The channel bit of IISCON turns right at half
// a (rounded) period after each start.
TEST_F(IisModel, FrameTimesStayExactOverLongRunsAndRestarts) {
  for (uint32_t mclk : {60'000'000u, 66'000'000u, 64'000'000u}) {
    SetUp();
    board->set_mclk(mclk);
    iis().start_capture();
    struct Run { Picos base; uint32_t div; size_t first; };
    std::vector<Run> runs;
    runs.push_back({board->now(), 16, 0});
    run_polling(0x77);
    idle(ms(700));
    w(IISPSR, 0xFF);  // the frame being shifted is cut: never delivered
    runs.push_back({board->now(), 15, iis().captured().size()});
    idle(ms(300));
    const auto& frames = iis().captured();
    ASSERT_GT(frames.size(), 12000u) << mclk;
    for (size_t r = 0; r < runs.size(); ++r) {
      size_t end = r + 1 < runs.size() ? runs[r + 1].first : frames.size();
      for (size_t j = runs[r].first; j < end; ++j) {
        unsigned __int128 num = static_cast<unsigned __int128>(j - runs[r].first + 1) * runs[r].div * 256 * sim::kPicosPerSecond;
        ASSERT_EQ(frames[j].time, runs[r].base + static_cast<Picos>(num / mclk)) << mclk << " run " << r << " frame " << j;
      }
    }
    // The channel bit in the next frame: right from half a period on.
    auto start = [&](uint64_t k) {
      unsigned __int128 num = static_cast<unsigned __int128>(k + 1) * 15 * 256 * sim::kPicosPerSecond;
      return runs[1].base + static_cast<Picos>(num / mclk);
    };
    uint64_t next = frames.size() - runs[1].first + 1;  // one is being shifted
    Picos period = (uint64_t(15) * 256 * sim::kPicosPerSecond + mclk / 2) / mclk;
    idle(start(next) - board->now());
    idle(period / 2 - 1);
    EXPECT_EQ((r(IISCON) >> 8) & 1, 0u) << mclk;
    idle(1);
    EXPECT_EQ((r(IISCON) >> 8) & 1, 1u) << mclk;
    idle(start(next + 1) - board->now());
    EXPECT_EQ((r(IISCON) >> 8) & 1, 0u) << mclk;
  }
}

// The frame clock is the master clock divided: when the master clock changes
// under a running interface (PLL or slow mode) and the prescalers do not, the
// frame in progress keeps the master-clock cycles it has counted and the rest
// run at the new rate; no frame is lost, none is timed before the change.
TEST_F(IisModel, MasterClockChangeContinuesTheFrameClockFromTheChange) {
  const struct { uint32_t from, to; } cases[] = {
      {64'000'000, 32'000'000}, {64'000'000, 66'000'000}, {60'000'000, 64'000'000}, {66'000'000, 8'000'000}};
  const uint64_t n = 16 * 256;  // master-clock cycles per frame (IISPSR 0x77, 256 fs)
  for (auto c : cases) {
    SetUp();
    board->set_mclk(c.from);
    iis().start_capture();
    run_polling(0x77);
    Picos base = board->now();
    // Ten and a third frames into the run.
    Picos change = base + static_cast<Picos>((10 * n + n / 3) * sim::kPicosPerSecond / c.from);
    idle(change - board->now());
    board->set_mclk(c.to);
    EXPECT_DOUBLE_EQ(iis().frame_rate(), double(c.to) / n) << c.to;
    // Frame 9 is in progress: about n / 3 of its cycles counted, its right
    // channel from half of them on, at the new rate.
    uint64_t counted = sim::cycles_in(change - base, c.from) - 10 * n;
    EXPECT_NEAR(double(counted), double(n / 3), 1.0) << c.to;
    Picos right = change + sim::time_of_cycles(n / 2 - counted, c.to);
    idle(right - 100 - board->now());
    EXPECT_EQ((r(IISCON) >> 8) & 1, 0u) << c.to;
    idle(200);
    EXPECT_EQ((r(IISCON) >> 8) & 1, 1u) << c.to;
    idle(change + ms(20) - board->now());
    const auto& frames = iis().captured();
    // Frames 0..9 started at the old rate (frame 0 one period after the start).
    ASSERT_GT(frames.size(), 20u) << c.to;
    for (size_t j = 0; j < 10; ++j) {
      unsigned __int128 num = static_cast<unsigned __int128>(j + 1) * n * sim::kPicosPerSecond;
      ASSERT_EQ(frames[j].time, base + static_cast<Picos>(num / c.from)) << c.to << " frame " << j;
    }
    // Frame 10 starts when the rest of frame 9's cycles have run at the new
    // rate, the next ones every period of it (to the picosecond).
    for (size_t j = 10; j < frames.size(); ++j) {
      unsigned __int128 num = static_cast<unsigned __int128>((j - 9) * n - counted) * sim::kPicosPerSecond;
      Picos expected = change + static_cast<Picos>(num / c.to);
      ASSERT_LE(frames[j].time > expected ? frames[j].time - expected : expected - frames[j].time, 1u)
          << c.to << " frame " << j << ": " << frames[j].time << " expected " << expected;
    }
    // Every frame started by the end and shifted out (one is still on the
    // wires) is there.
    Picos end = board->now();
    uint64_t cycles = sim::cycles_in(end - change, c.to) + counted;  // since frame 9 started
    EXPECT_EQ(frames.size(), 10 + cycles / n - 1) << c.to;
    EXPECT_EQ(iis().stats().frames_cut, 0u) << c.to;
  }
}

// Changes before the first frame and in quick succession, the first to a
// clock so slow that the frame would have started before time 0 at it.
TEST_F(IisModel, MasterClockChangesBeforeTheFirstFrameAndInARow) {
  const uint64_t n = 16 * 256;
  run_polling(0x77);  // at 64 MHz
  iis().start_capture();
  Picos base = board->now();
  ASSERT_LT(base, sim::time_of_cycles(n, 8'000'000));
  Picos t1 = base + sim::time_of_cycles(n / 4, 64'000'000);  // a quarter of frame -1 counted
  idle(t1 - board->now());
  board->set_mclk(8'000'000);
  Picos t2 = t1 + sim::time_of_cycles(n / 4, 8'000'000);  // half of it
  idle(t2 - board->now());
  board->set_mclk(48'000'000);
  idle(sim::time_of_cycles(10 * n, 48'000'000));
  const auto& frames = iis().captured();
  ASSERT_GE(frames.size(), 9u);
  for (size_t j = 0; j < frames.size(); ++j) {
    Picos expected = t2 + sim::time_of_cycles(n / 2 + j * n, 48'000'000);
    EXPECT_LE(frames[j].time > expected ? frames[j].time - expected : expected - frames[j].time, 2u) << "frame " << j;
  }
}

TEST_F(IisModel, BdmaCancelStopsTheChannelAndCurrentRegistersCount) {
  for (int i = 0; i < 16; ++i) board->write16(kBuf + 2 * i, uint16_t(i));
  w(IISPSR, 0x77);
  w(IISMOD, 0x89);
  w(BDISRC0, kBuf | 0x50000000);
  w(BDIDES0, 0x71D18010);
  w(BDICNT0, 32 | 0x44D00000);
  w(IISFCON, 0xA00);
  w(IISCON, 0x23);
  // Units take bus time: arbitration (1), the SDRAM read as the memory
  // controller times a half-word in bank 6, the register write behind the
  // bridge (2); eight half-words fill the FIFO in eight units.
  const uint32_t unit = 1 + board->memctl().timing(6).cycles[0][1] + 2;
  EXPECT_EQ(bdma().unit_cycles(), unit);
  idle(sim::time_of_cycles(unit * 8 - 1, 64'000'000));
  EXPECT_EQ(bdma().units_moved(), 7u);
  idle(us(1));
  EXPECT_EQ(r(BDCCNT0), 32u - 16);
  EXPECT_EQ(r(0x01f80010), (kBuf + 16) & 0x0fffffff);  // BDCSRC0
  EXPECT_EQ((r(BDCON0) >> 4) & 3, 1u);                 // running
  w(BDCON0, 3);                                        // cancel
  EXPECT_FALSE(bdma().enabled());
  idle(ms(1));
  EXPECT_EQ(bdma().units_moved(), 8u);
  EXPECT_EQ(board->intc().requests(kIntBdma0), 0u);
}

}  // namespace
}  // namespace audiotest

namespace audiotest {
namespace {

// The register files of IIS and BDMA0 as the chip documents them: reset
// values, the bits that read back, read-only fields and side effects.
class AudioRegisters : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::BoardConfig cfg;
    cfg.log = [this](const std::string& l) { log.push_back(l); };
    board = std::make_unique<sim::Board>(cfg);
    board->set_mclk(64'000'000);
  }
  void w(uint32_t a, uint32_t v) { board->write32(a, v); }
  uint32_t r(uint32_t a) { return board->read32(a); }
  bool logged(const std::string& what) {
    for (auto& l : log)
      if (l.find(what) != std::string::npos) return true;
    return false;
  }
  std::unique_ptr<sim::Board> board;
  std::vector<std::string> log;
};

TEST_F(AudioRegisters, ResetValuesAndWritableBits) {
  const struct {
    const char* name;
    uint32_t addr, reset, mask;  // mask: the bits that read back as written
  } regs[] = {
      {"IISMOD", IISMOD, 0, 0x1ff},
      {"IISPSR", IISPSR, 0, 0xff},
      {"BDISRC0", BDISRC0, 0, 0xffffffff},
      {"BDIDES0", BDIDES0, 0, 0xffffffff},
      {"BDCCNT0", BDCCNT0, 0, 0},       // read-only
      {"BDCSRC0", 0x01f80010, 0, 0},    // read-only
      {"BDCDES0", 0x01f80014, 0, 0},    // read-only
  };
  for (auto& g : regs) EXPECT_EQ(r(g.addr), g.reset) << g.name;
  for (uint32_t v : {0xffffffffu, 0xa5a5a5a5u, 0x5a5a5a5au}) {
    for (auto& g : regs) {
      w(g.addr, v);
      EXPECT_EQ(r(g.addr), v & g.mask) << g.name << " after " << std::hex << v;
    }
  }
  // IISCON: bits 5..0 read/write (kept stopped here), 8..6 status.
  EXPECT_EQ(r(IISCON) & 0x3f, 0u);
  w(IISCON, 0xfffffe3e);
  EXPECT_EQ(r(IISCON) & 0x3f, 0x3eu);
  // IISFCON: bits 11..8 read/write, 7..0 the FIFO counts (read-only).
  EXPECT_EQ(r(IISFCON), 0u);
  w(IISFCON, 0xffffffff);
  EXPECT_EQ(r(IISFCON), 0xf00u);
  // BDCON0: the command field acts once and reads 00, the status is read-only.
  EXPECT_EQ(r(BDCON0), 0u);
  w(BDCON0, 0x33);
  EXPECT_EQ(r(BDCON0) & 0x33, 0u);
  EXPECT_TRUE(logged("read-only current register"));
}

TEST_F(AudioRegisters, SideEffects) {
  // IISFIF writes push the low 16 bits; clearing IISFCON bit 9 empties the
  // transmit FIFO.
  w(IISFCON, 0x200);
  w(IISFIF, 0xabcd1234);
  w(IISFIF, 7);
  EXPECT_EQ((r(IISFCON) >> 4) & 0xf, 2u);
  w(IISFCON, 0x000);
  w(IISFCON, 0x200);
  EXPECT_EQ((r(IISFCON) >> 4) & 0xf, 0u);
  // A write to IISFIF with the FIFO off is dropped and named.
  w(IISFCON, 0);
  w(IISFIF, 1);
  EXPECT_TRUE(logged("IISFCON bit 9"));
  // BDICNT0 with bit 20 loads the current registers and runs; cancel stops.
  w(BDISRC0, kBuf | 0x50000000);
  w(BDIDES0, 0x71D18010);
  w(BDICNT0, 0x40 | 0x44D00000);  // request source IIS: nothing asks yet
  EXPECT_EQ(r(BDCCNT0), 0x40u);
  EXPECT_EQ(r(0x01f80010), kBuf & 0x0fffffff);
  EXPECT_EQ(r(0x01f80014), 0x01D18010u);
  EXPECT_EQ((r(BDCON0) >> 4) & 3, 1u);
  w(BDCON0, 3);
  EXPECT_EQ(r(BDICNT0) & (1u << 20), 0u);
  EXPECT_EQ((r(BDCON0) >> 4) & 3, 0u);
  // Direction 00 is reserved: the channel moves nothing.
  w(BDIDES0, 0x31D18010);
  w(IISMOD, 0x89);
  w(IISPSR, 0x77);
  w(IISFCON, 0xA00);
  w(BDICNT0, 0x40 | 0x44D00000);
  w(IISCON, 0x23);
  board->scheduler().advance_to(board->now() + us(100));
  board->scheduler().run_due();
  EXPECT_EQ(board->peripherals().bdma.units_moved(), 0u);
  EXPECT_TRUE(logged("BDIDES0 = 0x31d18010: transfer direction 00 is reserved"));
  // Stored but not acted on: named once.
  w(BDCON0, 0x08);
  EXPECT_EQ(r(BDCON0) & 0xcf, 0x08u);  // status 01: the channel still waits
  EXPECT_TRUE(logged("BDCON0 = 0x8"));
}

}  // namespace
}  // namespace audiotest
