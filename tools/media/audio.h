// Sample-region audio: a float stereo buffer and its encoding as the raw
// region format (interleaved signed 16-bit little-endian stereo, left first).
#ifndef ZORVEL_MEDIA_AUDIO_H
#define ZORVEL_MEDIA_AUDIO_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvel_media {

struct stereo_buffer {
    std::vector<float> l, r;   // nominal full scale is +-1.0
    explicit stereo_buffer(size_t frames = 0) : l(frames), r(frames) {}
    size_t frames() const { return l.size(); }
};

// Frames needed to fill a region of `bytes` bytes (a trailing half frame
// counts as a frame; only its left sample is stored).
inline size_t region_frames(uint32_t bytes) { return (bytes + 3) / 4; }

// Encodes the first region_frames(bytes) frames (silence past the buffer's
// end) into exactly `bytes` bytes. Samples are scaled by `gain`, rounded and
// saturated to 16 bits; the default maps 16-bit input read as v / 32768 back
// to the same values.
std::vector<uint8_t> encode_region(const stereo_buffer &audio, uint32_t bytes, double gain = 32768.0);

// Largest absolute sample of either channel.
double peak_of(const stereo_buffer &audio);

}  // namespace zorvel_media

#endif
