// GDB remote serial protocol stub on 127.0.0.1 (all-stop mode, one client).
//
// Supports: the ARM core registers r0-r15 and cpsr with a target
// description (qXfer:features:read), g/G/p/P, memory m/M/X (RAM, ROM and the
// chip registers; anything else answers an error), software and hardware
// breakpoints Z0/Z1 (both as simulator breakpoints), s/c and vCont;s/c,
// Ctrl-C, "monitor reset" and "monitor help" (qRcmd), D (detach: breakpoints
// removed, the board runs on), k (kill: the run ends), QStartNoAckMode.
// Not supported: watchpoints (Z2-Z4 answer empty), threads beyond one,
// non-stop mode, file I/O.
//
// While the debugger holds the board, nothing runs and virtual time stands
// still: the stub serves packets inside the run loop until it resumes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/board.h"

namespace frontend {

class GdbStub {
 public:
  struct Target {
    std::function<sim::Board&()> board;
    std::function<bool(std::string& error)> reset;  // reload firmware and media
    std::function<void(const std::string&)> log;
  };
  enum class Resume { Continue, Kill };

  explicit GdbStub(Target target) : target_(std::move(target)) {}
  ~GdbStub();
  bool listen(int port, std::string& error);
  int port() const { return port_; }
  bool connected() const { return client_ >= 0; }
  // Blocks until a debugger connects.
  bool wait_for_client();
  // Between run slices: accepts a connection and looks for Ctrl-C. True when
  // the board must stop for the debugger (connect or interrupt); then call
  // halted() with the signal given by stop_signal().
  bool poll();
  int stop_signal() const { return pending_signal_; }
  // The board stopped (signal: 5 SIGTRAP, 2 SIGINT, 11 SIGSEGV for a fault).
  // Reports the stop (unless `report` is false: a stop nobody asked about yet)
  // and serves the debugger until it continues, detaches or kills.
  Resume halted(int signal, bool report = true);

 private:
  bool read_packet(std::string& out);   // blocking; false on disconnect
  void send_packet(const std::string& body);
  void drop_client();
  std::string handle(const std::string& pkt, bool& resume, bool& kill, bool& step, bool& no_reply);
  std::string read_registers();
  std::string read_memory(uint32_t addr, uint32_t len);
  bool write_memory(uint32_t addr, const std::string& bytes);
  std::string monitor(const std::string& cmd);
  std::string stop_reply(int signal);

  Target target_;
  int listen_fd_ = -1, client_ = -1, port_ = 0;
  bool no_ack_ = false;
  int pending_signal_ = 5;
  std::string inbuf_;
};

}  // namespace frontend
