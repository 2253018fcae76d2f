// GDB remote serial protocol stub on 127.0.0.1 (all-stop mode, one client).
//
// Supports: the ARM core registers r0-r15 and cpsr with a target
// description (qXfer:features:read), g/G/p/P, memory m/M/X (RAM, ROM and the
// chip registers; anything else answers an error), software and hardware
// breakpoints Z0/Z1 (both as board breakpoints), hardware watchpoints
// Z2/Z3/Z4 (write, read, access: the board's own; the stop names the address
// and comes after the accessing instruction, where ARM hardware ends once
// gdb has stepped over the access), s/c and vCont;s/c, Ctrl-C,
// reverse execution with --gdb-history (bs and bc: reverse-stepi,
// reverse-step, reverse-continue, reverse-finish; "monitor history" tells
// what is kept), "monitor reset", "monitor time" and "monitor help" (qRcmd), D (detach:
// breakpoints and watchpoints removed, the board runs on), k and vKill (the
// run ends), QStartNoAckMode.
// Not supported: threads beyond one, non-stop mode, file I/O.
//
// While the debugger holds the board, nothing runs and virtual time stands
// still: the stub serves packets inside the run loop until it resumes. No
// peer can hang it: every wait also watches for the end of the run (a
// signal, the window closed), and a reply left unacknowledged for
// kAckTimeoutMs drops the peer.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/board.h"
#include "machine/history.h"

namespace frontend {

using sim::WatchHit;

class GdbStub {
 public:
  static constexpr int kAckTimeoutMs = 5000;
  static constexpr int kIdleMs = 30;
  static constexpr size_t kMaxBuffered = 1 << 20;

  struct Target {
    std::function<sim::Board&()> board;
    std::function<bool(std::string& error)> reset;  // reload firmware and media
    std::function<void(const std::string&)> log;
    // Called about every 30 ms while the debugger holds the board (the
    // window redraws and reads its events); false ends the run.
    std::function<bool()> idle;
    // The run's history for reverse execution (bs, bc); nullptr: none.
    std::function<sim::History*()> history;
  };
  enum class Resume {
    Continue,  // the debugger resumed (continue, step, detach) or left after resuming
    Kill,      // the debugger ended the run
    Gone,      // the debugger left without resuming the board
    Stop,      // the run must end (a signal, the window closed)
  };

  explicit GdbStub(Target target) : target_(std::move(target)) {}
  ~GdbStub();
  bool listen(int port, std::string& error);
  int port() const { return port_; }
  bool connected() const { return client_ >= 0; }
  // Waits for a debugger; false if the run must end first.
  bool wait_for_client();
  // Between run slices: accepts a connection and looks for Ctrl-C. True when
  // the board must stop for the debugger (connect or interrupt); then call
  // halted() with the signal given by stop_signal().
  bool poll();
  int stop_signal() const { return pending_signal_; }
  // The board stopped (signal: 5 SIGTRAP, 2 SIGINT, 11 SIGSEGV for a fault;
  // `hit` for a watchpoint). Reports the stop (unless `report` is false: a
  // stop nobody asked about yet) and serves the debugger until it resumes,
  // leaves or kills, or the run must end.
  Resume halted(int signal, bool report = true, const std::optional<WatchHit>& hit = std::nullopt);

 private:
  // What a packet asks of the serving loop once its reply is sent.
  enum class Action { Reply, Continue, Step, Detach, Kill };
  struct Answer {
    std::string reply;
    Action action = Action::Reply;
    bool send = true;  // false: no reply packet (already sent, or none due)
  };
  using Handler = Answer (GdbStub::*)(const std::string& pkt);
  struct PacketKind {
    const char* prefix;
    bool exact;  // the whole packet, not a prefix
    Handler handler;
  };
  static const PacketKind kPackets[];

  enum class Read { Packet, Gone, Stop };
  Read read_packet(std::string& out);
  // Sends and waits for the acknowledgement; false if the peer was dropped.
  bool send_packet(const std::string& body);
  bool send_all(const std::string& bytes);
  // Waits until the client socket has `events`, at most `timeout_ms` (< 0:
  // no limit). 1 ready, 0 timed out, -1 the run must end.
  int wait_client(short events, int timeout_ms);
  // Calls Target::idle when kIdleMs have passed (or `now`); false once the
  // run must end.
  bool tick(bool now);
  void drop_client(const std::string& why);
  Answer handle(const std::string& pkt);

  // Packet handlers (the table in gdb_stub.cpp).
  Answer on_query_stop(const std::string&);
  Answer on_read_registers(const std::string&);
  Answer on_write_registers(const std::string& pkt);
  Answer on_read_register(const std::string& pkt);
  Answer on_write_register(const std::string& pkt);
  Answer on_read_memory(const std::string& pkt);
  Answer on_write_memory_hex(const std::string& pkt);
  Answer on_write_memory_binary(const std::string& pkt);
  Answer on_continue(const std::string& pkt);
  Answer on_step(const std::string& pkt);
  Answer on_vcont_query(const std::string&);
  Answer on_vcont(const std::string& pkt);
  Answer on_kill(const std::string&);
  Answer on_point(const std::string& pkt);
  Answer on_detach(const std::string&);
  Answer on_ok(const std::string&);
  Answer on_supported(const std::string&);
  Answer on_target_xml(const std::string& pkt);
  Answer on_attached(const std::string&);
  Answer on_current_thread(const std::string&);
  Answer on_first_thread(const std::string&);
  Answer on_next_thread(const std::string&);
  Answer on_offsets(const std::string&);
  Answer on_monitor(const std::string& pkt);
  Answer on_no_ack_mode(const std::string&);
  Answer on_reverse_step(const std::string&);
  Answer on_reverse_continue(const std::string&);
  sim::History* history() const { return target_.history ? target_.history() : nullptr; }
  // The stop reply after going back; `error` reported on the console first.
  Answer reverse_stop(sim::History::Result r, const std::string& error, const std::optional<WatchHit>& hit);

  std::string read_memory(uint32_t addr, uint32_t len);
  bool write_memory(uint32_t addr, const std::string& bytes);
  std::string monitor(const std::string& cmd);
  std::string stop_reply(int signal, const std::optional<WatchHit>& hit) const;
  // One instruction; the access if it met a watchpoint.
  std::optional<WatchHit> step_board();
  // Steps one instruction for the debugger and reports the stop.
  void step_once();
  void clear_points();

  struct Watchpoint {
    uint32_t addr, len;
    sim::WatchKind kind;
  };

  Target target_;
  int listen_fd_ = -1, client_ = -1, port_ = 0;
  bool no_ack_ = false;
  bool ending_ = false;   // Target::idle asked to end the run
  std::chrono::steady_clock::time_point last_idle_{};
  bool resumed_ = false;  // this client resumed the board at least once
  // A watchpoint stop was reported: the access has executed, so the step
  // gdb makes over it (as over ARM hardware's stop before the access) is
  // answered without running anything.
  bool absorb_step_ = false;
  int pending_signal_ = 5;
  std::optional<WatchHit> pending_hit_;
  std::string inbuf_;
  std::vector<Watchpoint> watchpoints_;
};

}  // namespace frontend
