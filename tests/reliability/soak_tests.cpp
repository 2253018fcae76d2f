// Soak: seeded random keys and touches (inside pads, on their edges, off
// every pad, menu keys) on the whole firmware, each handled event checked
// against the reference model. CI runs a short soak; a long one:
//   RELIABILITY_SOAK_SECONDS=3600 reliability_tests --gtest_filter='Soak.*'
// (RELIABILITY_SOAK_SEED picks another sequence).
#include <chrono>
#include <cstdio>
#include <random>

#include "soak_fixture.h"

namespace {

using namespace soak;

class Soak : public SoakBase {};

struct Tally {
  uint64_t keys = 0, touches = 0, pad_touches = 0, edge_touches = 0, off_touches = 0, idles = 0;
  int worst_dx = 0, worst_dy = 0;
};

TEST_F(Soak, RandomKeysAndTouchesMatchTheModel) {
  const uint64_t seed = env_u64("RELIABILITY_SOAK_SEED", 1);
  const Picos length = seconds(env_u64("RELIABILITY_SOAK_SECONDS", 120));
  auto wall0 = std::chrono::steady_clock::now();
  start();
  if (HasFatalFailure()) return;
  const Picos t0 = board->now();
  const uint64_t insn0 = board->instructions();
  std::mt19937_64 rng(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Tally n;
  uint64_t events = 0;
  Picos next_progress = t0 + seconds(60);
  while (board->now() - t0 < length && !HasFailure()) {
    int kind = uni(0, 99);
    std::string what;
    if (kind < 40) {
      int k = uni(0, 9) < 6 ? uni(0, 3) : uni(0, 15);
      what = "key " + std::to_string(k);
      key(k);
      if (HasFatalFailure()) break;
      model.code(k);
      ++n.keys;
    } else if (kind < 85) {
      int x, y;
      if (kind < 65) {  // inside a pad, 2 pixels from its edges at least
        const Pad& p = kPads[uni(0, 15)];
        x = uni(p.xleft + 3, p.xright - 3);
        y = uni(p.yup + 3, std::min(p.ydown, kH) - 3);
        ++n.pad_touches;
      } else if (kind < 77) {  // on one edge of a pad
        const Pad& p = kPads[uni(0, 15)];
        int side = uni(0, 3);
        x = side == 0 ? p.xleft : side == 1 ? p.xright : uni(p.xleft, p.xright);
        y = side == 2 ? p.yup : side == 3 ? p.ydown : uni(p.yup, p.ydown);
        x = std::min(x, kW - 1);
        y = std::min(y, kH - 1);
        ++n.edge_touches;
      } else {  // off every pad, 3 pixels away from them
        do {
          x = uni(0, kW - 1);
          y = uni(0, kH - 1);
        } while (Model::pad_at(x, y) >= 0 || Model::pad_at(x + 3, y) >= 0 || Model::pad_at(x - 3, y) >= 0 ||
                 Model::pad_at(x, y + 3) >= 0 || Model::pad_at(x, y - 3) >= 0);
        ++n.off_touches;
      }
      what = "touch at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      auto [fx, fy] = touch(x, y);
      if (HasFatalFailure() || fx < 0) break;
      what += " read as (" + std::to_string(fx) + ", " + std::to_string(fy) + ")";
      n.worst_dx = std::max(n.worst_dx, std::abs(fx - x));
      n.worst_dy = std::max(n.worst_dy, std::abs(fy - y));
      EXPECT_LE(std::abs(fx - x), 2) << what;
      EXPECT_LE(std::abs(fy - y), 2) << what;
      int pad = Model::pad_at(fx, fy);
      if (pad >= 0) model.code(pad);
      ++n.touches;
    } else {
      Picos d = ms(uni(10, 2000));
      what = "idle " + std::to_string(d / ms(1)) + " ms";
      run(d);
      if (HasFatalFailure()) break;
      ++n.idles;
    }
    ++events;
    check("event " + std::to_string(events) + ": " + what);
    if (board->now() >= next_progress) {
      next_progress += seconds(60);
      std::fprintf(stderr, "soak: %llu s virtual, %llu events\n",
                   (unsigned long long)((board->now() - t0) / seconds(1)), (unsigned long long)events);
    }
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  double virt = double(board->now() - t0) / double(seconds(1));
  uint64_t stray = stray_dry_frames();
  std::printf(
      "soak seed %llu: %.1f s virtual after start-up in %.1f s wall (%.2fx), %llu instructions\n"
      "  %llu events: %llu keys, %llu touches (%llu on pads, %llu on edges, %llu off pads), %llu idle spans\n"
      "  worst read error %d px x, %d px y; frames %llu, dry %zu (in touch windows %llu, elsewhere %llu), "
      "dry during start-up %llu\n",
      (unsigned long long)seed, virt, wall, virt / wall, (unsigned long long)(board->instructions() - insn0),
      (unsigned long long)events, (unsigned long long)n.keys, (unsigned long long)n.touches,
      (unsigned long long)n.pad_touches, (unsigned long long)n.edge_touches, (unsigned long long)n.off_touches,
      (unsigned long long)n.idles, n.worst_dx, n.worst_dy, (unsigned long long)frames, dry_times.size(),
      (unsigned long long)(dry_times.size() - stray), (unsigned long long)stray, (unsigned long long)startup_dry);
  EXPECT_EQ(stray, 0u) << "dry frames with no touch read holding the processor";
  EXPECT_FALSE(fatal->report().reached) << fatal->report().message;
  EXPECT_EQ(board->peripherals().iis.stats().tx_overruns, 0u);
  EXPECT_GT(n.keys, 0u);
  EXPECT_GT(n.touches, 0u);
}

}  // namespace

namespace {

using namespace soak;

class SoakCase : public SoakBase {};

// The first sequence the soak failed on: the touch read reprograms timer 3's
// clock (TCFG0/TCFG1) at the instant a timer-0 underflow had fallen due but
// not yet run; the model lost that underflow and timer 0 stayed at 0, so
// the tick never ran again and every later frame was dry.
TEST_F(SoakCase, TickGoesOnAfterATouchReadReprogramsTheTimerClock) {
  start();
  if (HasFatalFailure()) return;
  key(1);
  key(3);
  touch(125, 229);
  if (HasFatalFailure()) return;
  uint64_t requests = board->intc().requests(13);
  run(ms(100));
  if (HasFatalFailure()) return;
  EXPECT_GE(board->intc().requests(13) - requests, 1500u) << "timer 0 requests at 16 kHz";
  EXPECT_EQ(stray_dry_frames(), 0u);
  model.code(1);
  model.code(3);
  model.code(1);
  check("touch on pad 1 of the menu");
}

}  // namespace
