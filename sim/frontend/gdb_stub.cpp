#include "gdb_stub.h"

#include "gdb_packet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace frontend {

namespace {

const char kTargetXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "  <architecture>arm</architecture>\n"
    "  <feature name=\"org.gnu.gdb.arm.core\">\n"
    "    <reg name=\"r0\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r1\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r2\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r3\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r4\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r5\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r6\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r7\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r8\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r9\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r10\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r11\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"r12\" bitsize=\"32\" type=\"uint32\"/>\n"
    "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"lr\" bitsize=\"32\"/>\n"
    "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "    <reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>\n"
    "  </feature>\n"
    "</target>\n";
constexpr int kCpsrRegnum = 25;

using gdb::from_hex;
using gdb::parse_addr_len;
using gdb::parse_num;
using gdb::parse_word_hex;
using gdb::to_hex;
using gdb::word_hex;

bool in_chip_registers(uint32_t addr, uint32_t len) {
  return addr >= sim::kChipRegsBase && addr - sim::kChipRegsBase < sim::kChipRegsSize &&
         len <= sim::kChipRegsSize - (addr - sim::kChipRegsBase);
}

}  // namespace

const GdbStub::PacketKind GdbStub::kPackets[] = {
    {"?", true, &GdbStub::on_query_stop},
    {"g", true, &GdbStub::on_read_registers},
    {"G", false, &GdbStub::on_write_registers},
    {"p", false, &GdbStub::on_read_register},
    {"P", false, &GdbStub::on_write_register},
    {"m", false, &GdbStub::on_read_memory},
    {"M", false, &GdbStub::on_write_memory_hex},
    {"X", false, &GdbStub::on_write_memory_binary},
    {"c", false, &GdbStub::on_continue},
    {"s", false, &GdbStub::on_step},
    {"vCont?", true, &GdbStub::on_vcont_query},
    {"vCont;", false, &GdbStub::on_vcont},
    {"vKill", false, &GdbStub::on_kill},
    {"k", true, &GdbStub::on_kill},
    {"Z", false, &GdbStub::on_point},
    {"z", false, &GdbStub::on_point},
    {"D", false, &GdbStub::on_detach},
    {"H", false, &GdbStub::on_ok},  // one thread: every selection is it
    {"T", false, &GdbStub::on_ok},
    {"qSupported", false, &GdbStub::on_supported},
    {"qXfer:features:read:target.xml:", false, &GdbStub::on_target_xml},
    {"qAttached", false, &GdbStub::on_attached},
    {"qC", true, &GdbStub::on_current_thread},
    {"qfThreadInfo", true, &GdbStub::on_first_thread},
    {"qsThreadInfo", true, &GdbStub::on_next_thread},
    {"qOffsets", true, &GdbStub::on_offsets},
    {"qRcmd,", false, &GdbStub::on_monitor},
    {"QStartNoAckMode", true, &GdbStub::on_no_ack_mode},
    {"bs", true, &GdbStub::on_reverse_step},
    {"bc", true, &GdbStub::on_reverse_continue},
};

GdbStub::~GdbStub() {
  if (client_ >= 0) ::close(client_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool GdbStub::listen(int port, std::string& error) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) {
    error = std::string("gdb: socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never on other interfaces
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(listen_fd_, 1) < 0) {
    error = "gdb: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  ::fcntl(listen_fd_, F_SETFL, O_NONBLOCK);
  port_ = port;
  return true;
}

// --- the connection -------------------------------------------------------

bool GdbStub::tick(bool now) {
  auto t = std::chrono::steady_clock::now();
  if (!now && t - last_idle_ < std::chrono::milliseconds(kIdleMs)) return !ending_;
  last_idle_ = t;
  if (target_.idle && !target_.idle()) ending_ = true;
  return !ending_;
}

bool GdbStub::wait_for_client() {
  ending_ = false;
  while (client_ < 0) {
    if (!tick(false)) return false;
    pollfd p{listen_fd_, POLLIN, 0};
    int r = ::poll(&p, 1, kIdleMs);
    if (r < 0 && errno == EINTR && !tick(true)) return false;
    if (r > 0) poll();
  }
  return true;
}

bool GdbStub::poll() {
  if (listen_fd_ < 0) return false;
  if (client_ < 0) {
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    client_ = fd;
    no_ack_ = false;
    resumed_ = false;
    inbuf_.clear();
    target_.log("gdb: debugger connected; the board is halted");
    pending_signal_ = 5;
    pending_hit_.reset();
    return true;  // the debugger expects a stopped target
  }
  char buf[256];
  for (;;) {
    ssize_t n = ::recv(client_, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      drop_client("the debugger left; the board runs on");
      return false;
    }
    if (n < 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 0x03) {
        pending_signal_ = 2;
        pending_hit_.reset();
        return true;
      }
      inbuf_ += buf[i];  // a packet sent while running: served when halted
    }
    if (inbuf_.size() > kMaxBuffered) {
      drop_client("the debugger sent more than " + std::to_string(kMaxBuffered) + " bytes without a packet; dropped it");
      return false;
    }
  }
  return false;
}

void GdbStub::clear_points() {
  sim::Board& b = target_.board();
  std::vector<uint32_t> bps = b.breakpoints();
  for (uint32_t a : bps) b.remove_breakpoint(a);
  for (const Watchpoint& w : watchpoints_) b.remove_watchpoint(w.addr, w.len, w.kind);
  watchpoints_.clear();
}

void GdbStub::drop_client(const std::string& why) {
  if (client_ < 0) return;
  ::close(client_);
  client_ = -1;
  inbuf_.clear();
  // Breakpoints and watchpoints belong to the session that set them.
  if (target_.board) clear_points();
  if (target_.log && !why.empty()) target_.log("gdb: " + why);
}

int GdbStub::wait_client(short events, int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (!tick(false)) return -1;
    int slice = kIdleMs;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return 0;
      slice = static_cast<int>(std::min<long long>(slice, left));
    }
    pollfd p{client_, events, 0};
    int r = ::poll(&p, 1, slice);
    if (r > 0) return 1;  // also a hang-up or an error: the next recv/send tells
    if (r < 0 && errno != EINTR) return 1;
    if (r < 0 && !tick(true)) return -1;  // a signal
  }
}

GdbStub::Read GdbStub::read_packet(std::string& out) {
  for (;;) {
    std::string body;
    gdb::Frame f = gdb::take_frame(inbuf_, body);
    if (f != gdb::Frame::None) {
      if (!no_ack_) {
        if (!send_all(f == gdb::Frame::Good ? "+" : "-")) return ending_ ? Read::Stop : Read::Gone;
        if (f == gdb::Frame::BadChecksum) continue;
      }
      out = body;
      return Read::Packet;
    }
    if (inbuf_.size() > kMaxBuffered) {
      drop_client("a packet longer than " + std::to_string(kMaxBuffered) + " bytes; dropped the debugger");
      return Read::Gone;
    }
    int w = wait_client(POLLIN, -1);
    if (w < 0) return Read::Stop;
    char buf[4096];
    ssize_t n = ::recv(client_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) {
      drop_client("the debugger left");
      return Read::Gone;
    }
    inbuf_.append(buf, static_cast<size_t>(n));
  }
}

bool GdbStub::send_all(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      drop_client("the debugger left");
      return false;
    }
    int w = wait_client(POLLOUT, kAckTimeoutMs);
    if (w < 0) return false;
    if (w == 0) {
      drop_client("the debugger took nothing for " + std::to_string(kAckTimeoutMs / 1000) + " s; dropped it");
      return false;
    }
  }
  return true;
}

bool GdbStub::send_packet(const std::string& body) {
  if (client_ < 0) return false;
  std::string pkt = gdb::frame(body);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!send_all(pkt)) return false;
    if (no_ack_) return true;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAckTimeoutMs);
    bool nak = false;
    while (!nak) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      int w = left > 0 ? wait_client(POLLIN, static_cast<int>(left)) : 0;
      if (w < 0) return false;
      if (w == 0) {
        drop_client("no acknowledgement from the debugger for " + std::to_string(kAckTimeoutMs / 1000) +
                    " s; dropped it");
        return false;
      }
      char buf[256];
      ssize_t n = ::recv(client_, buf, sizeof buf, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) {
        drop_client("the debugger left");
        return false;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '+' || buf[i] == '-') {
          inbuf_.append(buf + i + 1, static_cast<size_t>(n - i - 1));  // what follows is the next packet
          if (buf[i] == '+') return true;
          nak = true;
          break;
        }
        if (buf[i] != 0x03) inbuf_ += buf[i];
      }
    }
  }
  drop_client("the debugger refused a reply three times; dropped it");
  return false;
}

// --- packets ----------------------------------------------------------------

std::string GdbStub::stop_reply(int signal, const std::optional<WatchHit>& hit) const {
  char b[48];
  if (hit) {
    // The watchpoint the access matched, its own kind first.
    const Watchpoint* best = nullptr;
    for (const Watchpoint& w : watchpoints_) {
      bool overlaps = hit->addr < w.addr + w.len && w.addr < hit->addr + hit->size;
      bool kind_matches = w.kind == sim::WatchKind::Access || (w.kind == sim::WatchKind::Write) == hit->write;
      if (!overlaps || !kind_matches) continue;
      if (!best || best->kind == sim::WatchKind::Access) best = &w;
    }
    if (best) {
      const char* name = best->kind == sim::WatchKind::Write  ? "watch"
                         : best->kind == sim::WatchKind::Read ? "rwatch"
                                                               : "awatch";
      std::snprintf(b, sizeof b, "T%02x%s:%x;", signal, name, std::max(hit->addr, best->addr));
      return b;
    }
  }
  std::snprintf(b, sizeof b, "S%02x", signal);
  return b;
}

std::string GdbStub::read_memory(uint32_t addr, uint32_t len) {
  sim::Board& b = target_.board();
  if (len > 0x4000) len = 0x4000;
  if (uint8_t* p = b.host_ptr(addr, len)) return to_hex(std::string(reinterpret_cast<char*>(p), len));
  if (in_chip_registers(addr, len)) {
    std::string bytes;
    if (len == 4 && addr % 4 == 0) {
      uint32_t v = b.read32(addr);
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    } else {
      for (uint32_t i = 0; i < len; ++i) bytes += static_cast<char>(b.read8(addr + i));
    }
    return to_hex(bytes);
  }
  // Partly mapped: give what is readable from the start, as targets do.
  std::string bytes;
  for (uint32_t i = 0; i < len; ++i) {
    uint8_t* p = b.host_ptr(addr + i, 1);
    if (!p) break;
    bytes += static_cast<char>(*p);
  }
  if (bytes.empty()) return "E14";
  return to_hex(bytes);
}

bool GdbStub::write_memory(uint32_t addr, const std::string& bytes) {
  sim::Board& b = target_.board();
  uint32_t len = static_cast<uint32_t>(bytes.size());
  if (len == 0) return true;
  if (b.write_block(addr, std::vector<uint8_t>(bytes.begin(), bytes.end()))) return true;  // drops decoded code
  if (in_chip_registers(addr, len)) {
    if (len == 4 && addr % 4 == 0) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
      b.write32(addr, v);
    } else {
      for (uint32_t i = 0; i < len; ++i) b.write8(addr + i, static_cast<uint8_t>(bytes[i]));
    }
    return true;
  }
  return false;
}

std::string GdbStub::monitor(const std::string& cmd) {
  if (cmd == "reset" || cmd == "reset halt") {
    std::string error;
    if (!target_.reset(error)) return to_hex("reset failed: " + error + "\n");
    watchpoints_.clear();  // the new board has none
    return to_hex("board reset: firmware and media reloaded, halted at main "
                  "(maintenance flush register-cache shows the new registers)\n");
  }
  if (cmd == "help" || cmd.empty())
    return to_hex("monitor commands:\n  reset   reload the firmware and media, halt at main\n"
                  "  time    virtual time, instructions executed, interrupts taken\n"
                  "  history what reverse execution can reach\n");
  if (cmd == "history") {
    sim::History* h = history();
    if (!h) return to_hex("no history: reverse execution needs --gdb-history\n");
    char t[200];
    if (!h->oldest()) return to_hex("the history is empty (it starts when the board runs)\n");
    std::snprintf(t, sizeof t, "history from %.6f s to now (%.6f s): %zu snapshots, %zu inputs, %.1f MB\n",
                  h->oldest_time() / 1e12, target_.board().now() / 1e12, h->snapshots(), h->inputs(),
                  h->bytes() / 1e6);
    return to_hex(t);
  }
  if (cmd == "time") {
    sim::Board& b = target_.board();
    char t[128];
    std::snprintf(t, sizeof t, "virtual time %.6f s, %llu instructions, %llu interrupts taken\n", b.now() / 1e12,
                  static_cast<unsigned long long>(b.instructions()),
                  static_cast<unsigned long long>(b.interrupts_taken()));
    return to_hex(t);
  }
  return to_hex("unknown monitor command '" + cmd + "' (try: monitor help)\n");
}

GdbStub::Answer GdbStub::handle(const std::string& pkt) {
  for (const PacketKind& k : kPackets) {
    size_t n = std::strlen(k.prefix);
    if (k.exact ? pkt == k.prefix : pkt.compare(0, n, k.prefix) == 0) return (this->*k.handler)(pkt);
  }
  return {};  // an empty reply: not supported
}

GdbStub::Answer GdbStub::on_query_stop(const std::string&) {
  return {stop_reply(target_.board().fault() ? 11 : pending_signal_, pending_hit_)};
}

GdbStub::Answer GdbStub::on_read_registers(const std::string&) {
  sim::CpuEngine& cpu = target_.board().cpu();
  std::string out;
  for (int r = 0; r < 16; ++r) out += word_hex(cpu.reg(r));
  out += word_hex(cpu.cpsr());
  return {out};
}

GdbStub::Answer GdbStub::on_write_registers(const std::string& pkt) {
  sim::CpuEngine& cpu = target_.board().cpu();
  std::string args = pkt.substr(1);
  if (args.size() < 17 * 8) return {"E01"};
  uint32_t v[17];
  for (int r = 0; r < 17; ++r)
    if (!parse_word_hex(args.substr(r * 8, 8), v[r])) return {"E01"};
  cpu.set_cpsr(v[16]);  // first: it selects the bank the registers go to
  for (int r = 0; r < 16; ++r) cpu.set_reg(r, v[r]);
  return {"OK"};
}

GdbStub::Answer GdbStub::on_read_register(const std::string& pkt) {
  sim::CpuEngine& cpu = target_.board().cpu();
  uint32_t n;
  if (!parse_num(pkt.substr(1), n)) return {"E01"};
  if (n < 16) return {word_hex(cpu.reg(static_cast<int>(n)))};
  if (n == kCpsrRegnum) return {word_hex(cpu.cpsr())};
  return {"E01"};
}

GdbStub::Answer GdbStub::on_write_register(const std::string& pkt) {
  sim::CpuEngine& cpu = target_.board().cpu();
  size_t eq = pkt.find('=');
  uint32_t n, v;
  if (eq == std::string::npos || !parse_num(pkt.substr(1, eq - 1), n) || !parse_word_hex(pkt.substr(eq + 1), v))
    return {"E01"};
  if (n < 16) cpu.set_reg(static_cast<int>(n), v);
  else if (n == kCpsrRegnum) cpu.set_cpsr(v);
  else return {"E01"};
  return {"OK"};
}

GdbStub::Answer GdbStub::on_read_memory(const std::string& pkt) {
  uint32_t addr, len;
  if (!parse_addr_len(pkt.substr(1), addr, len)) return {"E01"};
  return {read_memory(addr, len)};
}

GdbStub::Answer GdbStub::on_write_memory_hex(const std::string& pkt) {
  std::string args = pkt.substr(1);
  uint32_t addr, len;
  size_t colon = args.find(':');
  std::string bytes;
  if (!parse_addr_len(args, addr, len, ':') || !from_hex(args.substr(colon + 1), bytes) || bytes.size() != len)
    return {"E01"};
  return {write_memory(addr, bytes) ? "OK" : "E14"};
}

GdbStub::Answer GdbStub::on_write_memory_binary(const std::string& pkt) {
  std::string args = pkt.substr(1);
  uint32_t addr, len;
  size_t colon = args.find(':');
  if (!parse_addr_len(args, addr, len, ':')) return {"E01"};
  std::string bytes = gdb::unescape_binary(args, colon + 1);
  if (bytes.size() != len) return {"E01"};
  return {write_memory(addr, bytes) ? "OK" : "E14"};
}

GdbStub::Answer GdbStub::on_continue(const std::string& pkt) {
  uint32_t addr;
  if (pkt.size() > 1 && parse_num(pkt.substr(1), addr)) target_.board().cpu().set_pc(addr);
  return {"", Action::Continue, false};
}

GdbStub::Answer GdbStub::on_step(const std::string& pkt) {
  uint32_t addr;
  if (pkt.size() > 1 && parse_num(pkt.substr(1), addr)) target_.board().cpu().set_pc(addr);
  return {"", Action::Step, false};
}

GdbStub::Answer GdbStub::on_vcont_query(const std::string&) { return {"vCont;c;C;s;S"}; }

GdbStub::Answer GdbStub::on_vcont(const std::string& pkt) {
  // One thread: the first action decides.
  char action = pkt.size() > 6 ? pkt[6] : 'c';
  return {"", action == 's' || action == 'S' ? Action::Step : Action::Continue, false};
}

GdbStub::Answer GdbStub::on_kill(const std::string& pkt) {
  // vKill wants an answer; k has none.
  return {"OK", Action::Kill, pkt[0] == 'v'};
}

// Z/z TYPE,ADDR,LEN[;...]: insert or remove a breakpoint (types 0, 1) or a
// write, read or access watchpoint (2, 3, 4).
GdbStub::Answer GdbStub::on_point(const std::string& pkt) {
  bool insert = pkt[0] == 'Z';
  uint32_t addr, len;
  if (pkt.size() < 3 || pkt[2] != ',') return {"E01"};
  std::string where = pkt.substr(3);
  if (!parse_addr_len(where, addr, len, ';') && !parse_addr_len(where, addr, len)) return {"E01"};
  char type = pkt[1];
  if (type == '0' || type == '1') {
    if (insert)
      target_.board().add_breakpoint(addr);
    else
      target_.board().remove_breakpoint(addr);
    return {"OK"};
  }
  if (type < '2' || type > '4') return {};
  auto kind = static_cast<sim::WatchKind>(type == '2' ? 1 : type == '3' ? 2 : 3);
  if (insert) {
    if (len == 0 || addr + len < addr) return {"E01"};
    target_.board().add_watchpoint(addr, len, kind);
    watchpoints_.push_back({addr, len, kind});
    return {"OK"};
  }
  for (auto it = watchpoints_.begin(); it != watchpoints_.end(); ++it)
    if (it->addr == addr && it->len == len && it->kind == kind) {
      target_.board().remove_watchpoint(addr, len, kind);
      watchpoints_.erase(it);
      break;
    }
  return {"OK"};
}

GdbStub::Answer GdbStub::on_detach(const std::string&) { return {"OK", Action::Detach}; }
GdbStub::Answer GdbStub::on_ok(const std::string&) { return {"OK"}; }

GdbStub::Answer GdbStub::on_supported(const std::string&) {
  std::string reverse = history() ? ";ReverseStep+;ReverseContinue+" : "";
  return {"PacketSize=4000;qXfer:features:read+;QStartNoAckMode+;vContSupported+" + reverse};
}

GdbStub::Answer GdbStub::on_target_xml(const std::string& pkt) {
  uint32_t off, len;
  if (!parse_addr_len(pkt.substr(std::strlen("qXfer:features:read:target.xml:")), off, len)) return {"E01"};
  std::string xml = kTargetXml;
  if (off >= xml.size()) return {"l"};
  std::string part = xml.substr(off, len);
  std::string esc;
  for (char c : part) {
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      esc += '}';
      esc += static_cast<char>(c ^ 0x20);
    } else {
      esc += c;
    }
  }
  return {(off + part.size() >= xml.size() ? "l" : "m") + esc};
}

GdbStub::Answer GdbStub::on_attached(const std::string&) { return {"1"}; }
GdbStub::Answer GdbStub::on_current_thread(const std::string&) { return {"QC1"}; }
GdbStub::Answer GdbStub::on_first_thread(const std::string&) { return {"m1"}; }
GdbStub::Answer GdbStub::on_next_thread(const std::string&) { return {"l"}; }
GdbStub::Answer GdbStub::on_offsets(const std::string&) { return {"Text=0;Data=0;Bss=0"}; }

GdbStub::Answer GdbStub::on_monitor(const std::string& pkt) {
  std::string text;
  if (!from_hex(pkt.substr(6), text)) return {"E01"};
  if (!send_packet("O" + monitor(text))) return {"", Action::Reply, false};
  return {"OK"};
}

GdbStub::Answer GdbStub::on_no_ack_mode(const std::string&) {
  // The OK is the last packet acknowledged.
  if (send_packet("OK")) no_ack_ = true;
  return {"", Action::Reply, false};
}

GdbStub::Answer GdbStub::reverse_stop(sim::History::Result r, const std::string& error,
                                      const std::optional<WatchHit>& hit) {
  if (r == sim::History::Result::Failed) {
    send_packet("O" + to_hex("cannot go back: " + error + "\n"));
    return {"E01"};
  }
  pending_signal_ = 5;
  pending_hit_ = hit;
  absorb_step_ = false;
  // gdb's word for the start of what can be replayed.
  if (r == sim::History::Result::AtOldest) return {"T05replaylog:begin;"};
  return {stop_reply(5, hit)};
}

GdbStub::Answer GdbStub::on_reverse_step(const std::string&) {
  sim::History* h = history();
  if (!h) return {};
  std::string error;
  sim::History::Result r = h->step_back(target_.board(), error);
  return reverse_stop(r, error, std::nullopt);
}

GdbStub::Answer GdbStub::on_reverse_continue(const std::string&) {
  sim::History* h = history();
  if (!h) return {};
  sim::History::Points points;
  points.breakpoints = target_.board().breakpoints();
  for (const Watchpoint& w : watchpoints_) points.watchpoints.push_back({w.addr, w.len, w.kind});
  std::optional<WatchHit> hit;
  std::string error;
  sim::History::Result r = h->continue_back(target_.board(), points, hit, error);
  return reverse_stop(r, error, hit);
}

// --- serving ----------------------------------------------------------------

std::optional<WatchHit> GdbStub::step_board() {
  sim::Board& b = target_.board();
  if (b.step() == sim::StopReason::Watchpoint) return b.watch_hit();
  return std::nullopt;
}

void GdbStub::step_once() {
  sim::Board& b = target_.board();
  if (!b.fault()) {
    pending_hit_ = step_board();
    absorb_step_ = pending_hit_.has_value();
  }
  pending_signal_ = b.fault() ? 11 : 5;
  if (b.fault() && !send_packet("O" + to_hex("fault: " + b.fault()->message + "\n"))) return;
  send_packet(stop_reply(pending_signal_, pending_hit_));
}

GdbStub::Resume GdbStub::halted(int signal, bool report, const std::optional<WatchHit>& hit) {
  ending_ = false;
  pending_signal_ = signal;
  pending_hit_ = hit;
  absorb_step_ = hit.has_value();
  // Whatever ends the service: a peer that left after a resume leaves the
  // board running; one that never resumed leaves it held (the caller decides).
  auto gone = [this] { return ending_ ? Resume::Stop : resumed_ ? Resume::Continue : Resume::Gone; };
  if (client_ < 0) return gone();
  if (report && !send_packet(stop_reply(signal, hit))) return gone();
  for (;;) {
    std::string pkt;
    Read r = read_packet(pkt);
    if (r == Read::Stop) return Resume::Stop;
    if (r == Read::Gone) return gone();
    Answer a = handle(pkt);
    sim::Board& b = target_.board();
    switch (a.action) {
      case Action::Reply:
        if (a.send && !send_packet(a.reply)) return gone();
        break;
      case Action::Step:
        if (absorb_step_) {
          // gdb steps over the access after a watchpoint stop (ARM hardware
          // stops before it); here the access has already executed.
          absorb_step_ = false;
          pending_hit_.reset();
          if (!send_packet(stop_reply(pending_signal_, std::nullopt))) return gone();
          break;
        }
        resumed_ = true;  // the board ran, if only one instruction
        step_once();
        if (client_ < 0) return gone();
        break;
      case Action::Kill:
        if (a.send) send_packet(a.reply);
        if (target_.log) target_.log("gdb: the debugger killed the run");
        drop_client("");
        return Resume::Kill;
      case Action::Detach:
        resumed_ = true;
        send_packet("OK");
        drop_client("the debugger detached");
        return Resume::Continue;
      case Action::Continue: {
        absorb_step_ = false;
        if (b.fault()) {
          if (!send_packet("O" + to_hex("the board stopped: " + b.fault()->message + "\n")) ||
              !send_packet(stop_reply(11, std::nullopt)))
            return gone();
          break;
        }
        resumed_ = true;
        // Leave a breakpoint at the PC behind before running on.
        const auto& bps = b.breakpoints();
        if (std::find(bps.begin(), bps.end(), b.cpu().pc()) == bps.end()) return Resume::Continue;
        std::optional<WatchHit> stepped = step_board();
        if (!b.fault() && !stepped && std::find(bps.begin(), bps.end(), b.cpu().pc()) == bps.end())
          return Resume::Continue;
        pending_signal_ = b.fault() ? 11 : 5;
        pending_hit_ = stepped;
        absorb_step_ = stepped.has_value();
        if (!send_packet(stop_reply(pending_signal_, pending_hit_))) return gone();
        break;
      }
    }
    if (!tick(false)) return Resume::Stop;
  }
}

}  // namespace frontend
