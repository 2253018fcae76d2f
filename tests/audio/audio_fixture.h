// Shared set-up of the audio tests: a booted board, its audio models and the
// register addresses the tests read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "board/uda1341ts.h"
#include "chip/bdma.h"
#include "chip/iis.h"
#include "sim_test.h"
#include "recorders/frame_ring.h"
#include "recorders/wav_sink.h"

namespace audiotest {

using sim::Picos;
using sim::ms;
using sim::seconds;
using sim::us;

constexpr uint32_t IISCON = 0x01d18000, IISMOD = 0x01d18004, IISPSR = 0x01d18008, IISFCON = 0x01d1800c,
                   IISFIF = 0x01d18010;
constexpr uint32_t BDCON0 = 0x01f80000, BDISRC0 = 0x01f80004, BDIDES0 = 0x01f80008, BDICNT0 = 0x01f8000c,
                   BDCCNT0 = 0x01f80018;
constexpr uint32_t CLKCON = 0x01d80004;
constexpr uint32_t PCONC = 0x01d20010, PUPC = 0x01d20018, PCONE = 0x01d20028, PUPE = 0x01d20030;
constexpr uint32_t INTMSK = 0x01e0000c;
constexpr uint32_t pISR_BDMA0 = 0x0c7fff20 + 4 * 17;
constexpr int kIntBdma0 = 17;
constexpr uint32_t kBuf = 0x0c300000;  // free SDRAM between the image and the media

constexpr uint32_t IIS_DMA = 1, IIS_POLLING = 2;
constexpr uint32_t UDA_DAC = 1, UDA_ADC = 2;

class AudioTest : public simtest::BoardTest {
 protected:
  // Booted with the 64 MHz clock, ports and interrupt controller set up.
  void start() {
    boot();
    call("sys_init", {}, seconds(5));
    ASSERT_EQ(board->mclk(), 64'000'000u);
  }
  sim::Iis& iis() { return board->peripherals().iis; }
  sim::Bdma& bdma() { return board->peripherals().bdma; }
  sim::Uda1341ts& codec() { return board->peripherals().codec; }
  uint32_t reg(uint32_t addr) { return board->read32(addr); }

  // Virtual time passes with the CPU held: only the models' events run.
  void idle(Picos d) {
    board->scheduler().advance_to(board->now() + d);
    board->scheduler().run_due();
  }

  void put_frames(uint32_t addr, const std::vector<sim::AudioFrame>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
      board->write16(addr + 4 * i, static_cast<uint16_t>(frames[i].left));
      board->write16(addr + 4 * i + 2, static_cast<uint16_t>(frames[i].right));
    }
  }
  // The frames the interface sent with data (dry ones left out).
  std::vector<sim::AudioFrame> sent_frames() {
    std::vector<sim::AudioFrame> out;
    for (auto& f : iis().captured())
      if (!f.dry) out.push_back(f.frame);
    return out;
  }
};

// A distinct, recognisable frame for index i.
inline sim::AudioFrame pattern_frame(size_t i) {
  return {static_cast<int16_t>(1000 + i), static_cast<int16_t>(-2000 - static_cast<int>(i))};
}
inline std::vector<sim::AudioFrame> pattern(size_t n, size_t from = 0) {
  std::vector<sim::AudioFrame> v;
  for (size_t i = 0; i < n; ++i) v.push_back(pattern_frame(from + i));
  return v;
}
}  // namespace audiotest

namespace sim {
inline std::ostream& operator<<(std::ostream& o, const AudioFrame& f) {
  return o << "(" << f.left << ", " << f.right << ")";
}
}  // namespace sim
