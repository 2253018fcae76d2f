// Pairing, sharding and sizes of a batch, and the reports it writes.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "batch/pairs.h"
#include "batch/report.h"
#include "batch/runner.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

void touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(BatchPairs, FoldersExpandSortedWithUniqueNamesAndOwnMedia) {
  std::string d = fetest::temp_dir("pairs");
  fs::create_directories(d + "/fw");
  fs::create_directories(d + "/other");
  fs::create_directories(d + "/fw/b.media");
  for (const char* f : {"/fw/b.elf", "/fw/a.elf", "/fw/notes.txt", "/other/a.elf"}) touch(d + f);
  std::vector<batch::Firmware> fw;
  std::string error;
  ASSERT_TRUE(batch::collect_firmwares({d + "/fw", d + "/other/a.elf"}, fw, error)) << error;
  ASSERT_EQ(fw.size(), 3u);
  EXPECT_EQ(fw[0].name, "a");
  EXPECT_EQ(fw[1].name, "b");
  EXPECT_EQ(fw[2].name, "a-2");  // the same stem from another folder
  EXPECT_EQ(fw[0].media, "");
  EXPECT_EQ(fw[1].media, d + "/fw/b.media");
}

TEST(BatchPairs, BadArgumentsNameThePath) {
  std::string d = fetest::temp_dir("pairs-bad");
  std::vector<batch::Scenario> sc;
  std::string error;
  EXPECT_FALSE(batch::collect_scenarios({d + "/missing.scn"}, sc, error));
  EXPECT_NE(error.find(d + "/missing.scn"), std::string::npos) << error;
  EXPECT_FALSE(batch::collect_scenarios({d}, sc, error));  // a folder without *.scn
  EXPECT_NE(error.find("no scenarios"), std::string::npos) << error;
}

TEST(BatchPairs, ShardsPartitionThePairs) {
  std::vector<batch::Firmware> fw(4);
  std::vector<batch::Scenario> sc(5);
  for (size_t i = 0; i < fw.size(); ++i) fw[i].name = "f" + std::to_string(i);
  for (size_t i = 0; i < sc.size(); ++i) sc[i].name = "s" + std::to_string(i);
  auto pairs = batch::make_pairs(fw, sc);
  ASSERT_EQ(pairs.size(), 20u);
  EXPECT_EQ(pairs[6].label(), "f1 x s1");  // firmware-major
  for (size_t n : {1u, 3u, 7u, 20u, 25u}) {
    std::multiset<size_t> seen;
    for (size_t k = 1; k <= n; ++k) {
      batch::Shard s{k, n};
      for (const auto& p : batch::select_shard(pairs, s)) {
        EXPECT_EQ(p.index % n, k - 1);
        seen.insert(p.index);
      }
    }
    EXPECT_EQ(seen.size(), pairs.size()) << n << " shards";
    EXPECT_EQ(std::set<size_t>(seen.begin(), seen.end()).size(), pairs.size()) << n << " shards: a pair twice";
  }
}

TEST(BatchPairs, ShardAndSizeTexts) {
  struct {
    const char* text;
    bool ok;
    size_t k, n;
  } shards[] = {{"1/1", true, 1, 1}, {"3/4", true, 3, 4}, {"0/4", false}, {"5/4", false},
                {"1/0", false},      {"2", false},        {"a/b", false}, {"1/-2", false}};
  for (auto& c : shards) {
    batch::Shard s;
    std::string error;
    EXPECT_EQ(batch::parse_shard(c.text, s, error), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(s.k * 100 + s.n, c.k * 100 + c.n) << c.text;
    if (!c.ok) EXPECT_NE(error.find(c.text), std::string::npos) << error;
  }
  struct {
    const char* text;
    bool ok;
    uint64_t bytes;
  } sizes[] = {{"512M", true, 512ull << 20}, {"2G", true, 2ull << 30}, {"64k", true, 65536},
               {"1000", true, 1000},         {"0", true, 0},            {"", false},
               {"M", false},                 {"12X", false},            {"1.5G", false}};
  for (auto& c : sizes) {
    uint64_t b = 7;
    EXPECT_EQ(batch::parse_size(c.text, b), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(b, c.bytes) << c.text;
  }
}

std::vector<batch::RunResult> sample_results() {
  batch::RunResult pass, fail, fault;
  pass.firmware = fail.firmware = fault.firmware = "zorvel";
  pass.scenario = "boot";
  pass.status = batch::Status::Passed;
  pass.exit_code = 0;
  pass.console_tail = "Quelp Firmware\n";
  fail.scenario = "menu";
  fail.status = batch::Status::Failed;
  fail.exit_code = 1;
  fail.scenario_path = "scenarios/menu.scn";
  fail.message = "scenarios/menu.scn:7: expect-pixel: grey level at (10,10) is 0, expected 15";
  fail.console_tail = std::string("bin\x01\x1b[0m\xff ok\n");  // bytes no XML file may hold
  fault.scenario = "crash";
  fault.status = batch::Status::FirmwareStopped;
  fault.exit_code = 3;
  fault.message = "crash.scn:2: bad access: write to ROM at 0x00000010";
  return {pass, fail, fault};
}

TEST(BatchReport, JunitHasOneCasePerRunWithFailuresAndErrors) {
  std::string d = fetest::temp_dir("junit");
  std::string error;
  ASSERT_TRUE(batch::write_junit(d + "/j.xml", sample_results(), error)) << error;
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.LoadFile((d + "/j.xml").c_str()), tinyxml2::XML_SUCCESS) << "not well-formed XML";
  auto* suite = doc.FirstChildElement("testsuites")->FirstChildElement("testsuite");
  EXPECT_EQ(suite->IntAttribute("tests"), 3);
  EXPECT_EQ(suite->IntAttribute("failures"), 1);
  EXPECT_EQ(suite->IntAttribute("errors"), 1);
  auto* tc = suite->FirstChildElement("testcase");
  EXPECT_STREQ(tc->Attribute("classname"), "zorvel");
  EXPECT_EQ(tc->FirstChildElement("failure"), nullptr);
  EXPECT_STREQ(tc->FirstChildElement("system-out")->GetText(), "Quelp Firmware\n");
  tc = tc->NextSiblingElement("testcase");
  auto* f = tc->FirstChildElement("failure");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->Attribute("message"), sample_results()[1].message.c_str());
  EXPECT_STREQ(tc->FirstChildElement("system-out")->GetText(), "bin\\x01\\x1b[0m\\xff ok\n");
  tc = tc->NextSiblingElement("testcase");
  ASSERT_NE(tc->FirstChildElement("error"), nullptr);
  EXPECT_STREQ(tc->FirstChildElement("error")->Attribute("type"), "firmware stopped");
}

TEST(BatchReport, JsonCountsAndReadsBackOneResult) {
  auto results = sample_results();
  std::string json = batch::to_json(results, true);
  EXPECT_NE(json.find("\"total\": 3"), std::string::npos) << json;
  EXPECT_NE(json.find("\"failed\": 1"), std::string::npos);
  EXPECT_NE(json.find("\"firmware stopped\": 1"), std::string::npos);
  EXPECT_EQ(batch::to_json(results, false).find("wall_seconds"), std::string::npos)
      << "a per-run file must hold nothing that differs between machines";
  std::string d = fetest::temp_dir("json");
  std::string error;
  ASSERT_TRUE(batch::write_json(d + "/r.json", {results[1]}, false, error));
  batch::RunResult back;
  ASSERT_TRUE(batch::read_json_result(d + "/r.json", back, error)) << error;
  EXPECT_EQ(back.status, batch::Status::Failed);
  EXPECT_EQ(back.exit_code, 1);
  EXPECT_EQ(back.message, results[1].message);
  fetest::write_file(d + "/bad.json", "{\"results\": [{\"status\": \"maybe\"}]}");
  EXPECT_FALSE(batch::read_json_result(d + "/bad.json", back, error));
  EXPECT_NE(error.find("bad.json"), std::string::npos);
}

// Names, paths and messages come from outside: the table (a terminal), the
// JUnit file and the JSON file show them by the rule of every message.
TEST(BatchReport, OutsideBytesAreShownTheWayEveryMessageShowsThem) {
  batch::RunResult r;
  r.firmware = "zor\x1b[31mvel";
  r.scenario = "ca\xc3\xb1on";
  r.scenario_path = "dir/ca\xc3\xb1on.scn";
  r.status = batch::Status::Failed;
  r.exit_code = 1;
  r.message = "wait-uart: \"ok\\x0d\" not seen\tin 1 s\nsecond line";
  std::string t = batch::summary_table({r});
  EXPECT_NE(t.find("zor\\x1b[31mvel  ca\\xc3\\xb1on  failed"), std::string::npos) << t;
  EXPECT_NE(t.find("\"ok\\x0d\" not seen\\tin 1 s\n"), std::string::npos) << "first line only, already-escaped text kept: " << t;
  for (unsigned char c : t) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << t;

  std::string d = fetest::temp_dir("outside");
  std::string error;
  ASSERT_TRUE(batch::write_junit(d + "/j.xml", {r}, error)) << error;
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.LoadFile((d + "/j.xml").c_str()), tinyxml2::XML_SUCCESS);
  auto* tc = doc.FirstChildElement("testsuites")->FirstChildElement("testsuite")->FirstChildElement("testcase");
  EXPECT_STREQ(tc->Attribute("classname"), "zor\\x1b[31mvel");
  EXPECT_STREQ(tc->Attribute("file"), "dir/ca\\xc3\\xb1on.scn");
  EXPECT_STREQ(tc->FirstChildElement("failure")->Attribute("message"),
               "wait-uart: \"ok\\x0d\" not seen\\tin 1 s\\nsecond line");

  ASSERT_TRUE(batch::write_json(d + "/r.json", {r}, false, error));
  batch::RunResult back;
  ASSERT_TRUE(batch::read_json_result(d + "/r.json", back, error)) << error;
  EXPECT_EQ(back.message, "wait-uart: \"ok\\x0d\" not seen\\tin 1 s\\nsecond line");
  back.firmware = r.firmware;
  back.scenario = r.scenario;
  back.scenario_path = r.scenario_path;
  ASSERT_TRUE(batch::write_json(d + "/again.json", {back}, false, error));
  EXPECT_EQ(fetest::slurp(d + "/again.json"), fetest::slurp(d + "/r.json")) << "read back and written again, unchanged";
}

TEST(BatchReport, SummaryTableCountsEveryStatus) {
  std::string t = batch::summary_table(sample_results());
  EXPECT_NE(t.find("3 runs: 1 passed, 1 failed, 1 firmware stopped"), std::string::npos) << t;
  EXPECT_NE(t.find("menu.scn:7: expect-pixel"), std::string::npos) << t;
}

}  // namespace
