// Fast-forward of polling loops on the whole board: which register accesses
// keep a loop from being skipped, and a whole scripted session with
// fast-forward on and off that must come out bit-identical in every model's
// record. (The unit on its own: tests/fastforward.)
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>

#include "board/keypad.h"
#include "board/leds.h"
#include "board/segs.h"
#include "board/touch_panel.h"
#include "board/uda1341ts.h"
#include "chip/iis.h"
#include "chip/lcd_controller.h"
#include "chip/uart.h"
#include "machine/media_preload.h"
#include "session_record.h"
#include "sim_test.h"

namespace {

using namespace simtest;

// ----------------------------------------------------------------------------
// The run-time conditions, on a polling loop written into SDRAM.

class PollLoopRun : public BoardTest {
 protected:
  static constexpr uint32_t kCode = 0x0c400000, kFlag = 0x0c400100;
  // ldr r1, [r0, #off]; tst r1, #bit; beq self; then b . once it leaves.
  void start(uint32_t base, uint32_t offset, uint32_t bit, bool ff = true) {
    boot(firmware_elf(), sim::BoardConfig{.fast_forward = ff});
    board->write32(0x01d30000, 0);  // watchdog off
    board->set_mclk(64000000);
    uint32_t rot_imm = 0;  // bit as an ARM immediate (bits 0..7 only here)
    rot_imm = bit;
    board->write32(kCode, 0xe5901000 | offset);
    board->write32(kCode + 4, 0xe3110000 | rot_imm);
    board->write32(kCode + 8, 0x0afffffc);
    board->write32(kCode + 12, 0xeafffffe);
    board->cpu().set_reg(0, base);
    board->cpu().set_pc(kCode);
  }
  // A wait loop entered again and again: an event sets the flag every
  // 53 us, the code after the loop clears it, counts in r4 and comes back.
  // Returns after the first 1 ms of it.
  void start_reentered_wait(bool ff) {
    static constexpr uint32_t code[] = {
        0xe5961000, 0xe3110001, 0x0afffffc,               // head: ldr r1, [r6]; tst r1, #1; beq head
        0xe3a0b000, 0xe586b000, 0xe2844001, 0xeafffff8};  // mov r11, #0; str r11, [r6]; add r4, r4, #1; b head
    start(kFlag, 0, 1, ff);
    for (size_t i = 0; i < std::size(code); ++i) board->write32(kCode + 4 * i, code[i]);
    board->write32(kFlag, 0);
    board->cpu().set_reg(4, 0);
    board->cpu().set_reg(6, kFlag);
    sim::Scheduler& s = board->scheduler();
    flag_tick_ = s.add_slot("test: flag", [this, &s] {
      board->write32(kFlag, 1);
      s.arm(flag_tick_, s.fire_time() + us(53) + 7);
    });
    s.arm(flag_tick_, us(53) + 7);
    board->run_for(ms(1));
  }
  sim::Scheduler::Slot flag_tick_ = 0;
};

TEST_F(PollLoopRun, SkipsLoopsOnMemoryAndStableRegistersOnly) {
  struct Case {
    const char* what;
    uint32_t base, offset, bit;
    bool skipped;
  };
  const Case cases[] = {
      {"RAM word", kFlag, 0, 1, true},
      {"INTPND (stable)", 0x01e00000, 4, 1, true},
      {"UART0 UTRSTAT bit 0, nothing received (stable)", 0x01d00000, 0x10, 1, true},
      {"PCONG (stable)", 0x01d20000, 0x40, 1, true},
      {"IISCON (its channel bit follows the time)", 0x01d18000, 0, 0x40, false},
      {"WTCNT (a count from the time)", 0x01d30000, 8, 0x80, false},
      {"BWSCON (the memory controller's, stable)", 0x01c80000, 0, 1, true},
      {"SYSCFG (the system configuration's, stable; CM stays 0)", 0x01c00000, 0, 2, true},
      {"ZDCON0 (a register without a model)", 0x01e80000, 0, 1, false},
  };
  for (const Case& c : cases) {
    start(c.base, c.offset, c.bit);
    board->run_for(ms(2));
    EXPECT_LT(board->cpu().pc() - kCode, 12u) << c.what << ": still polling";
    EXPECT_EQ(board->fast_forwarded_instructions() > 0, c.skipped) << c.what;
    if (c.skipped) EXPECT_GT(board->fast_forwarded_instructions(), board->instructions() * 9 / 10) << c.what;
  }
}

TEST_F(PollLoopRun, SkippedRunEqualsExecutedRunAndLeavesWhenTheValueChanges) {
  // The flag is set by a scheduled event at an odd time; both runs must leave
  // the loop at the same instruction count and time.
  auto run = [&](bool ff) {
    start(kFlag, 0, 1, ff);
    auto& s = board->scheduler();
    auto slot = s.add_slot("test: set flag", [&] { board->write32(kFlag, 1); });
    s.arm(slot, us(1234) + 7);
    board->run_for(ms(3));
    return std::make_tuple(board->cpu().pc(), board->instructions(), board->cycles(), board->now(),
                           board->fast_forwarded_instructions());
  };
  auto on = run(true), off = run(false);
  EXPECT_EQ(std::get<0>(on), kCode + 12) << "left the loop";
  EXPECT_EQ(std::get<0>(on), std::get<0>(off));
  EXPECT_EQ(std::get<1>(on), std::get<1>(off)) << "instructions";
  EXPECT_EQ(std::get<2>(on), std::get<2>(off)) << "cycles";
  EXPECT_EQ(std::get<3>(on), std::get<3>(off)) << "time";
  EXPECT_GT(std::get<4>(on), 0u);
  EXPECT_EQ(std::get<4>(off), 0u);
}

TEST_F(PollLoopRun, CountdownsEndExactlyAsExecuted) {
  // subs r0, r0, #1; bne self; b .   and the volatile counter form at [r13, #4].
  const std::vector<uint32_t> reg_loop = {0xe2500001, 0x1afffffd, 0xeafffffe};
  const std::vector<uint32_t> mem_loop = {0xe59d3004, 0xe2433001, 0xe58d3004, 0xe59d3004,
                                          0xe3530000, 0x1afffff9, 0xeafffffe};
  // The register countdown run three times from an outer loop (r4 passes
  // of r5 counts): each entry must start a new count, not continue the last.
  const std::vector<uint32_t> twice = {0xe1a00005, 0xe2500001, 0x1afffffd, 0xe2544001, 0x1afffffa, 0xeafffffe};
  struct Case {
    const char* what;
    const std::vector<uint32_t>* code;
    uint32_t count;
    Picos run;
  };
  const Case cases[] = {
      {"register, ends in the run", &reg_loop, 10000, ms(3)},
      {"register, still counting at the end", &reg_loop, 3000000, ms(3)},
      {"register, across the sign bit", &reg_loop, 0x80000005u, ms(2)},
      {"memory, ends in the run", &mem_loop, 2000, ms(3)},
      {"memory, still counting at the end", &mem_loop, 1000000, ms(3)},
      {"register, entered three times in one run", &twice, 3000, ms(3)},
  };
  for (const Case& c : cases) {
    auto run = [&](bool ff) {
      start(kFlag, 0, 1, ff);
      for (size_t i = 0; i < c.code->size(); ++i) board->write32(kCode + 4 * i, (*c.code)[i]);
      board->cpu().set_reg(0, c.count);
      board->cpu().set_reg(4, 3);
      board->cpu().set_reg(5, c.count);
      board->cpu().set_reg(13, kFlag);
      board->write32(kFlag + 4, c.count);
      // A periodic event in between, at an odd period.
      auto& s = board->scheduler();
      sim::Scheduler::Slot slot = s.add_slot("test: tick", [&] { s.arm(slot, s.fire_time() + us(97) + 3); });
      s.arm(slot, us(97) + 3);
      board->run_for(c.run / 2);
      board->run_for(c.run / 2);
      std::vector<uint64_t> r = {board->instructions(), board->cycles(), board->now(), board->read32(kFlag + 4)};
      for (int i = 0; i < 16; ++i) r.push_back(board->cpu().reg(i));
      r.push_back(board->cpu().cpsr());
      return std::make_pair(r, board->fast_forwarded_instructions());
    };
    auto on = run(true), off = run(false);
    EXPECT_EQ(on.first, off.first) << c.what;
    EXPECT_GT(on.second, 0u) << c.what;
  }
}

// The controller loop's idle pass in miniature (two blocks: take the key
// with swpb, mask the pen interrupt in INTMSK, read x, unmask, back), and a
// two-block loop that counts in memory (its registers come back the same).
TEST_F(PollLoopRun, IdlePassesSkippedOnlyWhenThePassChangesNothing) {
  const std::vector<uint32_t> code = {
      0xe1450097, 0xe1a00c00, 0xe1a00c40, 0xe3500000, 0xab000008,  // A: swpb; lsl; asr; cmp; blge X
      0xe596300c, 0xe3833502, 0xe586300c, 0xe1d510b4, 0xe3510d05,  // B: INTMSK |= bit 23; ldrh x
      0x8596300c, 0x83c33502, 0x8586300c, 0x8afffff1,              //    x > 320: INTMSK &= ~bit 23; bhi A
      0xeafffffe,                                                  // X: b .
      0xe5950000, 0xe3500000, 0x1bfffffb,                          // C: ldr; cmp; blne X
      0xe5951008, 0xe2811001, 0xe5851008, 0xe3a01000, 0xeafffff7}; // D: [r5, #8] += 1; r1 = 0; b C
  struct Case {
    const char* what;
    uint32_t entry;
    bool key_later;  // an event puts a key in the mailbox at 1.5 ms
    bool skipped;
  };
  const Case cases[] = {
      {"idle pass", kCode, false, true},
      {"idle pass, then a key", kCode, true, true},
      {"a pass that counts", kCode + 0x3c, false, false},
  };
  for (const Case& c : cases) {
    auto run = [&](bool ff) {
      start(kFlag, 0, 1, ff);
      for (size_t i = 0; i < code.size(); ++i) board->write32(kCode + 4 * i, code[i]);
      board->write32(kFlag, c.entry == kCode ? 0xff : 0);  // key: none (-1) / counter loop's guard
      board->write16(kFlag + 4, 321);                      // x: no touch
      board->write32(kFlag + 8, 0);
      board->cpu().set_reg(5, kFlag);
      board->cpu().set_reg(6, 0x01e00000);
      board->cpu().set_reg(7, 0xff);
      board->cpu().set_pc(c.entry);
      board->cpu().set_cpsr(sim::kModeSvc);  // interrupts enabled
      auto& s = board->scheduler();
      sim::Scheduler::Slot tick = s.add_slot("test: tick", [&] { s.arm(tick, s.fire_time() + us(61) + 1); });
      s.arm(tick, us(61) + 1);
      sim::Scheduler::Slot key = s.add_slot("test: key", [&] { board->write8(kFlag, 5); });
      if (c.key_later) s.arm(key, us(1500) + 11);
      board->run_for(ms(3));
      std::vector<uint64_t> r = {board->instructions(), board->cycles(), board->now(), board->read32(kFlag),
                                 board->read32(kFlag + 8), board->intc().mask()};
      for (int i = 0; i < 16; ++i) r.push_back(board->cpu().reg(i));
      r.push_back(board->cpu().cpsr());
      return std::make_pair(r, board->fast_forwarded_instructions());
    };
    auto on = run(true), off = run(false);
    EXPECT_EQ(on.first, off.first) << c.what;
    EXPECT_EQ(on.second > 0, c.skipped) << c.what;
    if (c.skipped) EXPECT_GT(on.second, on.first[0] / 2) << c.what;
    if (c.key_later) EXPECT_EQ(on.first[6 + 15], kCode + 0x38) << c.what << ": left for X with the key";
  }
}

// A wait loop entered again and again (an event sets the flag, the code
// after the loop clears it and comes back): skipped at each entry with no
// pass run once a fixed point is known, but not while a watchpoint may be
// hit by a pass: a read watchpoint on the flag, set once the loop has been
// skipped, stops the run at every read as without fast-forward.
TEST_F(PollLoopRun, LoopEnteredAgainStopsAtEveryWatchpointHit) {
  auto run = [&](bool ff) {
    start_reentered_wait(ff);
    std::vector<uint64_t> r = {board->instructions(), board->fast_forwarded_instructions()};
    board->add_watchpoint(kFlag, 4, sim::WatchKind::Read);
    for (Picos end = board->now() + us(300); board->now() < end;) {
      sim::StopReason why = board->run_until(end);
      r.insert(r.end(), {static_cast<uint64_t>(why), board->instructions(), board->cycles(), board->cpu().pc()});
    }
    r.push_back(board->cpu().reg(4));
    return r;
  };
  std::vector<uint64_t> on = run(true), off = run(false);
  EXPECT_GT(on[1], on[0] / 2) << "skipped before the watchpoint";
  EXPECT_GT(on.size(), 1000u) << "stopped at every read";
  on[1] = off[1];
  EXPECT_EQ(on, off);
}

// The same loop, skipped at its entries; then someone hooks or breaks on
// an instruction in it: from then on every iteration is executed (the
// hook sees each one, the run stops at each one), as without fast-forward.
TEST_F(PollLoopRun, LoopEnteredAgainHonoursAHookOrBreakpointSetLater) {
  for (bool breakpoint : {false, true}) {
    SCOPED_TRACE(breakpoint ? "a breakpoint" : "a hook");
    auto run = [&](bool ff) {
      start_reentered_wait(ff);
      std::vector<uint64_t> r = {board->instructions(), board->fast_forwarded_instructions()};
      uint64_t seen = 0;
      if (breakpoint)
        board->add_breakpoint(kCode + 4);
      else
        board->add_watch(kCode + 4, [&](uint32_t) { ++seen; });
      // As a debugger continues: each stop at the breakpoint, one step on.
      for (Picos end = board->now() + us(300); board->now() < end;) {
        sim::StopReason why = board->run_until(end);
        r.insert(r.end(), {static_cast<uint64_t>(why), board->instructions(), board->cycles(), board->cpu().pc()});
        if (why == sim::StopReason::Breakpoint) board->step();
      }
      r.insert(r.end(), {board->cpu().reg(4), seen});
      return r;
    };
    std::vector<uint64_t> on = run(true), off = run(false);
    EXPECT_GT(on[1], on[0] / 2) << "skipped before";
    on[1] = off[1];
    EXPECT_EQ(on, off);
  }
}

TEST_F(PollLoopRun, WatchInsideTheLoopStillSeesEveryIteration) {
  start(kFlag, 0, 1);
  uint64_t seen = 0;
  board->add_watch(kCode + 4, [&](uint32_t) { ++seen; });
  board->run_for(ms(1));
  EXPECT_EQ(board->fast_forwarded_instructions(), 0u);
  // The run ends at any instruction of the loop: the watch on the second
  // one has seen every iteration that got that far.
  EXPECT_EQ(seen, (board->instructions() + 1) / 3);
  // Also a hook put on the engine directly, over the whole loop.
  start(kFlag, 0, 1);
  uint64_t hooked = 0;
  board->cpu().add_code_hook(kCode, kCode + 8, [&](uint32_t) { ++hooked; });
  board->run_for(ms(1));
  EXPECT_EQ(board->fast_forwarded_instructions(), 0u);
  EXPECT_EQ(hooked, board->instructions());
}

// ----------------------------------------------------------------------------
// A whole session, fast-forward on and off.

TEST(FastForwardSession, BitIdenticalWithFastForwardOnAndOff) {
  Record on = run_session(sim::BoardConfig{.fast_forward = true}),
         off = run_session(sim::BoardConfig{.fast_forward = false});
  ASSERT_GT(on.skipped, 0u) << "fast-forward skipped nothing: the comparison would prove nothing";
  EXPECT_EQ(off.skipped, 0u);
  EXPECT_EQ(on.main_screen_at, off.main_screen_at);
  EXPECT_EQ(on.instructions, off.instructions);
  EXPECT_EQ(on.cycles, off.cycles);
  EXPECT_EQ(on.time, off.time);
  ASSERT_EQ(on.stream.size(), off.stream.size());
  size_t mixed = 0;
  for (size_t i = 0; i < on.stream.size(); ++i) {
    const auto &a = on.stream[i], &z = off.stream[i];
    ASSERT_TRUE(a.frame == z.frame && a.time == z.time && a.dry == z.dry) << "stream frame " << i;
    mixed += !a.dry && (a.frame.left || a.frame.right);
  }
  EXPECT_GT(mixed, 1000u) << "the loops sound";
  EXPECT_EQ(on.console, off.console);
  EXPECT_NE(on.console.find("Quelp Firmware"), std::string::npos);
  EXPECT_EQ(on.models, off.models);
  EXPECT_EQ(on.memory_and_cpu, off.memory_and_cpu);
  RecordProperty("skipped_instructions", std::to_string(on.skipped));
  RecordProperty("instructions", std::to_string(on.instructions));
}

}  // namespace
