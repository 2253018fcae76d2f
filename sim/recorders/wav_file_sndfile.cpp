// WavWriter's file through libsndfile.
#include "recorders/wav_writer.h"

#include <sndfile.h>

namespace sim {

bool WavWriter::create(uint32_t rate, std::string* why) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  f_ = sf_open(path_.c_str(), SFM_WRITE, &info);
  rate_ = rate;
  if (!f_ && why) *why = sf_strerror(nullptr);
  return f_ != nullptr;
}

void WavWriter::write_block() {
  if (!block_.empty())
    sf_writef_short(f_, block_.data(), static_cast<sf_count_t>(block_.size() / 2));
  block_.clear();
  sf_command(f_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

void WavWriter::set_rate(uint32_t rate) {
  if (rate == rate_) return;
  if (!f_) {
    rate_ = rate;
    return;
  }
  // A WAV header holds one rate and libsndfile fixes it at creation: read
  // back what was written and write it again under the new rate.
  write_block();
  sf_close(f_);
  f_ = nullptr;
  std::vector<int16_t> kept;
  SF_INFO info{};
  if (SNDFILE* in = sf_open(path_.c_str(), SFM_READ, &info)) {
    kept.resize(static_cast<size_t>(info.frames) * 2);
    kept.resize(static_cast<size_t>(sf_readf_short(in, kept.data(), info.frames)) * 2);
    sf_close(in);
  }
  if (!create(rate)) return;  // is_open() turns false; frames are dropped from here
  if (!kept.empty()) sf_writef_short(f_, kept.data(), static_cast<sf_count_t>(kept.size() / 2));
  sf_command(f_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

void WavWriter::flush() {
  if (!f_) return;
  write_block();
  sf_write_sync(f_);
}

void WavWriter::close() {
  if (!f_) return;
  write_block();
  sf_close(f_);
  f_ = nullptr;
}

}  // namespace sim
