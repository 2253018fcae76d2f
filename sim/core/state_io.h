// Saving and loading a model's state, one function for both directions.
//
// Each model has `void serialize(StateIo& io)` that names its fields in a
// fixed order: io(a, b, c). Saving appends them to a byte buffer, loading
// reads them back in the same order, so one list cannot disagree with
// itself. Encoding (docs/snapshot-format.md): integers and doubles
// little-endian at their own width, bool one byte, enums as their
// underlying integer, strings and containers a u64 count then the items,
// a std::mt19937 its standard text form as a string, small plain records
// (a FIFO entry, a frame) their bytes as the compiler lays them out.
// A load that runs past the end of its section zero-fills what is left and
// marks the load failed ("truncated").
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace sim {

class StateIo;

template <class T>
concept SelfSerializing = requires(T& t, StateIo& io) { t.serialize(io); };

class StateIo {
 public:
  // Appends to `out`.
  static StateIo saver(std::vector<uint8_t>& out) { return StateIo(&out, nullptr, 0); }
  // Reads [data, data + size).
  static StateIo loader(const uint8_t* data, size_t size) { return StateIo(nullptr, data, size); }

  bool loading() const { return out_ == nullptr; }
  bool saving() const { return out_ != nullptr; }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Marks the load failed (the first reason is kept).
  void fail(const std::string& why) {
    if (error_.empty()) error_ = why;
  }
  // Bytes not read yet (loading).
  size_t left() const { return size_ - pos_; }

  template <class... T>
  void operator()(T&... v) {
    (io(v), ...);
  }

  void bytes(void* p, size_t n) {
    if (out_) {
      const uint8_t* b = static_cast<const uint8_t*>(p);
      out_->insert(out_->end(), b, b + n);
      return;
    }
    if (n > left()) {
      fail("truncated");
      std::memset(p, 0, n);
      pos_ = size_;
      return;
    }
    std::memcpy(p, in_ + pos_, n);
    pos_ += n;
  }

  template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
  void io(T& v) {
    bytes(&v, sizeof v);  // the hosts we build for are little-endian
  }
  void io(bool& v) {
    uint8_t b = v;
    bytes(&b, 1);
    v = b != 0;
  }
  template <class T>
    requires std::is_enum_v<T>
  void io(T& v) {
    auto u = static_cast<std::underlying_type_t<T>>(v);
    io(u);
    v = static_cast<T>(u);
  }
  template <SelfSerializing T>
  void io(T& v) {
    v.serialize(*this);
  }
  // Plain records without serialize(): their bytes.
  template <class T>
    requires(std::is_class_v<T> && std::is_trivially_copyable_v<T> && !SelfSerializing<T>)
  void io(T& v) {
    bytes(&v, sizeof v);
  }
  void io(std::string& s) {
    uint64_t n = s.size();
    if (!count(n, 1)) return;
    s.resize(n);
    bytes(s.data(), n);
  }
  template <class T, size_t N>
  void io(std::array<T, N>& a) {
    for (T& x : a) io(x);
  }
  template <class T, size_t N>
  void io(T (&a)[N]) {
    for (T& x : a) io(x);
  }
  template <class A, class B>
  void io(std::pair<A, B>& p) {
    io(p.first);
    io(p.second);
  }
  template <class T>
  void io(std::vector<T>& v) {
    uint64_t n = v.size();
    if (!count(n, 1)) return;
    v.resize(n);
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
      bytes(v.data(), n * sizeof(T));
    else
      for (auto& x : v) io(x);
  }
  template <class T>
  void io(std::deque<T>& d) {
    uint64_t n = d.size();
    if (!count(n, 1)) return;
    d.resize(n);
    for (auto& x : d) io(x);
  }
  template <class T>
  void io(std::set<T>& s) {
    uint64_t n = s.size();
    if (!count(n, 1)) return;
    if (saving()) {
      for (T x : s) io(x);
      return;
    }
    s.clear();
    for (uint64_t i = 0; i < n && ok(); ++i) {
      T x{};
      io(x);
      s.insert(std::move(x));
    }
  }
  template <class K, class V>
  void io(std::multimap<K, V>& m) {
    map_io(m);
  }
  template <class K, class V>
  void io(std::map<K, V>& m) {
    map_io(m);
  }
  void io(std::mt19937& rng) {
    std::string text;
    if (saving()) {
      std::ostringstream s;
      s << rng;
      text = s.str();
    }
    io(text);
    if (loading() && ok()) {
      std::istringstream s(text);
      s >> rng;
      if (!s) fail("bad random generator state");
    }
  }

 private:
  StateIo(std::vector<uint8_t>* out, const uint8_t* in, size_t size) : out_(out), in_(in), size_(size) {}
  // A container's count; on load, false (and failed) if fewer than
  // `n * min_item` bytes are left.
  bool count(uint64_t& n, size_t min_item) {
    io(n);
    if (loading() && (n > left() / min_item || !ok())) {
      fail("truncated");
      n = 0;
      return false;
    }
    return true;
  }
  template <class M>
  void map_io(M& m) {
    uint64_t n = m.size();
    if (!count(n, 1)) return;
    if (saving()) {
      for (auto& kv : m) {
        auto k = kv.first;
        io(k);
        io(kv.second);
      }
      return;
    }
    m.clear();
    for (uint64_t i = 0; i < n && ok(); ++i) {
      typename M::key_type k{};
      typename M::mapped_type v{};
      io(k);
      io(v);
      m.emplace(std::move(k), std::move(v));
    }
  }

  std::vector<uint8_t>* out_;
  const uint8_t* in_;
  size_t size_, pos_ = 0;
  std::string error_;
};

}  // namespace sim
