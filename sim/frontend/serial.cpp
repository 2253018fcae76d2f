#include "serial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace frontend {

namespace {
constexpr size_t kMaxPending = 1 << 20;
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
      ::cfsetspeed(&t, B115200);
      ::tcsetattr(pty_slave_, TCSANOW, &t);
    }
    ::fcntl(m, F_SETFL, O_NONBLOCK);
    in_fd_ = out_fd_ = m;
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
    pending_.erase(0, static_cast<size_t>(n));
  }
}

void SerialBridge::poll(const std::function<void(const std::string&)>& deliver) {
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
