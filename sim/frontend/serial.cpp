#include "serial.h"

#include "terminal_lines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace frontend {

namespace {
constexpr size_t kMaxPending = 1 << 20;
constexpr double kSettledAfterSetup = 0.05;   // s of quiet after a mode change or flush
constexpr double kSettledWithoutSetup = 0.5;  // s after an open that sets nothing

double host_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}
}  // namespace

speed_t termios_speed(uint32_t baud) {
  static constexpr struct {
    uint32_t rate;
    speed_t speed;
  } kSpeeds[] = {{50, B50},           {75, B75},           {110, B110},         {134, B134},
                 {150, B150},         {200, B200},         {300, B300},         {600, B600},
                 {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
                 {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
                 {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
                 {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
                 {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
                 {3500000, B3500000}, {4000000, B4000000}};
  auto best = kSpeeds[0];
  for (const auto& s : kSpeeds) {
    uint32_t d = s.rate > baud ? s.rate - baud : baud - s.rate;
    uint32_t bd = best.rate > baud ? best.rate - baud : baud - best.rate;
    if (d < bd) best = s;
  }
  return best.speed;
}

bool SerialBridge::open(const std::string& mode, std::string& error) {
  mode_ = mode;
  if (mode == "none") return true;
  if (mode == "stdio") {
    in_fd_ = 0;
    out_fd_ = 1;
    return true;
  }
  if (mode == "pty") {
    int m = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || ::grantpt(m) < 0 || ::unlockpt(m) < 0) {
      error = std::string("--uart pty: cannot create a pseudo-terminal: ") + std::strerror(errno);
      if (m >= 0) ::close(m);
      return false;
    }
    where_ = ::ptsname(m);
    // Our own handle on the terminal side keeps output queued until a
    // terminal program opens it, and holds the raw settings.
    pty_slave_ = ::open(where_.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (pty_slave_ >= 0 && ::tcgetattr(pty_slave_, &t) == 0) {
      ::cfmakeraw(&t);
      ::cfsetspeed(&t, termios_speed(baud_));
      ::tcsetattr(pty_slave_, TCSANOW, &t);
    }
    ::tcgetattr(pty_slave_, &terminal_mode_);
    ::fcntl(m, F_SETFL, O_NONBLOCK);
    in_fd_ = out_fd_ = m;
    // Watched from before anyone learns the device's name, so that no
    // terminal can open it unseen: the open shows as an inotify event on the
    // device node, the set-up as a change of the mode (every handle shares
    // it) or as a flush, which packet mode reports.
    watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd_ >= 0 && ::inotify_add_watch(watch_fd_, where_.c_str(), IN_OPEN) < 0) {
      ::close(watch_fd_);
      watch_fd_ = -1;
    }
    int on = 1;
    if (watch_fd_ >= 0) ::ioctl(m, TIOCPKT, &on);
    return true;
  }
  if (mode.rfind("tcp:", 0) == 0) {
    int port = std::atoi(mode.c_str() + 4);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 ||
        ::listen(listen_fd_, 1) < 0) {
      error = "--uart " + mode + ": cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
      return false;
    }
    ::fcntl(listen_fd_, F_SETFL, O_NONBLOCK);
    where_ = "127.0.0.1:" + std::to_string(port);
    return true;
  }
  if (mode.rfind("file:", 0) == 0) {
    where_ = mode.substr(5);
    file_ = std::fopen(where_.c_str(), "wb");
    if (!file_) {
      error = where_ + ": cannot create the UART0 output file";
      return false;
    }
    return true;
  }
  error = "--uart: unknown mode '" + mode + "'";
  return false;
}

void SerialBridge::output(uint8_t byte) {
  if (file_) {
    std::fputc(byte, file_);
    return;
  }
  if (mode_ == "none") return;
  if (pending_.size() < kMaxPending) pending_ += static_cast<char>(byte);
  if (mode_ == "stdio" && byte == '\n') flush();
}

void SerialBridge::flush() {
  if (out_fd_ < 0 || pending_.empty()) return;
  while (!pending_.empty()) {
    ssize_t n = ::write(out_fd_, pending_.data(), pending_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return;  // the terminal is full: keep the rest
      if (mode_.rfind("tcp:", 0) == 0) {  // client gone
        ::close(out_fd_);
        in_fd_ = out_fd_ = -1;
      }
      return;
    }
    if (out_fd_ == 1) console_written(pending_.data(), static_cast<size_t>(n));
    pending_.erase(0, static_cast<size_t>(n));
  }
}

bool SerialBridge::wait_for_terminal(const std::function<bool()>& idle) {
  if (mode_ != "pty" || pty_slave_ < 0) return true;
  if (watch_fd_ < 0) {
    std::fprintf(stderr, "[sim] %s: cannot watch for a terminal: the board starts now\n", where_.c_str());
    return true;
  }
  termios mode = terminal_mode_;
  bool opened = false, set_up = false, go_on = true;
  double last_event = 0;
  while ((go_on = !idle || idle())) {
    pollfd p[2] = {{watch_fd_, POLLIN, 0}, {in_fd_, POLLIN, 0}};
    ::poll(p, 2, 20);
    double now = host_seconds();
    if (p[0].revents & POLLIN) {
      char buf[4096];
      if (::read(watch_fd_, buf, sizeof buf) > 0) opened = true, last_event = now;
    }
    if (p[1].revents & POLLIN) {
      char buf[512];
      ssize_t n = ::read(in_fd_, buf, sizeof buf);
      if (n > 1 && buf[0] == TIOCPKT_DATA)
        early_input_.append(buf + 1, static_cast<size_t>(n - 1));
      else if (n == 1 && buf[0] != TIOCPKT_DATA)  // a flush or a flow-control change
        set_up = true, last_event = now;
    }
    termios t{};
    if (::tcgetattr(pty_slave_, &t) == 0 && !same_mode(t, mode)) {
      mode = t;
      if (opened) set_up = true, last_event = now;
    }
    if (opened && now - last_event >= (set_up ? kSettledAfterSetup : kSettledWithoutSetup)) break;
  }
  stop_watching();
  return go_on;
}

void SerialBridge::stop_watching() {
  if (watch_fd_ < 0) return;
  int off = 0;
  ::ioctl(in_fd_, TIOCPKT, &off);
  ::close(watch_fd_);
  watch_fd_ = -1;
}

void SerialBridge::poll(const std::function<void(const std::string&)>& deliver) {
  stop_watching();  // the board runs: no more waiting for a terminal
  if (!early_input_.empty()) {
    deliver(early_input_);
    early_input_.clear();
  }
  if (listen_fd_ >= 0 && out_fd_ < 0) {
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, O_NONBLOCK);
      in_fd_ = out_fd_ = fd;
    }
  }
  flush();
  if (in_fd_ < 0 || (in_fd_ == 0 && !stdin_open_)) return;
  pollfd p{in_fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return;
  char buf[256];
  ssize_t n = ::read(in_fd_, buf, sizeof buf);
  if (n > 0) {
    deliver(std::string(buf, static_cast<size_t>(n)));
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    if (in_fd_ == 0) {
      stdin_open_ = false;
    } else if (mode_.rfind("tcp:", 0) == 0) {
      ::close(in_fd_);
      in_fd_ = out_fd_ = -1;
    }
  }
}

void SerialBridge::close() {
  stop_watching();
  flush();
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (mode_ == "pty" || mode_.rfind("tcp:", 0) == 0) {
    if (out_fd_ >= 0) ::close(out_fd_);
  }
  if (pty_slave_ >= 0) ::close(pty_slave_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  in_fd_ = out_fd_ = listen_fd_ = pty_slave_ = -1;
}

}  // namespace frontend
