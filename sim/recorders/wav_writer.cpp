// The buffering every build shares; the file itself is written by
// wav_file_sndfile.cpp (or the web build's stand-in).
#include "recorders/wav_writer.h"

namespace sim {

bool WavWriter::open(const std::string& path, uint32_t rate, std::string& error) {
  close();
  path_ = path;
  frames_ = 0;
  block_.clear();
  block_.reserve(2 * kBlockFrames);
  std::string why;
  if (!create(rate, &why)) {
    error = path + ": cannot create the file" + (why.empty() ? "" : " (" + why + ")");
    return false;
  }
  return true;
}

void WavWriter::write(const AudioFrame& fr) {
  if (!f_) return;
  block_.push_back(fr.left);
  block_.push_back(fr.right);
  ++frames_;
  if (block_.size() >= 2 * kBlockFrames) write_block();
}

}  // namespace sim
