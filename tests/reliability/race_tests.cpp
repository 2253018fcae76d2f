// Interrupts injected at every instruction boundary of the controller's take
// sequences: the loop is walked one instruction at a time with board.step()
// from its key exchange (swpb) through one whole pass, and the event is
// injected after i instructions, for every i.
//  - A key goes down on the keypad model (the real EINT1 and isr_keypad)
//    while a touch on a pad is being taken: the codes acted on are exactly
//    what the one-place mailbox `key` gives (a newer code replaces one not
//    yet taken; the exchange loses none), each once, in order.
//  - A second touch lands while the first is being taken. The touch handler
//    holds the processor for its whole read, so its effect is modelled as
//    the pair it stores, delivered at the first boundary where the touch
//    interrupt could be taken (IRQs on in the CPU, EINT2 unmasked in
//    INTMSK): the pair acted on is always one touch's, never a mix.
//  - The one-shot start and the loop toggle stores: at every boundary the
//    state a tick would read is consistent (a sounding track never has a
//    stale position; a loop's play state is never written by the toggle).
#include <algorithm>
#include <cstdio>
#include <functional>

#include "app_fixture.h"
#include "board/keypad.h"

namespace {

using namespace apptest;


class Races : public AppTest {
 protected:
  // A fresh board with the loop at its key exchange, idle, on the main screen.
  void fresh() {
    boot_app();
    if (HasFatalFailure()) return;
    call("sys_init", {}, seconds(5));
    call("keypad_init", {}, seconds(5));
    call("uda1341ts_init", {}, seconds(5));
    call("keypad_open", {sym("isr_keypad")});
    call("screen_set", {sym("zorvel_screen")}, seconds(10));
    auto [from, to] = function_range("controller_loop");
    loop_from = from, loop_to = to;
    swpb = first_in_loop([](uint32_t i) { return (i & 0x0ff00ff0) == 0x01400090; });
    ASSERT_NE(swpb, 0u) << "no swpb in controller_loop";
    board->cpu().set_reg(13, sim::kSvcStack);
    board->cpu().set_pc(loop_from);
    board->add_breakpoint(swpb);
    ASSERT_EQ(advance(ms(5)), sim::StopReason::Breakpoint);
    board->remove_breakpoint(swpb);
  }
  uint32_t first_in_loop(const std::function<bool(uint32_t)>& match, uint32_t after = 0) {
    for (uint32_t a = std::max(loop_from, after); a < loop_to; a += 4)
      if (match(board->read32(a))) return a;
    return 0;
  }
  void step() {
    ASSERT_NE(board->step(), sim::StopReason::Fault) << board->fault()->message;
  }
  // Runs until the loop is idle at two checks 1 ms apart.
  void settle() {
    bool was = false;
    for (Picos end = board->now() + seconds(3); board->now() < end;) {
      advance(ms(1));
      ASSERT_FALSE(board->fault()) << board->fault()->message;
      uint32_t pc = board->cpu().pc();
      bool idle = pc >= loop_from && pc < loop_to && read8("key") == 0xff && read16("x") == 321;
      if (was && idle) return;
      was = idle;
    }
    FAIL() << "the loop did not settle";
  }
  void post_touch(int x, int y) {
    board->write16(sym("y"), uint16_t(y));
    board->write16(sym("x"), uint16_t(x));
  }
  uint32_t track(int k) { return sym("tracks") + TRACK_SIZE * k; }
  uint8_t on(int k) { return board->read8(track(k) + TRACK_ON); }
  bool touch_irq_possible() {
    return !(board->cpu().cpsr() & 0x80) && !(board->read32(INTMSK_ADDR) & BIT_TS);
  }
  // Instructions from the key exchange back to it, with a touch on pad 5
  // pending (the pass that takes it and posts its code).
  int pass_length() {
    fresh();
    post_touch(130, 60);
    uint32_t key_at = sym("key");
    int n = 0;
    post_step = -1;
    do {
      // The pad code's store: a byte store to `key` (r5 holds its address).
      uint32_t w = board->read32(board->cpu().pc());
      if ((w & 0x0e500000) == 0x04400000 && board->cpu().reg((w >> 16) & 15) == key_at) post_step = n;
      step();
      ++n;
    } while (board->cpu().pc() != swpb && n < 10000);
    return n;
  }

  uint32_t loop_from = 0, loop_to = 0, swpb = 0;
  int post_step = -1;  // instruction index of the pad code's store in the pass
};

TEST_F(Races, KeyDownAtEveryBoundaryOfATouchPassFollowsTheMailbox) {
  const int n = pass_length();
  if (HasFatalFailure()) return;
  ASSERT_GT(n, 20);
  ASSERT_GE(post_step, 0) << "the pass stores the pad code";
  int taken_at_boundary = 0;
  for (int i = 0; i <= n; ++i) {
    SCOPED_TRACE("key down after " + std::to_string(i) + " of " + std::to_string(n) + " instructions");
    fresh();
    if (HasFatalFailure()) return;
    std::vector<uint32_t> handled;
    board->add_watch(sym("controller_handle"), [&](uint32_t) { handled.push_back(board->cpu().reg(0) & 0xff); });
    post_touch(130, 60);  // pad 5
    for (int s = 0; s < i; ++s) step();
    if (HasFatalFailure()) return;
    board->peripherals().keypad.press(9, board->now());
    board->peripherals().keypad.release(9, board->now() + ms(80));
    step();  // the interrupt is taken here if the CPU has IRQs on
    taken_at_boundary += (board->cpu().cpsr() & 0x1f) == 0x12;
    settle();
    if (HasFatalFailure()) return;
    // One-place mailbox: before the exchange the key is taken and then the
    // pad posted; between the exchange and the pad's store the pad code
    // replaces the key; after the store the key replaces the pad code.
    std::vector<uint32_t> want = i == 0 ? std::vector<uint32_t>{9, 5}
                                 : i <= post_step ? std::vector<uint32_t>{5}
                                                  : std::vector<uint32_t>{9};
    EXPECT_EQ(handled, want) << "codes acted on, in order";
    EXPECT_EQ(on(5), std::count(want.begin(), want.end(), 5u));
    EXPECT_EQ(on(9), std::count(want.begin(), want.end(), 9u));
  }
  std::printf("pass of %d instructions (pad code stored at instruction %d); key interrupt taken at the boundary "
              "it was raised at in %d of %d cases\n", n, post_step, taken_at_boundary, n + 1);
  EXPECT_EQ(taken_at_boundary, n + 1) << "the key's interrupt is taken at the boundary it was raised at (the loop never masks it)";
}

TEST_F(Races, TouchAtEveryBoundaryOfATouchTakeIsNeverMixed) {
  const int n = pass_length();
  if (HasFatalFailure()) return;
  // The first read (pad 4) and the one that lands (pad 15); mixed pairs
  // would hit pad 12 (x of 4, y of 15) or pad 7 (x of 15, y of 4).
  for (int i = 0; i <= n; ++i) {
    SCOPED_TRACE("second touch after " + std::to_string(i) + " instructions");
    fresh();
    if (HasFatalFailure()) return;
    post_touch(70, 50);
    uint32_t x_load = first_in_loop([](uint32_t w) { return (w & 0x0e1000f0) == 0x001000b0; }, swpb);
    bool old_read = false;
    int s = 0;
    for (; s < i || !touch_irq_possible(); ++s) {
      if (board->cpu().pc() == x_load) old_read = true;
      step();
      if (HasFatalFailure()) return;
      ASSERT_LT(s, 10000) << "the touch interrupt stays masked";
    }
    post_touch(240, 170);  // what isr_touchpad stores, at the first boundary it can run
    settle();
    if (HasFatalFailure()) return;
    EXPECT_EQ(on(12), 0) << "mixed pair (x of the first, y of the second)";
    EXPECT_EQ(on(7), 0) << "mixed pair (x of the second, y of the first)";
    EXPECT_EQ(on(15), 1) << "the second touch acted on";
    EXPECT_EQ(on(4), old_read ? 1 : 0) << (old_read ? "first touch taken before the second landed"
                                                    : "first touch replaced before it was taken");
  }
}

TEST_F(Races, OneShotStartAndLoopToggleAreConsistentAtEveryBoundary) {
  fresh();
  if (HasFatalFailure()) return;
  // Track 0 silent with a stale position; track 5 (a loop) sounding.
  uint32_t saddr0 = board->read32(track(0)), stale = saddr0 + 4 * 700;
  board->write32(track(0) + TRACK_CADDR, stale);
  board->write8(track(5) + TRACK_ON, 1);
  board->write8(track(5) + TRACK_PLAYING, 1);
  uint32_t caddr5 = board->read32(track(5)) + 4 * 33;
  board->write32(track(5) + TRACK_CADDR, caddr5);
  struct Walk {
    int code, k;
    uint8_t on_after;
  };
  for (Walk w : {Walk{0, 0, 1}, Walk{5, 5, 0}}) {
    SCOPED_TRACE("code " + std::to_string(w.code));
    write8("key", uint8_t(w.code));
    int s = 0, boundaries = 0;
    // Walk until the flag has its new value, a few instructions past it.
    for (int after = -1; after < 8; ++s) {
      uint8_t o = on(0), p = board->read8(track(0) + TRACK_PLAYING);
      uint32_t c = board->read32(track(0) + TRACK_CADDR);
      EXPECT_FALSE(o && p && c != saddr0) << "a tick at instruction " << s << " would mix track 0 from 0x"
                                          << std::hex << c;
      EXPECT_EQ(board->read8(track(5) + TRACK_PLAYING), 1) << "the toggle never writes playing";
      EXPECT_EQ(board->read32(track(5) + TRACK_CADDR), caddr5) << "the toggle never writes the position";
      ++boundaries;
      if (after >= 0 || on(w.k) == w.on_after) ++after;
      step();
      if (HasFatalFailure()) return;
      ASSERT_LT(s, 200000) << "the flag never changed";
    }
    EXPECT_EQ(on(w.k), w.on_after);
    EXPECT_GT(boundaries, 3);
    settle();
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(board->read32(track(0) + TRACK_CADDR) , saddr0) << "no tick ran: the start position stays";
}

}  // namespace
