// The CPU's own way to the IIS registers: it loads IISFCON from the model's
// word and pushes IISFIF itself while no event is due. Each case runs one
// polling program twice, once on that path and once with every access
// through the board's bus (the access hook of checked alignment), while
// frames drain the FIFO, BDMA0 fills it or the host changes clocks and
// enables under the loop; the two runs must agree on every IISFCON value
// read, the cycles, the time, the frames sent and the log.
#include "audio_fixture.h"

#include <functional>
#include <set>
#include <tuple>

namespace audiotest {
namespace {

constexpr uint32_t kCode = sim::kSramBase, kTrace = kBuf, kDmaSource = kBuf + 0x100000;
constexpr uint32_t kLoops = 8000, kFirstChange = 2500, kSecondChange = 5000;

// r0 = IIS base, r1 = trace, r2 = loops: each loop stores IISFCON, pushes
// the loop count when the transmit count is 6 or less, and every 64th loop
// pushes one more whatever the count (a full FIFO drops it).
const uint32_t kProgram[] = {
    0xe590400c,  // ldr    r4, [r0, #12]
    0xe4814004,  // str    r4, [r1], #4
    0xe20450f0,  // and    r5, r4, #0xf0
    0xe3550060,  // cmp    r5, #0x60
    0x91c021b0,  // strhls r2, [r0, #16]
    0xe312003f,  // tst    r2, #0x3f
    0x01c021b0,  // strheq r2, [r0, #16]
    0xe2522001,  // subs   r2, r2, #1
    0x1afffff6,  // bne    the ldr
    0xe12fff1e,  // bx     lr
};

struct Outcome {
  std::vector<uint32_t> fcon;
  uint64_t cycles = 0;
  Picos now = 0;
  std::vector<std::tuple<int16_t, int16_t, Picos, bool>> frames;
  uint64_t overruns = 0, rx_overflows = 0, dma_units = 0;
  std::vector<std::string> log;
};

using Change = std::function<void(sim::Board&)>;
struct Case {
  const char* what;
  bool dma;       // BDMA0 feeds the transmit FIFO too
  Change first;   // made by the host at loop kFirstChange (may be empty)
  Change second;  // and at kSecondChange
};

void set_bits(sim::Board& b, uint32_t addr, uint32_t bits, bool on) {
  uint32_t v = b.read32(addr);
  b.write32(addr, on ? v | bits : v & ~bits);
}

Outcome run(const Case& c, bool through_bus) {
  Outcome out;
  sim::BoardConfig cfg;
  cfg.check_alignment = through_bus;
  cfg.log = [&out](const std::string& l) { out.log.push_back(l); };
  sim::Board board(cfg);
  board.set_mclk(64'000'000);
  board.write32(PCONE, 0x20000);  // CODECLK
  for (size_t i = 0; i < std::size(kProgram); ++i) board.write32(kCode + 4 * uint32_t(i), kProgram[i]);
  sim::Iis& iis = board.peripherals().iis;
  iis.start_capture();
  iis.set_receive_source([] { return sim::AudioFrame{11, -11}; });
  board.write32(IISPSR, 0x77);
  board.write32(IISMOD, 0xC9);  // transmit and receive, 16 bits, 32 fs
  if (c.dma) {
    for (uint32_t i = 0; i < 256; ++i) board.write16(kDmaSource + 2 * i, uint16_t(0x4000 + i));
    board.write32(BDISRC0, kDmaSource | 0x50000000);  // half-words, incrementing
    board.write32(BDIDES0, 0x71D18010);               // to IISFIF
    board.write32(BDICNT0, 512 | 0x44F00000);         // IIS requests, auto-reload, on
    board.write32(IISFCON, 0xB00);
    board.write32(IISCON, 0x23);
  } else {
    board.write32(IISFCON, 0x300);
    board.write32(IISCON, 0x03);
  }
  uint32_t loops = 0;
  board.add_watch(kCode, [&](uint32_t) {
    ++loops;
    if (loops == kFirstChange && c.first) c.first(board);
    if (loops == kSecondChange && c.second) c.second(board);
  });
  EXPECT_TRUE(board.call(kCode, {sim::Iis::kBase, kTrace, kLoops}).has_value());
  for (uint32_t i = 0; i < kLoops; ++i) out.fcon.push_back(board.read32(kTrace + 4 * i));
  out.cycles = board.cycles();
  out.now = board.now();
  for (const auto& f : iis.captured()) out.frames.emplace_back(f.frame.left, f.frame.right, f.time, f.dry);
  out.overruns = iis.stats().tx_overruns;
  out.rx_overflows = iis.stats().rx_overflows;
  out.dma_units = board.peripherals().bdma.units_moved();
  return out;
}

TEST(IisCpuPath, FifoCountsTheCpuLoadsItselfAreTheModelsAtEveryRead) {
  constexpr uint32_t kBridge = 1u << 7, kIisClock = 1u << 14;
  const Case cases[] = {
      {"frames drain the FIFO", false, {}, {}},
      {"BDMA0 fills it between the CPU's pushes", true, {}, {}},
      {"the bridge off and on again under the loop", false,
       [](sim::Board& b) { set_bits(b, CLKCON, kBridge, false); },
       [](sim::Board& b) { set_bits(b, CLKCON, kBridge, true); }},
      {"the IIS clock off and on again", true,
       [](sim::Board& b) { set_bits(b, CLKCON, kIisClock, false); },
       [](sim::Board& b) { set_bits(b, CLKCON, kIisClock, true); }},
      {"the transmit FIFO disabled (emptied) and enabled again", false,
       [](sim::Board& b) { b.write32(IISFCON, 0x100); }, [](sim::Board& b) { b.write32(IISFCON, 0x300); }},
      {"an IISFIF read pops the receive FIFO", false, [](sim::Board& b) { b.read32(IISFIF); },
       [](sim::Board& b) { b.read32(IISFIF); }},
      {"the master clock halved, then back", true, [](sim::Board& b) { b.set_mclk(32'000'000); },
       [](sim::Board& b) { b.set_mclk(64'000'000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome direct = run(c, false), bus = run(c, true);
    EXPECT_EQ(direct.fcon, bus.fcon);
    EXPECT_EQ(direct.cycles, bus.cycles);
    EXPECT_EQ(direct.now, bus.now);
    EXPECT_EQ(direct.frames, bus.frames);
    EXPECT_EQ(direct.overruns, bus.overruns);
    EXPECT_EQ(direct.rx_overflows, bus.rx_overflows);
    EXPECT_EQ(direct.dma_units, bus.dma_units);
    EXPECT_EQ(direct.log, bus.log);
    // The case means something: the counts moved under the loop, frames
    // went out, a full FIFO dropped pushes.
    std::set<uint32_t> seen(direct.fcon.begin(), direct.fcon.end());
    EXPECT_GT(seen.size(), 3u);
    EXPECT_GT(direct.frames.size(), 10u);
    EXPECT_GT(direct.overruns, 0u);
    if (c.dma) EXPECT_GT(direct.dma_units, 0u);
  }
}

}  // namespace
}  // namespace audiotest
