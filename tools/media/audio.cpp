// Encoding of float stereo audio as raw region bytes.
#include "audio.h"

#include <algorithm>
#include <cmath>

namespace zorvel_media {

std::vector<uint8_t> encode_region(const stereo_buffer &audio, uint32_t bytes, double gain)
{
    std::vector<uint8_t> out(bytes);
    auto sample = [&](const std::vector<float> &ch, size_t i) -> int16_t {
        if (i >= ch.size())
            return 0;
        double v = std::round(double(ch[i]) * gain);
        return int16_t(std::clamp(v, -32768.0, 32767.0));
    };
    for (uint32_t off = 0; off + 1 < bytes; off += 2) {
        size_t frame = off / 4;
        int16_t v = (off % 4 == 0) ? sample(audio.l, frame) : sample(audio.r, frame);
        out[off] = uint8_t(uint16_t(v) & 0xff);
        out[off + 1] = uint8_t(uint16_t(v) >> 8);
    }
    return out;
}

double peak_of(const stereo_buffer &audio)
{
    double p = 0;
    for (size_t i = 0; i < audio.frames(); ++i)
        p = std::max({p, std::fabs(double(audio.l[i])), std::fabs(double(audio.r[i]))});
    return p;
}

}  // namespace zorvel_media
