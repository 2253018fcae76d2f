// Building small WAV and BMP files in memory for the import tests.
#ifndef ZORVEL_TESTS_MEDIA_WAV_WRITER_H
#define ZORVEL_TESTS_MEDIA_WAV_WRITER_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

inline void put_le(std::vector<uint8_t> &b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A WAV of `frames` frames; sample(frame, channel) in -1..1.
inline std::vector<uint8_t> make_wav(int rate, int channels, int bits, bool is_float, size_t frames,
                                     const std::function<double(size_t, int)> &sample)
{
    std::vector<uint8_t> data;
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            double v = sample(i, ch);
            if (is_float) {
                float f = float(v);
                uint32_t u;
                std::memcpy(&u, &f, 4);
                put_le(data, u, 4);
            } else if (bits == 8) {
                data.push_back(uint8_t(std::lround(v * 127) + 128));
            } else {
                double full = std::pow(2.0, bits - 1) - 1;
                put_le(data, uint32_t(int32_t(std::lround(v * full))), bits / 8);
            }
        }
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
    put_le(w, uint32_t(4 + 8 + 16 + 8 + 8 + data.size()), 4);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(w, 16, 4);
    put_le(w, is_float ? 3 : 1, 2);
    put_le(w, uint32_t(channels), 2);
    put_le(w, uint32_t(rate), 4);
    put_le(w, uint32_t(rate * channels * bits / 8), 4);
    put_le(w, uint32_t(channels * bits / 8), 2);
    put_le(w, uint32_t(bits), 2);
    // An unrelated chunk of odd size, padded, before the data.
    w.insert(w.end(), {'L', 'I', 'S', 'T'});
    put_le(w, 3, 4);
    w.insert(w.end(), {'a', 'b', 'c', 0});
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    put_le(w, uint32_t(data.size()), 4);
    w.insert(w.end(), data.begin(), data.end());
    return w;
}

// An uncompressed BMP of w x h; rgb(x, y) gives 0xRRGGBB with y from the top.
// bits 1, 4, 8 use a grey palette of 2^bits entries (index = grey level).
inline std::vector<uint8_t> make_bmp(int w, int h, int bits, bool top_down, const std::function<uint32_t(int, int)> &rgb)
{
    const int palette = bits <= 8 ? 1 << bits : 0;
    const size_t row = (size_t(w) * size_t(bits) + 31) / 32 * 4;
    const uint32_t offset = 14 + 40 + 4 * uint32_t(palette);
    std::vector<uint8_t> b = {'B', 'M'};
    put_le(b, uint32_t(offset + row * size_t(h)), 4);
    put_le(b, 0, 4);
    put_le(b, offset, 4);
    put_le(b, 40, 4);
    put_le(b, uint32_t(w), 4);
    put_le(b, uint32_t(top_down ? -h : h), 4);
    put_le(b, 1, 2);
    put_le(b, uint32_t(bits), 2);
    put_le(b, 0, 4);
    put_le(b, uint32_t(row * size_t(h)), 4);
    put_le(b, 2835, 4);
    put_le(b, 2835, 4);
    put_le(b, 0, 4);
    put_le(b, 0, 4);
    for (int i = 0; i < palette; ++i) {
        uint8_t g = uint8_t(i * 255 / (palette - 1));
        b.insert(b.end(), {g, g, g, 0});
    }
    for (int r = 0; r < h; ++r) {
        int y = top_down ? r : h - 1 - r;
        std::vector<uint8_t> line(row, 0);
        for (int x = 0; x < w; ++x) {
            uint32_t c = rgb(x, y);
            if (bits <= 8) {
                int grey = int(c & 0xff);   // caller passes grey pictures for palettes
                int index = (grey * (palette - 1) + 127) / 255;
                int per = 8 / bits;
                line[size_t(x / per)] |= uint8_t(index << (8 - bits * (x % per + 1)));
            } else {
                int bpp = bits / 8;
                line[size_t(x * bpp)] = uint8_t(c);
                line[size_t(x * bpp + 1)] = uint8_t(c >> 8);
                line[size_t(x * bpp + 2)] = uint8_t(c >> 16);
            }
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

#endif
