// Going back in a run by running again, as record/replay debuggers do: the
// owner of a live board lets History take a snapshot every `interval` of
// virtual time (a bounded ring, in memory) and tells it every input it gives
// the board, with its position. To go back, History loads the newest
// snapshot before the place wanted into a scratch board, runs it forward to
// that place (the inputs applied again at their positions), and loads the
// result into the live board. Runs are deterministic, so the place reached
// is the one the live board passed through.
//
// A position is the CPU's cycle count: every instruction and exception
// entry adds to it, so each boundary between two steps has its own.
//
// SDRAM is kept as 4 KB pages shared between snapshots (most never change),
// the rest of the board as a snapshot without its SDRAM.
//
// Limits: only what the snapshots and the input log hold comes back. The
// debugger's own writes to memory or registers are not inputs: going back
// across one replays the run as it was without it. What the board sent out
// (console bytes, audio) was sent; it is not taken back.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/board.h"

namespace sim {

class History {
 public:
  struct Config {
    Picos interval = ms(50);  // virtual time between snapshots
    size_t capacity = 200;    // snapshots kept (with the interval: 10 s)
  };
  // A fresh board with the live one's firmware and configuration, to run
  // replays on (made once, on first need).
  using BoardFactory = std::function<std::unique_ptr<Board>(std::string& error)>;
  // The debugger's points, set on the scratch board for a scan.
  struct Points {
    std::vector<uint32_t> breakpoints;
    struct Watch {
      uint32_t addr, len;
      WatchKind kind;
    };
    std::vector<Watch> watchpoints;
  };

  History(BoardFactory make_board, Config config);
  History(BoardFactory make_board) : History(std::move(make_board), Config{}) {}
  ~History();

  // Between runs of the live board: takes a snapshot when `interval` has
  // passed since the last one (and the first time).
  void note(Board& live);
  // The owner is about to give the live board an input (or just gave it:
  // before the next run). `apply` does the same to another board.
  void input(const Board& live, std::function<void(Board&)> apply);
  // Forgets everything (the live board was replaced).
  void clear();

  // The oldest position that can be gone back to, and its virtual time.
  std::optional<uint64_t> oldest() const;
  Picos oldest_time() const;
  size_t snapshots() const { return ring_.size(); }
  size_t inputs() const { return inputs_.size(); }
  // Bytes held (snapshots and shared SDRAM pages).
  size_t bytes() const;

  enum class Result {
    Done,       // the live board is at the place asked for
    AtOldest,   // nothing earlier is kept: the live board is at the oldest position
    Failed,     // see error; the live board is unchanged
  };
  // Back by one step: the position just before the live board's last
  // instruction (or exception entry).
  Result step_back(Board& live, std::string& error);
  // Back to the last stop at one of `points` (a breakpoint reached, an
  // access that met a watchpoint) before the live board's position. `hit`
  // is set for a watchpoint stop.
  Result continue_back(Board& live, const Points& points, std::optional<WatchHit>& hit, std::string& error);
  // The live board to `position` (an earlier one in the history).
  Result travel_to(Board& live, uint64_t position, std::string& error);

 private:
  using Page = std::array<uint8_t, 4096>;
  struct Snapshot {
    uint64_t position;
    Picos time;
    std::vector<uint8_t> state;  // without SDRAM
    std::vector<std::shared_ptr<const Page>> sdram;
    uint64_t seq = 0;  // orders snapshots and inputs at one position
    uint64_t instructions = 0;
    uint32_t regs[17] = {};  // r0-r15, CPSR: with SDRAM, what a replay must meet
  };
  struct Input {
    uint64_t position;
    uint64_t seq;
    std::function<void(Board&)> apply;
  };
  struct Stop {
    uint64_t position;
    std::optional<WatchHit> hit;
  };
  // The newest snapshot strictly before `position` (nullptr if none).
  const Snapshot* before(uint64_t position) const;
  // The scratch board at snapshot `s`.
  bool scratch_at(const Snapshot& s, std::string& error);
  // The debugger's points on the scratch board (nullptr: none).
  void set_points(const Points* points);
  // Runs the scratch board forward to exactly `position`, applying the
  // inputs on the way (those given there too). With `stops`, notes every
  // stop at the scratch board's points before `position`; with
  // `last_before`, the position before the last step (it steps the last
  // stretch). False if it cannot land exactly there.
  bool replay_to(uint64_t position, std::string& error, std::vector<Stop>* stops = nullptr,
                 uint64_t* last_before = nullptr);
  // The live board to `position`, replayed from `s`.
  Result go(Board& live, const Snapshot& s, uint64_t position, std::string& error);
  // The scratch board's state into the live one; what came after it in the
  // history is forgotten.
  bool copy_to(Board& live, std::string& error);
  // The live board's registers and memory equal the scratch board's (the
  // replay went the way the run went); if not, the history is dropped.
  bool check_replay(Board& live, const Snapshot& s, std::string& error);
  bool same_as(Board& live);
  // The scratch board is where snapshot `s` says the run was.
  bool meets(const Snapshot& s);

  BoardFactory make_board_;
  Config config_;
  std::unique_ptr<Board> scratch_;
  std::vector<Points::Watch> scratch_watches_;
  std::deque<Snapshot> ring_;
  std::deque<Input> inputs_;
  size_t next_input_ = 0;  // of the replay under way
  uint64_t seq_ = 0;
  Picos next_snapshot_ = 0;
  bool have_next_ = false;
};

}  // namespace sim
