// The UDA1341TS model on its own: L3 bytes driven straight onto the pins
// (no firmware), its decoding, its protocol checks and its volume curve.
#include <cmath>
#include <functional>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>

#include "audio_fixture.h"

namespace audiotest {
namespace {

using sim::PinId;
using sim::Uda1341ts;

class CodecModel : public ::testing::Test {
 public:
  void SetUp() override {
    sim::BoardConfig cfg;
    cfg.log = [this](const std::string& l) { log.push_back(l); };
    board = std::make_unique<sim::Board>(cfg);
    drive(Uda1341ts::kMode, true);  // the bus at rest
    drive(Uda1341ts::kClock, true);
    wait(us(2));
  }
  Uda1341ts& codec() { return board->peripherals().codec; }
  void drive(PinId p, bool level) { board->pins().chip_drive(p, level); }
  void wait(Picos d) { board->scheduler().advance_to(board->now() + d); }

  // One byte as the L3 master sends it, `phase` per clock half period.
  void send(uint8_t byte, bool address, Picos phase = us(1), int bits = 8) {
    drive(Uda1341ts::kMode, !address);
    wait(phase);
    for (int i = 0; i < bits; ++i) {
      drive(Uda1341ts::kClock, false);
      drive(Uda1341ts::kData, (byte >> i) & 1);
      wait(phase);
      drive(Uda1341ts::kClock, true);
      wait(phase);
    }
    drive(Uda1341ts::kMode, true);
    wait(phase);
  }

  std::unique_ptr<sim::Board> board;
  std::vector<std::string> log;
};

TEST_F(CodecModel, DecodesAddressAndDataBytesIntoRegisters) {
  const struct { uint8_t b; bool addr; } seq[] = {
      {0x16, true}, {0x60, false}, {0x20, false},  // status 0: reset, then 256 fs I2S
      {0x16, true}, {0xE3, false},                 // status 1: OG, IG, DAC+ADC on
      {0x14, true}, {0x05, false},                 // volume attenuation 5
      {0x9D, false},                               // PP, de-emphasis 11, mute, mode 01
      {0xC2, false}, {0xF5, false},                // extended register 2 = 0x15
  };
  for (auto s : seq) send(s.b, s.addr);
  const auto& st = codec().state();
  EXPECT_TRUE(codec().errors().empty()) << codec().errors().front();
  EXPECT_FALSE(st.reset);
  EXPECT_EQ(st.system_clock_fs(), 256u);
  EXPECT_EQ(st.format, 0);
  EXPECT_TRUE(st.output_gain);
  EXPECT_TRUE(st.input_gain);
  EXPECT_TRUE(st.dac_on);
  EXPECT_TRUE(st.adc_on);
  EXPECT_EQ(st.volume, 5);
  EXPECT_EQ(st.peak_position, 0);
  EXPECT_EQ(st.deemphasis, 3);
  EXPECT_TRUE(st.mute);
  EXPECT_EQ(st.tone_mode, 1);
  EXPECT_EQ(st.mic_sensitivity(), 5);
  EXPECT_EQ(st.mixer_mode(), 1);
  ASSERT_EQ(codec().bytes().size(), std::size(seq));
  for (size_t i = 0; i < std::size(seq); ++i) {
    EXPECT_EQ(codec().bytes()[i].value, seq[i].b) << i;
    EXPECT_EQ(codec().bytes()[i].address, seq[i].addr) << i;
  }
}

TEST_F(CodecModel, ResetBitClearsTheOtherRegisters) {
  send(0x14, true);
  send(0x07, false);  // volume 7
  send(0x16, true);
  send(0x81, false);  // DAC on
  send(0x40, false);  // reset, 512 fs
  EXPECT_TRUE(codec().state().reset);
  EXPECT_EQ(codec().state().volume, 0);
  EXPECT_FALSE(codec().state().dac_on);
  EXPECT_EQ(codec().state().system_clock_fs(), 512u);
}

TEST_F(CodecModel, ReportsProtocolErrors) {
  struct Case {
    const char* name;
    std::function<void(CodecModel&)> traffic;
    const char* error;
  };
  const Case cases[] = {
      {"byte cut short", [](CodecModel& t) { t.send(0x16, true, us(1), 5); }, "byte cut short"},
      {"other device", [](CodecModel& t) { t.send(0x22, true); t.send(0x00, false); }, "address of another device"},
      {"data without address", [](CodecModel& t) { t.send(0x00, false); }, "data byte without a valid address"},
      {"clock too fast", [](CodecModel& t) { t.send(0x16, true, sim::Picos(100'000)); }, "timing: L3CLOCK"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.traffic(*this);
    ASSERT_FALSE(codec().errors().empty()) << c.name;
    EXPECT_NE(codec().errors().front().find(c.error), std::string::npos) << c.name << ": " << codec().errors().front();
  }
  // Data for another device leaves the registers alone.
  SetUp();
  send(0x26, true);
  send(0x3f, false);
  EXPECT_EQ(codec().state().volume, 0);
}

TEST_F(CodecModel, RegisterTableAndWhatIsStoredButNotApplied) {
  // Power-on state: every field 0 (512 fs, I2S, converters off, volume 0).
  EXPECT_EQ(codec().state().system_clock_fs(), 512u);
  EXPECT_EQ(codec().input_format(), sim::IisFormat::I2s);
  EXPECT_FALSE(codec().state().dac_on);
  struct Case {
    std::vector<std::pair<uint8_t, bool>> bytes;  // (byte, address)
    std::function<bool(const Uda1341ts&)> holds;
    const char* log;  // stored but not applied: named once; nullptr: silent
  };
  const Case cases[] = {
      {{{0x16, true}, {0x20, false}},
       [](const Uda1341ts& c) { return c.state().system_clock_fs() == 256 && c.input_format() == sim::IisFormat::I2s; },
       nullptr},
      {{{0x16, true}, {0x18, false}},
       [](const Uda1341ts& c) {
         return c.state().system_clock_fs() == 384 && c.input_format() == sim::IisFormat::MsbJustified;
       },
       nullptr},
      {{{0x16, true}, {0x0a, false}},
       [](const Uda1341ts& c) {
         return c.input_format() == sim::IisFormat::Lsb16 && c.output_format() == sim::IisFormat::MsbJustified;
       },
       nullptr},
      {{{0x16, true}, {0x21, false}}, [](const Uda1341ts& c) { return c.state().dc_filter; }, "DC filter"},
      {{{0x16, true}, {0x85, false}},
       [](const Uda1341ts& c) { return c.state().double_speed && c.state().dac_on && !c.state().adc_on; },
       "double speed"},
      {{{0x14, true}, {0x45, false}}, [](const Uda1341ts& c) { return c.state().bass_treble == 5; }, "bass boost"},
      {{{0x14, true}, {0x9c, false}},
       [](const Uda1341ts& c) { return c.state().deemphasis == 3 && c.state().mute && c.state().tone_mode == 0; },
       "de-emphasis"},
      {{{0x14, true}, {0xc2, false}, {0xe1, false}}, [](const Uda1341ts& c) { return c.state().mixer_mode() == 1; },
       nullptr},
      {{{0x14, true}, {0xc2, false}, {0xe2, false}}, [](const Uda1341ts& c) { return c.state().mixer_mode() == 2; },
       "extended register 2 = 0x02"},
  };
  for (const auto& c : cases) {
    SetUp();
    log.clear();
    for (auto [b, addr] : c.bytes) send(b, addr);
    EXPECT_TRUE(codec().errors().empty());
    EXPECT_TRUE(c.holds(codec())) << int(c.bytes[1].first);
    bool any = false, named = false;
    for (auto& l : log) {
      any = any || l.find("UDA1341TS:") != std::string::npos;
      named = named || (c.log && l.find(c.log) != std::string::npos);
    }
    if (c.log)
      EXPECT_TRUE(named) << c.log;
    else
      EXPECT_FALSE(any) << int(c.bytes[1].first);
  }
}

TEST_F(CodecModel, VolumeCurveIsMonotonicFromFullScaleToSilence) {
  EXPECT_EQ(Uda1341ts::volume_gain_q16(0), 65536);
  EXPECT_EQ(Uda1341ts::volume_gain_q16(1), 65536);
  EXPECT_DOUBLE_EQ(Uda1341ts::volume_attenuation_db(18), 17.0);
  EXPECT_DOUBLE_EQ(Uda1341ts::volume_attenuation_db(51), 50.0);
  EXPECT_DOUBLE_EQ(Uda1341ts::volume_attenuation_db(56), 60.0);
  for (uint8_t v = 57; v <= 63; ++v) EXPECT_EQ(Uda1341ts::volume_gain_q16(v), 0) << int(v);
  for (uint8_t v = 1; v < 63; ++v)
    EXPECT_LE(Uda1341ts::volume_gain_q16(v + 1), Uda1341ts::volume_gain_q16(v)) << int(v);
}

}  // namespace
}  // namespace audiotest

namespace audiotest {
namespace {

TEST(AudioSinks, FrameRingKeepsTheNewestFramesInOrder) {
  sim::FrameRing ring(4);
  for (int i = 0; i < 6; ++i) ring.push({{int16_t(i), int16_t(-i)}, sim::Picos(i) * us(64)});
  EXPECT_EQ(ring.size(), 4u);
  EXPECT_EQ(ring.dropped(), 2u);
  sim::TimedFrame out[8];
  ASSERT_EQ(ring.pull(out, 3), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].frame, (sim::AudioFrame{int16_t(i + 2), int16_t(-(i + 2))}));
    EXPECT_EQ(out[i].time, sim::Picos(i + 2) * us(64));
  }
  EXPECT_EQ(ring.pull(out, 8), 1u);
  EXPECT_EQ(ring.pull(out, 8), 0u);
}

// Batches of any size, wrapping round and pushing out what they must, against
// the plain definition: the newest `capacity` frames in order.
TEST(AudioSinks, FrameRingBatchesKeepTheNewestFramesInOrder) {
  sim::FrameRing ring(5);
  std::deque<sim::TimedFrame> expect;
  uint64_t dropped = 0;
  int next = 0;
  for (size_t n : {0u, 3u, 4u, 1u, 12u, 5u, 2u, 6u, 3u}) {
    std::vector<sim::TimedFrame> batch;
    for (size_t i = 0; i < n; ++i, ++next) batch.push_back({{int16_t(next), int16_t(-next)}, sim::Picos(next)});
    ring.push(batch.data(), batch.size());
    for (auto& f : batch) {
      expect.push_back(f);
      if (expect.size() > 5) {
        expect.pop_front();
        ++dropped;
      }
    }
    EXPECT_EQ(ring.size(), expect.size()) << n;
    EXPECT_EQ(ring.dropped(), dropped) << n;
    if (n % 2) {  // pull some in between, so the batches meet the ring at every offset
      sim::TimedFrame out[2];
      size_t got = ring.pull(out, 2);
      ASSERT_EQ(got, std::min<size_t>(2, expect.size()));
      for (size_t i = 0; i < got; ++i) {
        EXPECT_EQ(out[i].time, expect.front().time);
        expect.pop_front();
      }
    }
  }
  sim::TimedFrame out[8];
  size_t got = ring.pull(out, 8);
  ASSERT_EQ(got, expect.size());
  for (size_t i = 0; i < got; ++i) EXPECT_EQ(out[i].frame, expect[i].frame);
}

TEST(AudioSinks, WavWriterFinalisesItsHeaderOnClose) {
  std::string path = ::testing::TempDir() + "sink.wav";
  {
    sim::WavWriter w;
    std::string err;
    ASSERT_TRUE(w.open(path, 8000, err)) << err;
    for (int i = 0; i < 10; ++i) w.write({int16_t(i), int16_t(-i)});
    w.set_rate(15625);  // the rate became known while running
  }  // closed by the destructor
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(b.size(), 44u + 40);
  auto le32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
  EXPECT_EQ(le32(4), 36u + 40);   // RIFF size
  EXPECT_EQ(le32(24), 15625u);    // frame rate
  EXPECT_EQ(le32(28), 15625u * 4);
  EXPECT_EQ(le32(40), 40u);       // data size
  sim::WavData d;
  std::string err;
  ASSERT_TRUE(sim::read_wav(path, d, err)) << err;
  ASSERT_EQ(d.frames.size(), 10u);
  EXPECT_EQ(d.frames[9], (sim::AudioFrame{9, -9}));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace audiotest
