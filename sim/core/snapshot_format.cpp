#include "core/snapshot_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {
constexpr size_t kHeaderSize = 16;  // magic, version, flags
constexpr const char* kEnd = "end";

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint64_t get(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}
}  // namespace

uint64_t fnv1a64(const void* data, size_t n, uint64_t h) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

SnapshotWriter::SnapshotWriter() {
  out_.resize(8);  // (an insert of the magic trips GCC 12's -Wstringop-overflow)
  std::memcpy(out_.data(), kSnapshotMagic, 8);
  put32(out_, kSnapshotVersion);
  put32(out_, 0);  // flags, none defined
}

void SnapshotWriter::section(const std::string& name, const std::function<void(StateIo&)>& fill) {
  out_.push_back(static_cast<uint8_t>(name.size()));
  out_.insert(out_.end(), name.begin(), name.end());
  size_t len_at = out_.size();
  out_.resize(out_.size() + 8);
  StateIo io = StateIo::saver(out_);
  if (fill) fill(io);
  uint64_t len = out_.size() - len_at - 8;
  for (int i = 0; i < 8; ++i) out_[len_at + i] = static_cast<uint8_t>(len >> (8 * i));
}

std::vector<uint8_t> SnapshotWriter::finish() {
  section(kEnd, nullptr);
  return std::move(out_);
}

bool SnapshotReader::parse(const std::vector<uint8_t>& data, std::string& error) {
  sections_.clear();
  if (data.size() < kHeaderSize || std::memcmp(data.data(), kSnapshotMagic, 8) != 0) {
    error = "not a board snapshot (no S3CEVSNP header)";
    return false;
  }
  uint32_t version = static_cast<uint32_t>(get(data.data() + 8, 4));
  if (version != kSnapshotVersion) {
    error = "snapshot format version " + std::to_string(version) + ", this simulator reads version " +
            std::to_string(kSnapshotVersion);
    return false;
  }
  size_t at = kHeaderSize;
  for (;;) {
    if (at >= data.size()) {
      error = "truncated: the file ends before its \"end\" section";
      return false;
    }
    size_t name_len = data[at];
    if (at + 1 + name_len + 8 > data.size()) {
      error = "truncated inside a section header at byte " + std::to_string(at);
      return false;
    }
    std::string name(reinterpret_cast<const char*>(data.data() + at + 1), name_len);
    uint64_t len = get(data.data() + at + 1 + name_len, 8);
    size_t body = at + 1 + name_len + 8;
    if (len > data.size() - body) {
      error = "truncated: section \"" + name + "\" needs " + std::to_string(len) + " bytes, " +
              std::to_string(data.size() - body) + " are left";
      return false;
    }
    if (name == kEnd) return true;
    sections_[name] = Span{data.data() + body, static_cast<size_t>(len)};
    at = body + len;
  }
}

bool SnapshotReader::load(const std::string& name, const std::function<void(StateIo&)>& read,
                          std::string& error) const {
  auto it = sections_.find(name);
  if (it == sections_.end()) {
    error = "section \"" + name + "\" is missing";
    return false;
  }
  StateIo io = StateIo::loader(it->second.data, it->second.size);
  read(io);
  if (io.ok() && io.left() != 0) io.fail(std::to_string(io.left()) + " bytes left over");
  if (!io.ok()) {
    error = "section \"" + name + "\": " + io.error();
    return false;
  }
  return true;
}

std::vector<std::string> SnapshotReader::names() const {
  std::vector<std::string> n;
  for (auto& [k, v] : sections_) n.push_back(k);
  return n;
}

bool write_snapshot_file(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": cannot create the snapshot: " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) error = path + ": cannot write the snapshot: " + std::strerror(errno);
  return ok;
}

bool read_snapshot_file(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": cannot open the snapshot: " + std::strerror(errno);
    return false;
  }
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  data.resize(size > 0 ? static_cast<size_t>(size) : 0);
  if (!data.empty() && std::fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
  bool ok = size >= 0 && !std::ferror(f);
  std::fclose(f);
  if (!ok) error = path + ": cannot read the snapshot: " + std::strerror(errno);
  return ok;
}

}  // namespace sim
