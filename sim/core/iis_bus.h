// The IIS wires between the chip and the codec at bit level: one frame is
// two halves of the word clock (LRCK), each `n` bit-clock slots long. A
// transmitter places each word in its half by the serial format; a receiver
// takes a word out by its own format. When the two formats or the number of
// slots do not fit, the receiver gets the shifted, truncated or swapped
// words the real wires would give it.
//
// A frame travels as its transmitter's two words and the framing that places
// them: the slots follow from them (iis_halves) and are made only when the
// receiver frames words otherwise than the transmitter (iis_receive).
#pragma once
#include <cstdint>

#include "core/wav.h"

namespace sim {

enum class IisFormat : uint8_t {
  I2s,           // MSB one slot after the LRCK change, left channel on LRCK low
  MsbJustified,  // MSB in the first slot of the half, left channel on LRCK high
  Lsb16,         // LSB in the last slot of the half (16, 18 or 20 bits), left on high
  Lsb18,
  Lsb20,
};

// One half of a frame: bit i is the data level in slot i after the LRCK
// change; bit n is slot 0 of the half that follows (where an IIS word's last
// bit falls), as far as the transmitter has decided it.
struct IisHalf {
  bool lrck_high = false;
  uint64_t slots = 0;
};

struct IisHalves {
  IisHalf half[2];  // in time order
};

// One frame as its transmitter drives the data line, and the clocks.
struct IisSerialFrame {
  AudioFrame words;           // left, right
  IisFormat format = IisFormat::I2s;
  unsigned word_bits = 16;    // 8: the low byte of each word is sent
  bool left_high = false;     // the LRCK level of the left half
  unsigned slots_per_half = 16;
  // Slot 0 of the first half: the transmitter's previous IIS word's last bit.
  bool carry_in = false;
  // MSB-justified: slot n of the left half shows the right word's MSB (the
  // chip's transmitter decides it; the codec's leaves it 0).
  bool msb_ahead = false;
  bool word_clock = true;   // LRCK and the bit clock reach the codec
  double fs = 0;            // LRCK rate, frames per second
  double codeclk_hz = 0;    // codec system clock on its pin, 0 when absent
  bool data_valid = true;   // false: the data line carries no samples (pin level)
  bool data_level = false;  // the constant level of the data line when not valid
};

// The device on the far end of the wires (the board's codec), as the chip's
// interface drives it at every frame.
class IisPeer {
 public:
  virtual ~IisPeer() = default;
  // A transmitted frame, once its last bit has been shifted, at `t`.
  virtual void on_serial_frame(const IisSerialFrame& f, Picos t) = 0;
  // The frame the device places on the data line for the next receive
  // frame, in halves of `slots_per_half` slots.
  virtual IisSerialFrame serial_out(unsigned slots_per_half) = 0;
  // That frame when the receiver has no room for any of it: the device goes
  // on as if it had sent it, and nothing is built.
  virtual void skip_serial_out() = 0;
};

inline unsigned iis_lsb_bits(IisFormat f) {
  return f == IisFormat::Lsb16 ? 16 : f == IisFormat::Lsb18 ? 18 : f == IisFormat::Lsb20 ? 20 : 0;
}

// Which LRCK level the format gives the left channel.
inline bool iis_left_on_high(IisFormat f) { return f != IisFormat::I2s; }

// Slot i of a half holds bit `width - 1 - i` of a word: the word reversed.
inline uint32_t iis_reverse(uint32_t v, unsigned width) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
  v = __builtin_bswap32(v);
  return width ? v >> (32 - width) : 0;
}

// Places the `word_bits`-bit word `word` (MSB first) into a half of `n`
// slots; an IIS or MSB-justified word is cut where the next word starts.
inline uint64_t iis_place(uint32_t word, unsigned word_bits, IisFormat f, unsigned n) {
  unsigned lsb = iis_lsb_bits(f);
  if (lsb) {
    // Right-aligned: the LSB in the half's last slot; a 16-bit sample is the
    // top of an 18- or 20-bit word.
    uint64_t r = iis_reverse((word << (lsb - word_bits)) & ((1u << lsb) - 1), lsb);
    return n >= lsb ? r << (n - lsb) : r >> (lsb - n);
  }
  unsigned first = f == IisFormat::I2s ? 1 : 0;
  unsigned bits = word_bits < n ? word_bits : n;
  uint64_t r = iis_reverse(word & ((1u << word_bits) - 1), word_bits) & ((uint64_t(1) << bits) - 1);
  return r << first;
}

// Takes a 16-bit sample out of a half of `n` slots: the first 16 bits of the
// word as the format frames it, missing bits 0.
inline int16_t iis_take(uint64_t slots, IisFormat f, unsigned n) {
  unsigned lsb = iis_lsb_bits(f);
  int start = lsb ? static_cast<int>(n) - static_cast<int>(lsb) : f == IisFormat::I2s ? 1 : 0;
  int end = lsb ? static_cast<int>(n) : f == IisFormat::I2s ? static_cast<int>(n) + 1 : static_cast<int>(n);
  if (end <= 0) return 0;
  uint64_t s = end >= 64 ? slots : slots & ((uint64_t(1) << end) - 1);  // slots past the word are 0
  uint32_t w = static_cast<uint32_t>((start >= 0 ? s >> start : s << -start) & 0xffff);
  return static_cast<int16_t>(iis_reverse(w, 16));
}

// The slots of both halves: each word placed by the frame's format, an IIS
// word's last bit in slot 0 of the half that follows.
inline IisHalves iis_halves(const IisSerialFrame& f) {
  unsigned n = f.slots_per_half, bits = f.word_bits;
  uint32_t mask = (1u << bits) - 1;
  uint64_t a = iis_place(uint16_t(f.words.left) & mask, bits, f.format, n);
  uint64_t b = iis_place(uint16_t(f.words.right) & mask, bits, f.format, n);
  if (f.format == IisFormat::I2s) {
    a |= f.carry_in;
    b |= (a >> n) & 1;
  } else if (f.msb_ahead) {
    a |= (b & 1) << n;
  }
  return {{{f.left_high, a}, {!f.left_high, b}}};
}

// Slot 0 of the next frame: the right word's last bit when an IIS word ends
// past its half.
inline bool iis_carry_out(const IisSerialFrame& f) {
  unsigned n = f.slots_per_half;
  if (f.format != IisFormat::I2s || n > f.word_bits) return false;
  if (n == 0) return (iis_halves(f).half[1].slots >> n) & 1;
  return (uint16_t(f.words.right) >> (f.word_bits - n)) & 1;  // the MSB in slot 1: slot n holds bit bits - n
}

// The two 16-bit samples a receiver of format `fmt`, left word on LRCK level
// `left_high`, takes out of a frame. Framed as the transmitter framed them
// (IIS or MSB-justified 16-bit words whole in their halves) they are the
// transmitter's words, swapped if the LRCK levels disagree: the slots would
// give the same.
inline AudioFrame iis_receive(const IisSerialFrame& f, IisFormat fmt, bool left_high) {
  if (f.format == fmt && f.word_bits == 16 && f.slots_per_half >= 16 &&
      (fmt == IisFormat::I2s || fmt == IisFormat::MsbJustified)) [[likely]]
    return f.left_high == left_high ? f.words : AudioFrame{f.words.right, f.words.left};
  IisHalves h = iis_halves(f);
  const IisHalf& l = h.half[0].lrck_high == left_high ? h.half[0] : h.half[1];
  const IisHalf& r = &l == &h.half[0] ? h.half[1] : h.half[0];
  unsigned n = f.slots_per_half;
  return {iis_take(l.slots, fmt, n), iis_take(r.slots, fmt, n)};
}

}  // namespace sim
