#include "machine/history.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
constexpr size_t kPageSize = 4096, kPages = kSdramSize / kPageSize;
// Closer than this many cycles the scratch board steps; farther it runs.
constexpr uint64_t kNear = 1024;
constexpr uint32_t kFastestMclk = 100'000'000;
}  // namespace

History::History(BoardFactory make_board, Config config) : make_board_(std::move(make_board)), config_(config) {}
History::~History() = default;

void History::clear() {
  ring_.clear();
  inputs_.clear();
  have_next_ = false;
}

std::optional<uint64_t> History::oldest() const {
  if (ring_.empty()) return std::nullopt;
  return ring_.front().position;
}

Picos History::oldest_time() const { return ring_.empty() ? 0 : ring_.front().time; }

size_t History::bytes() const {
  size_t n = 0;
  std::vector<const Page*> pages;
  for (const Snapshot& s : ring_) {
    n += s.state.size();
    for (const auto& p : s.sdram) pages.push_back(p.get());
  }
  std::sort(pages.begin(), pages.end());
  return n + (std::unique(pages.begin(), pages.end()) - pages.begin()) * kPageSize;
}

void History::note(Board& live) {
  if (have_next_ && live.now() < next_snapshot_) return;
  if (live.fault()) return;
  uint64_t position = live.cycles();
  if (!ring_.empty() && ring_.back().position == position) return;
  Snapshot s{position, live.now(), {}, {}};
  std::string error;
  if (!live.save_state(s.state, error, false)) return;
  s.seq = ++seq_;
  s.instructions = live.instructions();
  live.cpu().registers(s.regs);
  // Pages equal to the previous snapshot's are shared with it.
  const uint8_t* mem = live.host_ptr(kSdramBase, kSdramSize);
  const Snapshot* prev = ring_.empty() ? nullptr : &ring_.back();
  static const auto zero = std::make_shared<const Page>(Page{});
  s.sdram.resize(kPages);
  for (size_t i = 0; i < kPages; ++i) {
    const uint8_t* at = mem + i * kPageSize;
    const std::shared_ptr<const Page>& was = prev ? prev->sdram[i] : zero;
    if (std::memcmp(was->data(), at, kPageSize) == 0) {
      s.sdram[i] = was;
      continue;
    }
    auto p = std::make_shared<Page>();
    std::memcpy(p->data(), at, kPageSize);
    s.sdram[i] = std::move(p);
  }
  ring_.push_back(std::move(s));
  if (ring_.size() > config_.capacity) ring_.pop_front();
  // Inputs before the oldest snapshot are in it.
  while (!inputs_.empty() && inputs_.front().seq < ring_.front().seq) inputs_.pop_front();
  next_snapshot_ = live.now() + config_.interval;
  have_next_ = true;
}

void History::input(const Board& live, std::function<void(Board&)> apply) {
  if (ring_.empty()) return;  // before the first snapshot: in it
  inputs_.push_back({live.cycles(), ++seq_, std::move(apply)});
}

const History::Snapshot* History::before(uint64_t position) const {
  for (auto it = ring_.rbegin(); it != ring_.rend(); ++it)
    if (it->position < position) return &*it;
  return nullptr;
}

bool History::scratch_at(const Snapshot& s, std::string& error) {
  if (!scratch_) {
    scratch_ = make_board_(error);
    if (!scratch_) return false;
  }
  uint8_t* mem = scratch_->host_ptr(kSdramBase, kSdramSize);
  for (size_t i = 0; i < kPages; ++i) std::memcpy(mem + i * kPageSize, s.sdram[i]->data(), kPageSize);
  if (!scratch_->load_state(s.state, error, false)) return false;
  // The inputs the snapshot does not hold yet.
  next_input_ = 0;
  while (next_input_ < inputs_.size() && inputs_[next_input_].seq < s.seq) ++next_input_;
  return true;
}

void History::set_points(const Points* points) {
  if (!scratch_) {
    std::string error;  // scratch_at reports it
    scratch_ = make_board_(error);
    if (!scratch_) return;
  }
  Board& b = *scratch_;
  for (uint32_t a : std::vector<uint32_t>(b.breakpoints())) b.remove_breakpoint(a);
  for (const Points::Watch& w : scratch_watches_) b.remove_watchpoint(w.addr, w.len, w.kind);
  scratch_watches_.clear();
  if (!points) return;
  for (uint32_t a : points->breakpoints) b.add_breakpoint(a);
  for (const Points::Watch& w : points->watchpoints) b.add_watchpoint(w.addr, w.len, w.kind);
  scratch_watches_ = points->watchpoints;
}

bool History::replay_to(uint64_t target, std::string& error, std::vector<Stop>* stops, uint64_t* last_before) {
  Board& b = *scratch_;
  bool stepped_last = false;
  uint64_t before_step = 0;
  auto is_break = [&](uint32_t pc) {
    const auto& bps = b.breakpoints();
    return std::find(bps.begin(), bps.end(), pc) != bps.end();
  };
  auto note_stop = [&](std::optional<WatchHit> hit) {
    if (stops && b.cycles() < target) stops->push_back({b.cycles(), hit});
  };
  if (stops && is_break(b.cpu().pc())) note_stop(std::nullopt);
  for (;;) {
    uint64_t c = b.cycles();
    if (c > target) {
      error = "the replay passed the place it was going to (cycle " + std::to_string(target) + ")";
      return false;
    }
    // The inputs given at this position, due events first as at the end of
    // the live board's run slice.
    while (next_input_ < inputs_.size() && inputs_[next_input_].position <= c) {
      if (inputs_[next_input_].position < c) {
        error = "the replay passed the place of an input (cycle " + std::to_string(inputs_[next_input_].position) +
                ")";
        return false;
      }
      b.run_until(b.now());
      inputs_[next_input_++].apply(b);
    }
    if (c == target) {
      if (last_before) {
        if (!stepped_last) {
          error = "the replay reached the place without stepping to it";
          return false;
        }
        *last_before = before_step;
      }
      return true;
    }
    uint64_t goal = target;
    if (next_input_ < inputs_.size()) goal = std::min(goal, inputs_[next_input_].position);
    uint64_t left = goal - c;
    if (left > kNear) {
      // At the fastest clock the board may be switched to meanwhile (the
      // PLL is set up at boot), so the run ends before the goal.
      Picos t = b.now() + (left - kNear / 2) * period_of(std::max<uint32_t>(b.mclk(), kFastestMclk));
      StopReason why = b.run_until(t);
      stepped_last = false;
      if (why == StopReason::Fault) {
        error = "the replay stopped: " + b.fault()->message;
        return false;
      }
      if (why == StopReason::Breakpoint) {
        note_stop(std::nullopt);
        before_step = b.cycles();
        why = b.step();  // over it, as continuing does
        stepped_last = true;
        if (why == StopReason::Watchpoint) note_stop(b.watch_hit());
        if (is_break(b.cpu().pc())) note_stop(std::nullopt);
      } else if (why == StopReason::Watchpoint) {
        note_stop(b.watch_hit());
      }
      continue;
    }
    before_step = c;
    StopReason why = b.step();
    stepped_last = true;
    if (why == StopReason::Fault) {
      if (b.cycles() == target) continue;  // where the live board stopped on it too
      error = "the replay stopped: " + b.fault()->message;
      return false;
    }
    if (b.cycles() == c) {
      // Halted, nothing to execute: let one cycle pass.
      b.run_until(b.now() + period_of(b.mclk()));
      stepped_last = false;
      continue;
    }
    if (why == StopReason::Watchpoint) note_stop(b.watch_hit());
    if (is_break(b.cpu().pc())) note_stop(std::nullopt);
  }
}

bool History::same_as(Board& live) {
  Board& b = *scratch_;
  if (b.cycles() != live.cycles() || b.instructions() != live.instructions()) return false;
  uint32_t x[17], y[17];
  b.cpu().registers(x);
  live.cpu().registers(y);
  if (std::memcmp(x, y, sizeof x) != 0) return false;
  return std::memcmp(b.host_ptr(kSdramBase, kSdramSize), live.host_ptr(kSdramBase, kSdramSize), kSdramSize) == 0 &&
         std::memcmp(b.host_ptr(kSramBase, kSramSize), live.host_ptr(kSramBase, kSramSize), kSramSize) == 0;
}

bool History::meets(const Snapshot& s) {
  Board& b = *scratch_;
  uint32_t regs[17];
  b.cpu().registers(regs);
  if (b.cycles() != s.position || b.instructions() != s.instructions || std::memcmp(regs, s.regs, sizeof regs) != 0)
    return false;
  const uint8_t* mem = b.host_ptr(kSdramBase, kSdramSize);
  for (size_t i = 0; i < kPages; ++i)
    if (std::memcmp(mem + i * kPageSize, s.sdram[i]->data(), kPageSize) != 0) return false;
  return true;
}

bool History::copy_to(Board& live, std::string& error) {
  std::vector<uint8_t> state;
  if (!scratch_->save_state(state, error, false)) return false;
  std::memcpy(live.host_ptr(kSdramBase, kSdramSize), scratch_->host_ptr(kSdramBase, kSdramSize), kSdramSize);
  if (!live.load_state(state, error, false)) return false;
  // The run goes on from here as a new one: what came after is forgotten.
  uint64_t at = live.cycles();
  while (!ring_.empty() && ring_.back().position > at) ring_.pop_back();
  while (!inputs_.empty() && inputs_.back().position > at) inputs_.pop_back();
  have_next_ = false;
  return true;
}

History::Result History::go(Board& live, const Snapshot& s, uint64_t position, std::string& error) {
  set_points(nullptr);
  if (!scratch_at(s, error) || !replay_to(position, error) || !copy_to(live, error)) return Result::Failed;
  return Result::Done;
}

// The replay from `s` to the live board's position must find the live
// board's state there; if it does not, the history missed something (an
// input given some other way, a debugger's write) and is dropped.
bool History::check_replay(Board& live, const Snapshot& s, std::string& error) {
  if (same_as(live)) return true;
  error = "the replay from " + std::to_string(s.time / 1e12) +
          " s does not come back to this state (something changed the board that the history did not see, "
          "such as a debugger's write): the history starts again here";
  clear();
  return false;
}

History::Result History::step_back(Board& live, std::string& error) {
  uint64_t cur = live.cycles();
  const Snapshot* s = before(cur);
  if (!s) return ring_.empty() ? (error = "no history yet", Result::Failed) : Result::AtOldest;
  set_points(nullptr);
  uint64_t prev = 0;
  if (!scratch_at(*s, error) || !replay_to(cur, error, nullptr, &prev)) return Result::Failed;
  if (!check_replay(live, *s, error)) return Result::Failed;
  return go(live, *s, prev, error);
}

History::Result History::travel_to(Board& live, uint64_t position, std::string& error) {
  if (ring_.empty() || position < ring_.front().position) return Result::AtOldest;
  const Snapshot* s = before(position + 1);
  if (!s || position >= live.cycles()) {
    error = "that place is not behind the board";
    return Result::Failed;
  }
  return go(live, *s, position, error);
}

History::Result History::continue_back(Board& live, const Points& points, std::optional<WatchHit>& hit,
                                       std::string& error) {
  hit.reset();
  uint64_t end = live.cycles();
  const Snapshot* newer = nullptr;  // the one the stretch replayed ends at
  for (;;) {
    const Snapshot* s = before(end);
    if (!s) break;
    std::vector<Stop> stops;
    set_points(&points);
    if (!scratch_at(*s, error) || !replay_to(end, error, &stops)) return Result::Failed;
    if (!newer && !check_replay(live, *s, error)) return Result::Failed;
    if (newer && !meets(*newer)) {
      // Something the log lacks happened in this stretch: what is before it
      // cannot be replayed to here.
      error = "the replay from " + std::to_string(s->time / 1e12) + " s does not come back to the snapshot at " +
              std::to_string(newer->time / 1e12) + " s (something changed the board that the history did not see)" +
              ": the history now starts there";
      while (&ring_.front() != newer) ring_.pop_front();
      while (!inputs_.empty() && inputs_.front().seq < ring_.front().seq) inputs_.pop_front();
      return Result::Failed;
    }
    newer = s;
    if (!stops.empty()) {
      Stop last = stops.back();
      Result r = go(live, *s, last.position, error);
      if (r == Result::Done) hit = last.hit;
      return r;
    }
    end = s->position;
  }
  if (ring_.empty()) {
    error = "no history yet";
    return Result::Failed;
  }
  // No stop in the whole history: to its start.
  const Snapshot& oldest = ring_.front();
  Result r = go(live, oldest, oldest.position, error);
  return r == Result::Done ? Result::AtOldest : r;
}

}  // namespace sim
