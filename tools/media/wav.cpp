// WAV decoding and resampling.
#include "wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zorvel_media {
namespace {

uint32_t get32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t get16(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

constexpr uint16_t FORMAT_PCM = 1, FORMAT_FLOAT = 3, FORMAT_EXTENSIBLE = 0xfffe;

}  // namespace

wav_decode_result decode_wav(const std::vector<uint8_t> &f)
{
    auto fail = [](std::string why) {
        wav_decode_result e;
        e.error = std::move(why);
        return e;
    };
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0)
        return fail("not a WAV file (no RIFF/WAVE header)");

    bool have_fmt = false;
    uint16_t format = 0, channels = 0, bits = 0, block = 0;
    uint32_t rate = 0;
    size_t pos = 12;
    while (pos + 8 <= f.size()) {
        const char *id = reinterpret_cast<const char *>(&f[pos]);
        uint32_t size = get32(f, pos + 4);
        size_t body = pos + 8;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (size < 16 || body + size > f.size())
                return fail("truncated 'fmt ' chunk");
            format = get16(f, body);
            channels = get16(f, body + 2);
            rate = get32(f, body + 4);
            block = get16(f, body + 12);
            bits = get16(f, body + 14);
            if (format == FORMAT_EXTENSIBLE) {
                if (size < 40)
                    return fail("truncated WAVE_FORMAT_EXTENSIBLE 'fmt ' chunk");
                format = get16(f, body + 24);   // first two bytes of the sub-format GUID
            }
            have_fmt = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!have_fmt)
                return fail("'data' chunk before the 'fmt ' chunk");
            if (body + size > f.size())
                return fail("truncated: the 'data' chunk claims " + std::to_string(size) + " bytes, the file holds " +
                            std::to_string(f.size() - body));
            if (format != FORMAT_PCM && format != FORMAT_FLOAT)
                return fail("unsupported sample format " + std::to_string(format) + " (PCM or IEEE float only)");
            if (channels != 1 && channels != 2)
                return fail(std::to_string(channels) + " channels (mono or stereo only)");
            bool pcm_ok = format == FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            bool float_ok = format == FORMAT_FLOAT && bits == 32;
            if (!pcm_ok && !float_ok)
                return fail(std::to_string(bits) + "-bit " + (format == FORMAT_PCM ? "PCM" : "float") +
                            " samples are not supported (8/16/24/32-bit PCM, 32-bit float)");
            const unsigned bytes_per = bits / 8u;
            if (block != channels * bytes_per)
                return fail("block align " + std::to_string(block) + " does not match " + std::to_string(channels) +
                            " channels of " + std::to_string(bits) + " bits");
            if (rate < 1000 || rate > 768000)
                return fail("implausible sample rate " + std::to_string(rate));

            size_t frames = size / block;
            wav_decode_result r;
            r.rate = int(rate);
            r.audio = stereo_buffer(frames);
            for (size_t i = 0; i < frames; ++i)
                for (unsigned ch = 0; ch < channels; ++ch) {
                    const uint8_t *p = &f[body + i * block + ch * bytes_per];
                    double v;
                    if (format == FORMAT_FLOAT) {
                        float x;
                        uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                        std::memcpy(&x, &u, 4);
                        v = std::isfinite(x) ? x : 0.0;
                    } else if (bits == 8) {
                        v = (int(p[0]) - 128) / 128.0;
                    } else if (bits == 16) {
                        v = int16_t(p[0] | p[1] << 8) / 32768.0;
                    } else if (bits == 24) {
                        int32_t s = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                        v = s / 8388608.0;
                    } else {
                        v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24) /
                            2147483648.0;
                    }
                    (ch == 0 ? r.audio.l : r.audio.r)[i] = float(v);
                }
            if (channels == 1)
                r.audio.r = r.audio.l;
            return r;
        }
        // Chunks are padded to an even size.
        size_t next = body + size + (size & 1);
        if (next <= pos || next > f.size() + 1)
            return fail("truncated '" + std::string(id, 4) + "' chunk");
        pos = next;
    }
    return fail(have_fmt ? "no 'data' chunk" : "no 'fmt ' chunk");
}

stereo_buffer resample(const stereo_buffer &in, int from_rate, int to_rate)
{
    if (from_rate == to_rate)
        return in;
    const double ratio = double(to_rate) / from_rate;
    const size_t out_frames = size_t(std::floor(in.frames() * ratio));
    // Cut-off just under the lower Nyquist frequency, in input samples.
    const double cutoff = 0.95 * std::min(1.0, ratio);
    const int zero_crossings = 16;
    const double half = zero_crossings / cutoff;
    stereo_buffer out(out_frames);
    for (size_t n = 0; n < out_frames; ++n) {
        double centre = n / ratio;
        long lo = long(std::ceil(centre - half)), hi = long(std::floor(centre + half));
        double sl = 0, sr = 0, wsum = 0;
        for (long k = std::max(0L, lo); k <= std::min(long(in.frames()) - 1, hi); ++k) {
            double x = k - centre;
            double arg = std::numbers::pi * cutoff * x;
            double sinc = x == 0 ? 1.0 : std::sin(arg) / arg;
            double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / half) + 0.08 * std::cos(2 * std::numbers::pi * x / half);
            double h = sinc * w;
            sl += h * in.l[size_t(k)];
            sr += h * in.r[size_t(k)];
            wsum += h;
        }
        // Normalise by the taps' sum: unity gain at DC, also at the edges.
        if (wsum != 0) {
            out.l[n] = float(sl / wsum);
            out.r[n] = float(sr / wsum);
        }
    }
    return out;
}

}  // namespace zorvel_media
