#include "lockstep.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "arm7_engine.h"
#include "decode.h"
#include "layout.h"
#include "unicorn_engine.h"

namespace lockstep {

namespace {

uint64_t hash(const char* s) {
  uint64_t h = 1469598103934665603ull;
  for (; *s; ++s) h = (h ^ static_cast<uint8_t>(*s)) * 1099511628211ull;
  return h;
}

std::string hex(uint32_t v, int width = 8) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*x", width, v);
  return b;
}

struct Placed {
  Stream stream;
  uint32_t addr, end;
};

class Session {
 public:
  Session(const InstructionClass& cls, const RunOptions& o)
      : cls_(cls), opt_(o), rng_(o.seed ^ hash(cls.name)), ref_mem_(kMemSize), our_mem_(kMemSize),
        chained_mem_(kMemSize), ref_(std::make_unique<UnicornEngine>(ref_mem_.data())), ours_(our_mem_.data()),
        chained_(chained_mem_.data()) {
    for (uint32_t a = 0; a < kMemSize; a += 4) {
      uint32_t v = random_value(rng_);
      std::memcpy(&ref_mem_[a], &v, 4);
    }
    std::memcpy(our_mem_.data(), ref_mem_.data(), kMemSize);
    std::memcpy(chained_mem_.data(), ref_mem_.data(), kMemSize);
  }

  RunResult run() {
    while (result_.instructions < opt_.instructions && result_.ok()) run_pool();
    return result_;
  }

 private:
  void run_pool() {
    pool_.clear();
    uint32_t addr = kPoolBase;
    for (;;) {
      Stream s = cls_.generate(rng_);
      uint32_t size = static_cast<uint32_t>(s.code.size()) * (cls_.thumb ? 2 : 4);
      if (addr + size > kPoolBase + kPoolSize) break;
      for (size_t i = 0; i < s.code.size(); ++i) {
        if (cls_.thumb) {
          uint16_t h = static_cast<uint16_t>(s.code[i]);
          std::memcpy(&ref_mem_[addr + 2 * i], &h, 2);
        } else {
          std::memcpy(&ref_mem_[addr + 4 * i], &s.code[i], 4);
        }
      }
      pool_.push_back({std::move(s), addr, addr + size});
      addr = (addr + size + 3) & ~3u;  // streams start word-aligned
    }
    pool_image_.assign(ref_mem_.begin() + kPoolBase, ref_mem_.begin() + kPoolBase + kPoolSize);
    restore_pool();
    for (int run = 0; run < opt_.runs_per_stream && result_.ok(); ++run)
      for (size_t i = 0; i < pool_.size() && result_.ok(); ++i) run_stream(pool_[i]);
    if (result_.ok() && ref_mem_ != our_mem_) {
      uint32_t a = 0;
      while (ref_mem_[a] == our_mem_[a]) ++a;
      fail("memory differs at 0x" + hex(a) + " after a pool (a write outside the compared words): 0x" +
           hex(our_mem_[a], 2) + ", expected 0x" + hex(ref_mem_[a], 2));
    }
    if (result_.ok() && !opt_.reference_only && chained_mem_ != our_mem_) {
      uint32_t a = 0;
      while (chained_mem_[a] == our_mem_[a]) ++a;
      fail("memory of the chained run differs at 0x" + hex(a) + " after a pool");
    }
  }

  // Both memories get the pool's code, our core drops what it decoded and
  // Unicorn starts afresh (a flush would keep the memory its translations
  // took, up to a gigabyte).
  void restore_pool() {
    std::memcpy(&ref_mem_[kPoolBase], pool_image_.data(), kPoolSize);
    std::memcpy(&our_mem_[kPoolBase], pool_image_.data(), kPoolSize);
    std::memcpy(&chained_mem_[kPoolBase], pool_image_.data(), kPoolSize);
    ref_.reset();
    ref_ = std::make_unique<UnicornEngine>(ref_mem_.data());
    ours_.code_written(kPoolBase, kPoolSize);
    chained_.code_written(kPoolBase, kPoolSize);
  }

  CpuState random_state(const Placed& p) {
    CpuState s;
    for (uint32_t& v : s.usr) v = random_value(rng_);
    for (uint32_t& v : s.fiq) v = random_value(rng_);
    for (auto& b : s.sp_lr) b[0] = random_value(rng_), b[1] = random_value(rng_);
    for (uint32_t& v : s.spsr) v = random_psr(rng_);
    s.cpsr = p.stream.mode | (rng_.bits(4) << 28) | (rng_.bits(2) << 6) | (cls_.thumb ? kT : 0);
    s.view_from_banks();
    for (int n = 0; n < 8; ++n) s.r[n] = random_value(rng_);
    for (const Preset& pr : p.stream.presets)
      s.r[pr.reg] = is_aimed(pr.kind) ? aimed_value(rng_, pr, s, p.addr + pr.at, cls_.thumb)
                                      : preset_value(rng_, pr.kind);
    s.banks_from_view();
    s.r[15] = p.addr;
    return s;
  }

  // Runs a stream from a random state until it ends or control leaves it:
  // streams are straight-line code, each instruction runs once.
  void run_stream(const Placed& p) {
    CpuState state = random_state(p);
    const CpuState start = state;
    ref_->load(state);
    ours_.load(state);
    ++result_.streams;
    const uint64_t cycles0 = ours_.core().cycles(), instructions0 = ours_.core().instructions();
    std::vector<std::pair<uint32_t, uint32_t>> pool_written;
    written_.clear();
    for (uint32_t next = p.addr; state.r[15] == next && next < p.end && state.thumb() == cls_.thumb;) {
      uint16_t half;
      std::memcpy(&half, &ref_mem_[next], 2);
      next += !cls_.thumb || (half & 0xf800) == 0xf000 ? 4 : 2;  // a Thumb BL pair is one step
      if (!step(state, pool_written)) return;
    }
    if (!opt_.reference_only && !chained_agrees(p, start, state, ours_.core().cycles() - cycles0,
                                                ours_.core().instructions() - instructions0))
      return;
    for (auto [addr, size] : pool_written) restore_code(addr, size);
  }

  // The stream once more on a second core of ours, run() for the cycles
  // the steps took instead of step() by step(): run() chains the handlers
  // from one instruction into the next, step() never does. It must end in
  // the same state, memory, cycle and instruction count.
  // `stepped`: our core's state after the steps.
  bool chained_agrees(const Placed& p, const CpuState& start, const CpuState& stepped, uint64_t cycles,
                      uint64_t instructions) {
    chained_.load(start);
    arm7::Core& core = chained_.core();
    const uint64_t cycles0 = core.cycles(), instructions0 = core.instructions();
    core.run(cycles0 + cycles);
    const CpuState got = chained_.save();
    std::string why = got == stepped ? std::string() : describe_diff(got, stepped);
    if (core.cycles() - cycles0 != cycles || core.instructions() - instructions0 != instructions)
      why += "  cycles " + std::to_string(core.cycles() - cycles0) + ", instructions " +
             std::to_string(core.instructions() - instructions0) + " (stepped: " + std::to_string(cycles) + ", " +
             std::to_string(instructions) + ")\n";
    for (uint32_t w : written_)  // the rest of memory is compared after the pool
      if (std::memcmp(&chained_mem_[w], &our_mem_[w], 8) != 0) why += "  memory differs at 0x" + hex(w) + "\n";
    if (why.empty()) return true;
    std::string code;
    for (uint32_t w : p.stream.code) code += " " + hex(w, cls_.thumb ? 4 : 8);
    return fail(std::string(cls_.name) + ", seed " + std::to_string(opt_.seed) + ": the stream at 0x" + hex(p.addr) +
                " (" + code + " ) run chained differs from its steps\nbefore:\n" + describe(start) +
                "chained run against the steps:\n" + why);
  }

  // A store hit the pool: both memories get the code back and our core
  // drops what it decoded. Unicorn dropped its translation when the guest
  // stored (its self-modifying-code check); were it stale, the retry on
  // disagreement would catch it.
  void restore_code(uint32_t addr, uint32_t size) {
    uint32_t from = std::max(addr, kPoolBase) & ~3u, to = std::min(addr + size + 3, kPoolBase + kPoolSize) & ~3u;
    std::memcpy(&ref_mem_[from], &pool_image_[from - kPoolBase], to - from);
    std::memcpy(&our_mem_[from], &pool_image_[from - kPoolBase], to - from);
    std::memcpy(&chained_mem_[from], &pool_image_[from - kPoolBase], to - from);
    ours_.code_written(from, to - from);
    chained_.code_written(from, to - from);
  }

  struct Reference {
    UnicornEngine::Event event = UnicornEngine::Event::None;
    CpuState expected;
    std::vector<Difference> hits;
    std::vector<std::pair<uint32_t, uint64_t>> unicorn_wrote;  // 8-byte windows as Unicorn left them
    std::string unexplained;  // non-empty: the table does not explain what Unicorn did
  };

  // Runs the instruction on Unicorn as planned and turns the result into the
  // ARM7TDMI's. Unicorn now and then runs past the instruction into blocks
  // it translated before (after branches into the pool, after STM^): the
  // code hook sees it, or a disagreement with our core raises the doubt,
  // and then undo() and a run on a fresh Unicorn give the true result.
  // `loaded`: Unicorn holds `pre` already.
  Reference reference(const CpuState& pre, const Plan& plan, uint32_t planned, bool loaded) {
    Reference r;
    const uint32_t pc = pre.r[15];
    const bool thumb = pre.thumb();
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (plan.run == Plan::Run::Shadow) {
        std::memcpy(ref_->shadow() + (pc - kPoolBase), &plan.shadow_insn, 4);
        CpuState rewritten = pre;
        for (const Plan::Scratch& s : plan.scratch) rewritten.r[s.reg] = s.value;
        ref_->load(rewritten);
        r.event = ref_->step(kShadowBase + (pc - kPoolBase), thumb, 4);
      } else if (plan.run == Plan::Run::Original) {
        if (attempt > 0 || !loaded) ref_->load(pre);
        r.event = ref_->step(pc, thumb, plan.thumb_bl_pair || !thumb ? 4 : 2);
      }
      // The streams never fault: a fault is Unicorn running on as well.
      if (r.event != UnicornEngine::Event::RanOn && r.event != UnicornEngine::Event::Fault) break;
      ref_->undo_writes();
      fresh_reference();
    }
    if (plan.run != Plan::Run::None) {
      r.expected = ref_->save();
      for (const Access& a : ref_->accesses()) {
        uint32_t w = a.addr & ~3u;
        if (!a.write || w >= kMemSize - 8) continue;
        uint64_t v;
        std::memcpy(&v, &ref_mem_[w], 8);
        r.unicorn_wrote.push_back({w, v});
      }
    }
    r.hits = plan.applies;
    if (!apply(plan, planned, thumb, pre, r.event, ref_->accesses(), r.expected, ref_mem_.data(), r.hits)) {
      r.unexplained = "Unicorn did something the difference table does not explain (event " +
                      std::to_string(static_cast<int>(r.event)) + ", exception/error " +
                      std::to_string(ref_->fault_number()) + "), stopped at 0x" + hex(ref_->save().r[15]) + "\n";
      for (const Access& a : ref_->accesses())
        r.unexplained += std::string("  ") + (a.write ? "write" : "read") + " of " + std::to_string(a.size) +
                         " at 0x" + hex(a.addr) + "\n";
    }
    return r;
  }

  // A new Unicorn on the same memory: nothing translated (dropping the
  // translations with a flush is not always enough).
  void fresh_reference() {
    ref_.reset();
    ref_ = std::make_unique<UnicornEngine>(ref_mem_.data());
    ++result_.reference_retries;
  }

  // Puts the memory back as it was before reference().
  void undo(const Reference& r) {
    for (auto [w, v] : r.unicorn_wrote) std::memcpy(&ref_mem_[w], &v, 8);
    ref_->undo_writes();
  }

  // Where our core's state and memory differ from the expected; empty if not.
  std::string disagreement(const CpuState& got, const CpuState& expected) {
    if (!(got == expected)) return describe_diff(got, expected);
    for (const Access& a : ref_->accesses()) {  // every word Unicorn wrote anywhere
      if (!a.write) continue;
      uint32_t lowest = a.addr & ~3u;  // misaligned stores land on the aligned word
      if (lowest >= kMemSize - 8) continue;
      if (std::memcmp(&ref_mem_[lowest], &our_mem_[lowest], 8) != 0) return memory_diff(lowest, lowest + 8);
    }
    if (std::memcmp(&ref_mem_[kDataBase], &our_mem_[kDataBase], kDataEnd - kDataBase) != 0)
      return memory_diff(kDataBase, kDataEnd);
    return {};
  }

  // One instruction on both; false on a mismatch (recorded in result_).
  bool step(CpuState& state, std::vector<std::pair<uint32_t, uint32_t>>& pool_written) {
    const CpuState pre = state;
    const uint32_t pc = pre.r[15];
    const bool thumb = pre.thumb();
    uint32_t insn;
    if (thumb) {
      uint16_t h0, h1;
      std::memcpy(&h0, &ref_mem_[pc], 2);
      std::memcpy(&h1, &ref_mem_[pc + 2], 2);
      insn = h0 | uint32_t{h1} << 16;
    } else {
      std::memcpy(&insn, &ref_mem_[pc], 4);
    }
    Plan plan = lockstep::plan(thumb ? (insn & 0xffff) : insn, thumb, pre, ref_mem_.data());
    uint32_t planned = plan.thumb_bl_pair ? insn : thumb ? (insn & 0xffff) : insn;
    Reference ref = reference(pre, plan, planned, true);
    if (!ref.unexplained.empty()) return fail(report(pre, planned, thumb, ref.unexplained));
    if (opt_.reference_only) {
      count(ref, pool_written);
      ++result_.instructions;
      ref_->load(ref.expected);
      state = ref.expected;
      our_mem_ = ref_mem_;
      return true;
    }

    if (plan.thumb_bl_pair) {  // the first half alone, by the ARM7TDMI's rule
      ours_.step();
      CpuState mid = pre;
      uint32_t offset = insn & 0x7ff;
      mid.r[14] = pc + 4 + (static_cast<uint32_t>(static_cast<int32_t>(offset << 21) >> 21) << 12);
      mid.r[15] = pc + 2;
      mid.banks_from_view();
      CpuState got = ours_.save();
      if (!(got == mid)) return fail(report(pre, insn & 0xffff, thumb, "first half of BL:\n" + describe_diff(got, mid)));
    }
    const std::vector<arm7::Exception>& entered = ours_.step();
    CpuState got = ours_.save();
    const uint32_t dont_care = plan.cpsr_dont_care;
    auto masked = [&](CpuState e) {
      e.cpsr = (e.cpsr & ~dont_care) | (got.cpsr & dont_care);
      return e;
    };
    ++result_.instructions;
    std::string why = disagreement(got, masked(ref.expected));
    if (!why.empty() && plan.run != Plan::Run::None) {  // rule out a stale translation
      undo(ref);
      fresh_reference();
      ref = reference(pre, plan, planned, false);
      if (!ref.unexplained.empty()) return fail(report(pre, planned, thumb, ref.unexplained));
      why = disagreement(got, masked(ref.expected));
    }
    if (!why.empty()) {
      for (arm7::Exception e : entered) why += std::string("  (our core entered ") + arm7::exception_name(e) + ")\n";
      return fail(report(pre, planned, thumb, why));
    }
    count(ref, pool_written);
    state = masked(ref.expected);
    if (plan.run != Plan::Run::Original || !ref.hits.empty() || dont_care || ref.event != UnicornEngine::Event::None)
      ref_->load(state);  // the reference continues from the ARM7TDMI's state
    return true;
  }

  void count(const Reference& ref, std::vector<std::pair<uint32_t, uint32_t>>& pool_written) {
    for (Difference d : ref.hits) ++result_.differences[static_cast<size_t>(d)];
    for (const Access& a : ref_->accesses()) {
      if (!a.write) continue;
      if (in_pool(a.addr) || in_pool(a.addr + a.size - 1)) pool_written.push_back({a.addr, a.size});
      if ((a.addr & ~3u) < kMemSize - 8) written_.push_back(a.addr & ~3u);
    }
  }

  std::string memory_diff(uint32_t from, uint32_t to) {
    std::string out;
    for (uint32_t a = from; a < to; a += 4) {
      uint32_t g, e;
      std::memcpy(&g, &our_mem_[a], 4);
      std::memcpy(&e, &ref_mem_[a], 4);
      if (g != e) out += "  [0x" + hex(a) + "]: 0x" + hex(g) + " (expected 0x" + hex(e) + ")\n";
    }
    return out;
  }

  std::string report(const CpuState& pre, uint32_t insn, bool thumb, const std::string& why) {
    std::string out = std::string(cls_.name) + ", seed " + std::to_string(opt_.seed) + ", after " +
                      std::to_string(result_.instructions) + " instructions: " +
                      (thumb ? (insn >> 16 ? "Thumb pair " + hex(insn & 0xffff, 4) + " " + hex(insn >> 16, 4)
                                           : "Thumb " + hex(insn, 4))
                             : "ARM " + hex(insn)) +
                      " at 0x" + hex(pre.r[15]) + " in " + mode_name(pre.cpsr) + " mode\n";
    Decoded d = thumb ? decode_thumb(static_cast<uint16_t>(insn)) : decode_arm(insn);
    (void)d;
    out += "before:\n" + describe(pre) + "differs:\n" + why;
    return out;
  }

  bool fail(std::string text) {
    result_.failure = std::move(text);
    return false;
  }

  const InstructionClass& cls_;
  RunOptions opt_;
  Rng rng_;
  std::vector<uint8_t> ref_mem_, our_mem_, chained_mem_;
  std::unique_ptr<UnicornEngine> ref_;
  Arm7Engine ours_, chained_;  // stepped, and run() over whole streams
  std::vector<Placed> pool_;
  std::vector<uint32_t> written_;  // words the current stream stored to (8-byte windows)
  std::vector<uint8_t> pool_image_;
  RunResult result_;
};

}  // namespace

RunResult run_lockstep(const InstructionClass& cls, const RunOptions& options) {
  return Session(cls, options).run();
}

std::string describe_differences(const RunResult& r) {
  std::string out;
  for (size_t i = 0; i < r.differences.size(); ++i)
    if (r.differences[i]) out += "  " + std::to_string(r.differences[i]) + " x " + info(static_cast<Difference>(i)).name + "\n";
  return out;
}

}  // namespace lockstep
