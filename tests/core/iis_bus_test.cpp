// The IIS wires: a receiver framing words as their transmitter did takes the
// words without the slots being made; that shortcut must give exactly what
// the slots give, in every framing, and the carried bit must be the slot the
// next frame starts with.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/iis_bus.h"

namespace {

using sim::AudioFrame;
using sim::IisFormat;
using sim::IisSerialFrame;

// The receiver's words out of the slots, the long way.
AudioFrame from_slots(const IisSerialFrame& f, IisFormat fmt, bool left_high) {
  sim::IisHalves h = sim::iis_halves(f);
  const sim::IisHalf& l = h.half[0].lrck_high == left_high ? h.half[0] : h.half[1];
  const sim::IisHalf& r = &l == &h.half[0] ? h.half[1] : h.half[0];
  unsigned n = f.slots_per_half;
  return {sim::iis_take(l.slots, fmt, n), sim::iis_take(r.slots, fmt, n)};
}

constexpr IisFormat kFormats[] = {IisFormat::I2s, IisFormat::MsbJustified, IisFormat::Lsb16, IisFormat::Lsb18,
                                  IisFormat::Lsb20};

TEST(IisBus, WordsTakenDirectlyEqualTheSlotsInEveryFraming) {
  const AudioFrame words[] = {{0x1234, -0x5679}, {-1, 1}, {-0x8000, 0x7fff}, {0, 0}, {0x00ff, -0x0100}};
  int direct = 0;
  for (IisFormat tx : kFormats)
    for (IisFormat rx : kFormats)
      for (unsigned n : {8u, 16u, 24u})
        for (unsigned bits : {8u, 16u})
          for (int flags = 0; flags < 16; ++flags)
            for (const AudioFrame& w : words) {
              IisSerialFrame f;
              f.words = w;
              f.format = tx;
              f.word_bits = bits;
              f.slots_per_half = n;
              f.left_high = flags & 1;
              f.carry_in = flags & 2;
              f.msb_ahead = flags & 4;
              bool rx_left_high = flags & 8;
              AudioFrame got = sim::iis_receive(f, rx, rx_left_high);
              EXPECT_EQ(got, from_slots(f, rx, rx_left_high))
                  << "tx " << int(tx) << " rx " << int(rx) << " n " << n << " bits " << bits << " flags " << flags;
              if (tx == rx && bits == 16 && n >= 16 && (tx == IisFormat::I2s || tx == IisFormat::MsbJustified)) {
                ++direct;
                AudioFrame swapped{w.right, w.left};
                EXPECT_EQ(got, f.left_high == rx_left_high ? w : swapped);
              }
            }
  EXPECT_GT(direct, 0);
}

TEST(IisBus, CarriedBitIsTheLastSlotOfTheRightHalf) {
  int carried = 0;
  for (IisFormat fmt : kFormats)
    for (unsigned n : {0u, 1u, 8u, 15u, 16u, 17u, 24u})
      for (unsigned bits : {8u, 16u})
        for (int16_t right : {int16_t(0x0001), int16_t(-1), int16_t(0x0100), int16_t(0x7ffe)})
          for (bool carry : {false, true}) {
            IisSerialFrame f;
            f.words = {-1, right};
            f.format = fmt;
            f.word_bits = bits;
            f.slots_per_half = n;
            f.carry_in = carry;
            f.msb_ahead = true;
            bool slot = fmt == IisFormat::I2s && ((sim::iis_halves(f).half[1].slots >> n) & 1);
            EXPECT_EQ(sim::iis_carry_out(f), slot) << int(fmt) << " n " << n << " bits " << bits << " " << right;
            carried += slot;
          }
  EXPECT_GT(carried, 0);
}

}  // namespace
