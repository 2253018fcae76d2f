// The UART0 bridge: connects the firmware's serial console to the host.
//   stdio      bytes to stdout; bytes typed on stdin go to the firmware
//   pty        a pseudo-terminal in raw mode at the bit rate of
//              --uart-baud; its device path is printed, open it with any
//              terminal program (picocom, screen, socat)
//   tcp:PORT   a TCP server on 127.0.0.1:PORT, one client at a time
//   file:PATH  output only, into a file
//   none       nothing
// Output sent before a terminal is attached (pty, tcp) is kept (up to 1 MB)
// and delivered when it connects, so the start-up banner is never lost.
// A terminal program flushes the device's pending input when it sets its
// mode, so for pty the board waits (wait_for_terminal) until a terminal has
// the device open and set up, as a user opens the terminal before resetting
// a real board.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <termios.h>

namespace frontend {

// The termios speed for `baud`: its own constant, or the nearest one.
speed_t termios_speed(uint32_t baud);

class SerialBridge {
 public:
  ~SerialBridge() { close(); }
  // The host end's bit rate (default 115200), before open(): the speed a
  // pty reports to the terminal program (the nearest termios speed).
  void set_baud(uint32_t baud) { baud_ = baud; }
  bool open(const std::string& mode, std::string& error);
  // The pty device, "127.0.0.1:PORT", the file, or "".
  const std::string& where() const { return where_; }
  // A byte the firmware sent.
  void output(uint8_t byte);
  // Between run slices: moves host input to `deliver` and flushes output.
  void poll(const std::function<void(const std::string&)>& deliver);
  // pty: returns once a terminal program has opened the device and set it
  // up (a mode change or a flush, then 50 ms of quiet; a terminal that sets
  // nothing, 500 ms after it opened). `idle` runs every 20 ms meanwhile;
  // false from it stops the wait, and so does this function's result.
  bool wait_for_terminal(const std::function<bool()>& idle);
  void close();

 private:
  void flush();
  void stop_watching();
  std::string mode_, where_;
  uint32_t baud_ = 115200;
  int in_fd_ = -1, out_fd_ = -1;   // stdio, pty master, tcp client
  int listen_fd_ = -1, pty_slave_ = -1;
  std::FILE* file_ = nullptr;
  std::string pending_;
  int watch_fd_ = -1;        // pty: inotify on the device, until the board runs
  termios terminal_mode_{};  // pty: the mode last seen
  std::string early_input_;  // typed while the board waited for the terminal
  bool stdin_open_ = true;
};

}  // namespace frontend
