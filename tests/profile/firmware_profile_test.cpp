// --profile, --irq-report and --trace on the real firmware, run as a user
// runs them: the fourteen-track scenario at the main screen, counted over
// its last second (profile-reset).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

struct ProfiledSession {
  fetest::Result result;
  std::string table, folded, trace, iis, console;
};

// One run shared by the tests (about 11 s of virtual time).
const ProfiledSession& fourteen_tracks() {
  static ProfiledSession run = [] {
    ProfiledSession r;
    std::string dir = fetest::temp_dir("profile");
    r.result = fetest::run({SIM_PROGRAM, "--headless", "--quiet", "--uart", "none", "--script", SCENARIO,
                            "--profile", "main.txt", "--trace", "main.json", "--irq-report", "--iis-out", "iis.wav",
                            "--uart-log", "console.txt", FIRMWARE_ELF},
                           dir, 120);
    r.table = fetest::slurp(dir + "/main.txt");
    r.folded = fetest::slurp(dir + "/main.txt.folded");
    r.trace = fetest::slurp(dir + "/main.json");
    r.iis = fetest::slurp(dir + "/iis.wav");
    r.console = fetest::slurp(dir + "/console.txt");
    std::filesystem::remove_all(dir);  // the trace alone is 15 MB
    return r;
  }();
  return run;
}

// The report's row of `source`: its whitespace-separated fields.
std::vector<std::string> row(const std::string& report, const std::string& source) {
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<std::string> fields;
    for (std::string w; f >> w;) fields.push_back(w);
    if (!fields.empty() && fields[0] == source) return fields;
  }
  return {};
}

// Watching does not change what is watched: the same scenario without any
// of the options gives the same IIS stream and console, byte for byte.
TEST(FirmwareProfile, ProfilingLeavesTheRunUnchanged) {
  const ProfiledSession& r = fourteen_tracks();
  ASSERT_EQ(r.result.code, 0) << r.result.err;
  std::string dir = fetest::temp_dir("profile-plain");
  fetest::Result plain = fetest::run({SIM_PROGRAM, "--headless", "--quiet", "--uart", "none", "--script", SCENARIO,
                                      "--iis-out", "iis.wav", "--uart-log", "console.txt", FIRMWARE_ELF},
                                     dir, 120);
  ASSERT_EQ(plain.code, 0) << plain.err;
  std::string plain_iis = fetest::slurp(dir + "/iis.wav"), plain_console = fetest::slurp(dir + "/console.txt");
  std::filesystem::remove_all(dir);
  EXPECT_GT(plain_iis.size(), 100000u);
  EXPECT_TRUE(r.iis == plain_iis) << "the IIS streams differ";
  EXPECT_EQ(r.console, plain_console);
}

TEST(FirmwareProfile, IrqReportNamesTheMixerTickAndItsShareOfTheFrame) {
  const ProfiledSession& r = fourteen_tracks();
  ASSERT_EQ(r.result.code, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("over 1.000000 s of virtual time"), std::string::npos) << r.result.err;
  // source handler entries min mean max cpu% latency mean/fr max/fr overruns
  std::vector<std::string> tick = row(r.result.err, "TIMER0");
  ASSERT_EQ(tick.size(), 11u) << r.result.err;
  EXPECT_EQ(tick[1], "isr_timer0Asm");
  // Once the FIFO is full the ticks run at the interface's 15625 frames/s.
  long entries = std::stol(tick[2]);
  EXPECT_GE(entries, 15600);
  EXPECT_LE(entries, 15650);
  double min = std::stod(tick[3]), mean = std::stod(tick[4]), max = std::stod(tick[5]);
  EXPECT_LE(min, mean);
  EXPECT_LE(mean, max);
  double share = std::stod(tick[8]);  // "53.8%": mean / frame
  EXPECT_GT(share, 10.0);
  EXPECT_LT(share, 100.0);
  EXPECT_NEAR(share, 100.0 * mean / 4096, 0.1);
  // Nothing else runs at the main screen: a tick waits at most for the
  // instruction in progress and the previous tick's return.
  long latency = std::stol(tick[7]);
  EXPECT_GT(latency, 0);
  EXPECT_LT(latency, 4096);
  double cpu = std::stod(tick[6]);
  EXPECT_GT(cpu, 10.0);
  EXPECT_LT(cpu, 100.0);
  EXPECT_NE(r.result.err.find("mixer tick (TIMER0, isr_timer0Asm): "), std::string::npos);
  // The report is also in the profile's table.
  EXPECT_EQ(row(r.table, "TIMER0"), tick);
}

TEST(FirmwareProfile, FoldedStacksAccountForEveryCycleWithTicksUnderTheirHandler) {
  const ProfiledSession& r = fourteen_tracks();
  ASSERT_EQ(r.result.code, 0) << r.result.err;
  unsigned long long total = 0;
  ASSERT_EQ(std::sscanf(r.table.c_str(), "cycles by function over %*f s of virtual time (%llu cycles)", &total), 1)
      << r.table;
  EXPECT_NEAR(double(total), 64e6, 64e6 * 0.001);  // one second at 64 MHz
  std::map<std::string, unsigned long long> stacks;
  unsigned long long sum = 0;
  std::istringstream in(r.folded);
  for (std::string line; std::getline(in, line);) {
    size_t sp = line.rfind(' ');
    ASSERT_NE(sp, std::string::npos) << line;
    unsigned long long n = std::stoull(line.substr(sp + 1));
    stacks[line.substr(0, sp)] += n;
    sum += n;
  }
  EXPECT_EQ(sum, total);
  ASSERT_TRUE(stacks.count("[IRQ];isr_timer0Asm"));
  for (const auto& [stack, n] : stacks)
    if (stack.find("isr_timer0Asm") != std::string::npos) EXPECT_EQ(stack.rfind("[IRQ];", 0), 0u) << stack;
  EXPECT_TRUE(stacks.count("main;controller_loop"));
}

TEST(FirmwareProfile, TraceIsChromeJsonWithNestedExceptionsConsoleAndInputs) {
  const ProfiledSession& r = fourteen_tracks();
  ASSERT_EQ(r.result.code, 0) << r.result.err;
  nlohmann::json j = nlohmann::json::parse(r.trace, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << "not JSON";
  ASSERT_TRUE(j.contains("traceEvents"));
  std::vector<std::string> open;  // names of the B events not yet ended
  double last_ts = 0;
  size_t ticks = 0, max_depth = 0;
  std::vector<std::string> console, inputs;
  for (const nlohmann::json& e : j["traceEvents"]) {
    std::string ph = e["ph"], name = e["name"];
    int tid = e["tid"];
    double ts = e["ts"];
    if (ph == "M") continue;
    if (tid == 1) {
      ASSERT_GE(ts, last_ts) << "exception events out of order";
      last_ts = ts;
      if (ph == "B") {
        open.push_back(name);
        max_depth = std::max(max_depth, open.size());
        if (name == "TIMER0") ++ticks;
      } else {
        ASSERT_EQ(ph, "E");
        ASSERT_FALSE(open.empty()) << "an E without its B at " << ts;
        open.pop_back();
      }
    } else if (tid == 2) {
      ASSERT_EQ(ph, "X");
      EXPECT_GE(double(e["dur"]), 0.0);
      console.push_back(name);
    } else if (tid == 4) {
      inputs.push_back(name);
    }
  }
  EXPECT_TRUE(open.empty()) << open.size() << " exception levels left open";
  EXPECT_EQ(max_depth, 1u);  // the firmware's handlers do not nest
  EXPECT_GT(ticks, 15625u);   // the whole run: the ticks began long before the last second
  auto has = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  EXPECT_TRUE(has(console, "Quelp Firmware 0.01"));
  EXPECT_TRUE(has(inputs, "key 4 down"));
  EXPECT_TRUE(has(inputs, "key 15 up"));
}

}  // namespace
