// The trace file on its own: names that need escaping, console lines cut
// into events, levels left open closed at the end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "profile/trace_writer.h"

namespace {

nlohmann::json written(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return nlohmann::json::parse(ss.str(), nullptr, false);
}

TEST(TraceWriter, EscapesNamesSplitsConsoleLinesAndClosesOpenLevels) {
  std::string path = (std::filesystem::temp_directory_path() / ("trace-writer-" + std::to_string(::getpid()) + ".json")).string();
  sim::TraceWriter t;
  std::string error;
  ASSERT_TRUE(t.open(path, error)) << error;
  const std::string tricky = "quote \" backslash \\ tab \t bell \x07 high \xe9";
  t.input(tricky, sim::us(1));
  for (char c : std::string("first\nsecond\n")) t.console_out(uint8_t(c), sim::us(10));
  t.begin("TIMER0", sim::us(20), 1);
  t.begin("FIQ EINT0", sim::us(21), 2);  // nested, never ended: close() ends both
  for (char c : std::string("no newline")) t.console_out(uint8_t(c), sim::us(30));
  ASSERT_TRUE(t.close(sim::us(25), error)) << error;
  nlohmann::json j = written(path);
  std::filesystem::remove(path);
  ASSERT_FALSE(j.is_discarded());
  std::vector<nlohmann::json> ev;
  for (const auto& e : j["traceEvents"])
    if (e["ph"] != "M") ev.push_back(e);
  ASSERT_EQ(ev.size(), 8u);
  EXPECT_EQ(ev[0]["name"], "quote \" backslash \\ tab \t bell \x07 high \xc3\xa9");  // bytes as Latin-1
  EXPECT_EQ(ev[0]["ph"], "i");
  EXPECT_EQ(ev[1]["name"], "first");
  EXPECT_EQ(ev[2]["name"], "second");
  EXPECT_EQ(ev[1]["ph"], "X");
  EXPECT_EQ(ev[3]["ph"], "B");
  EXPECT_EQ(ev[4]["ph"], "B");
  EXPECT_EQ(ev[4]["args"]["depth"], 2);
  // Closed at the latest time seen (the console's 30 us), not before it:
  // inner first.
  EXPECT_EQ(ev[5]["ph"], "E");
  EXPECT_EQ(ev[6]["ph"], "E");
  EXPECT_DOUBLE_EQ(double(ev[5]["ts"]), 30.0);
  EXPECT_DOUBLE_EQ(double(ev[6]["ts"]), 30.0);
  EXPECT_DOUBLE_EQ(double(ev[3]["ts"]), 20.0);
  EXPECT_EQ(ev[7]["name"], "no newline");  // the unfinished line, kept
  EXPECT_EQ(ev[7]["ph"], "X");
}

}  // namespace
