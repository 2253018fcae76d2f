// WAV files for import: decoding PCM/float WAV and resampling to the
// codec's 15625 frames per second.
#ifndef ZORVEL_MEDIA_WAV_H
#define ZORVEL_MEDIA_WAV_H

#include "audio.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorvel_media {

struct wav_decode_result {
    stereo_buffer audio;   // mono is copied to both channels
    int rate = 0;          // frames per second
    std::string error;     // the problem, empty on success
};

// Reads a RIFF WAVE file: 8-bit unsigned, 16/24/32-bit signed PCM or 32-bit
// float, mono or stereo (WAVE_FORMAT_EXTENSIBLE with those formats too).
wav_decode_result decode_wav(const std::vector<uint8_t> &file);

// Band-limited resampling (windowed sinc) from one rate to another.
stereo_buffer resample(const stereo_buffer &in, int from_rate, int to_rate);

}  // namespace zorvel_media

#endif
