#include "profile/profiler.h"

#include <algorithm>

namespace sim {

namespace {
// A level deeper than this treats further calls as jumps: a stack that only
// grows (calls whose returns it never sees) stays bounded.
constexpr size_t kMaxFrames = 512;
constexpr uint32_t kNoReturn = ~0u;  // never a branch target (not aligned)
const char* const kRootNames[] = {"[reset]", "[undefined]", "[SWI]", "[prefetch abort]",
                                  "[data abort]", "[IRQ]", "[FIQ]"};
}  // namespace

Profiler::Profiler(FunctionMap& map, uint32_t pc, uint64_t cycles, FunctionMap::Id vector_code)
    : map_(map), vector_code_(vector_code), last_(cycles), start_(cycles) {
  for (const char* n : kRootNames) roots_.push_back(map_.add_pseudo(n));
  Level thread;
  FunctionMap::Id f = map_.at(pc);
  thread.frames.push_back(frame_for(CallTree::kRoot, f, kNoReturn));
  tree_.add_call(thread.frames.back().node);
  levels_.push_back(std::move(thread));
}

void Profiler::start_inside(arm7::Exception e, uint32_t interrupted_pc) {
  const Frame handler = levels_[0].frames[0];
  levels_.clear();
  Level thread;
  thread.frames.push_back(frame_for(CallTree::kRoot, map_.at(interrupted_pc), kNoReturn));
  levels_.push_back(std::move(thread));
  Level l;
  l.exception = e;
  l.entered = start_;
  l.deadline = budget_ ? start_ + budget_ : ~0ull;
  l.frames.push_back(frame_for(CallTree::kRoot, roots_[size_t(e)], kNoReturn, true));
  l.handler = handler.func;
  l.frames.push_back(frame_for(l.frames.back().node, handler.func, kNoReturn));
  levels_.push_back(std::move(l));
  tree_.clear_counts();  // the thread frame's call counted by the constructor
}

Profiler::Frame Profiler::frame_for(CallTree::Node parent, FunctionMap::Id f, uint32_t ret, bool root) {
  Frame fr;
  fr.node = tree_.child(parent, f);
  fr.func = f;
  // A root covers the vector code: the vectors and dispatch run in it.
  FunctionMap::Id range = root ? vector_code_ : f;
  fr.begin = map_.begin(range);
  fr.end = map_.end(range);
  fr.ret = ret;
  fr.root = root;
  return fr;
}

void Profiler::on_call(uint32_t to, uint32_t ret, uint64_t cycles) {
  charge(cycles);
  check_overrun(cycles);
  Level& l = levels_.back();
  if (l.frames.size() >= kMaxFrames) return enter_function(to, map_.at(to), l.frames.back().ret);
  FunctionMap::Id f = map_.at(to);
  if (l.frames.back().root && l.handler == FunctionMap::kUnknown) l.handler = f;
  l.frames.push_back(frame_for(l.frames.back().node, f, ret));
  tree_.add_call(l.frames.back().node);
}

void Profiler::on_jump(uint32_t to, uint64_t cycles) {
  Frame& top = levels_.back().frames.back();
  if (to != top.ret && to >= top.begin && to < top.end) return;  // a branch inside the function
  charge(cycles);
  check_overrun(cycles);
  std::vector<Frame>& frames = levels_.back().frames;
  for (size_t i = frames.size(); i-- > 1;) {
    if (frames[i].ret == to) {  // a return, maybe past frames that left without one
      frames.resize(i);
      return;
    }
  }
  FunctionMap::Id f = map_.at(to);
  if (f == frames.back().func) return;
  enter_function(to, f, frames.back().ret);
}

// A jump into function `f`: the exception root gets it as its handler
// (a child); any other frame is replaced (a tail call).
void Profiler::enter_function(uint32_t to, FunctionMap::Id f, uint32_t ret) {
  Level& l = levels_.back();
  Frame& top = l.frames.back();
  if (top.root) {
    if (f == vector_code_) return;
    if (l.handler == FunctionMap::kUnknown) l.handler = f;
    l.frames.push_back(frame_for(top.node, f, kNoReturn));
  } else {
    top = frame_for(tree_.parent(top.node), f, ret);
  }
  if (f != FunctionMap::kUnknown && to == map_.begin(f)) tree_.add_call(l.frames.back().node);
}

void Profiler::on_exception(arm7::Exception e, uint64_t began) {
  charge(began);
  check_overrun(began);
  Level l;
  l.exception = e;
  l.entered = began;
  l.deadline = budget_ ? began + budget_ : ~0ull;
  l.frames.push_back(frame_for(CallTree::kRoot, roots_[size_t(e)], kNoReturn, true));
  tree_.add_call(l.frames.back().node);
  levels_.push_back(std::move(l));
  for (ProfileListener* p : listeners_) p->exception_entered(e, depth(), began);
}

void Profiler::on_exception_return(uint32_t to, uint64_t cycles) {
  charge(cycles);
  check_overrun(cycles);
  if (levels_.size() == 1) return on_jump(to, cycles);  // profiling began inside a handler
  const Level& l = levels_.back();
  HandlerRun run{l.exception, depth(), l.entered, cycles, l.nested, l.handler, l.overrun_at};
  levels_.pop_back();
  levels_.back().nested += cycles - run.entered;
  for (ProfileListener* p : listeners_) p->exception_left(run);
  on_jump(to, cycles);  // back where it was interrupted, normally: no change
}

void Profiler::clear(uint64_t cycles) {
  tree_.clear_counts();
  last_ = start_ = cycles;
  // Runs in progress count from here.
  for (size_t i = 1; i < levels_.size(); ++i) {
    levels_[i].entered = std::max(levels_[i].entered, cycles);
    levels_[i].nested = 0;
  }
}

void Profiler::flush(uint64_t cycles) {
  if (cycles < last_) return;
  charge(cycles);
  check_overrun(cycles);
}

}  // namespace sim
