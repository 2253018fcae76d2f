#include "batch/report.h"

#include <tinyxml2.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "message_text.h"

namespace batch {

namespace {
constexpr struct {
  Status status;
  const char* name;
} kNames[] = {{Status::Passed, "passed"},       {Status::Failed, "failed"},
              {Status::TimedOut, "timed out"},  {Status::FirmwareStopped, "firmware stopped"},
              {Status::WallLimit, "wall-time limit"}, {Status::MemoryLimit, "memory limit"},
              {Status::Error, "error"}};

// The console tail is the firmware's own output, many lines, not a message:
// it keeps its newlines and tabs, and only the bytes an XML file cannot hold
// (controls) or a JSON string cannot hold (bad UTF-8) become \xNN.
std::string clean_text(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f) || c >= 0x80) {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    }
  }
  return out;
}

// Keeps only well-formed UTF-8 (console bytes are arbitrary).
std::string valid_utf8(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
    if (ok) {
      out.append(s, i, n);
      i += n;
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
      ++i;
    }
  }
  return out;
}

std::string console_text(const std::string& s) { return valid_utf8(clean_text(s)); }

std::string seconds(double t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", t);
  return b;
}

}  // namespace

const char* status_name(Status s) {
  for (auto& n : kNames)
    if (n.status == s) return n.name;
  return "error";
}

bool parse_status(const std::string& name, Status& s) {
  for (auto& n : kNames)
    if (name == n.name) return s = n.status, true;
  return false;
}

Status status_of_exit(int code) {
  switch (code) {
    case 0: return Status::Passed;
    case 1: return Status::Failed;
    case 3: return Status::FirmwareStopped;
    case 4: return Status::TimedOut;
    default: return Status::Error;
  }
}

std::string tail(const std::string& s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t from = s.size() - max_bytes;
  size_t nl = s.find('\n', from);
  if (nl != std::string::npos && nl + 1 < s.size()) from = nl + 1;
  return s.substr(from);
}

std::string summary_table(const std::vector<RunResult>& results) {
  size_t wf = 8, ws = 8;
  for (const RunResult& r : results) {
    wf = std::max(wf, message_text(r.firmware).size());
    ws = std::max(ws, message_text(r.scenario).size());
  }
  std::ostringstream o;
  char line[512];
  std::snprintf(line, sizeof line, "%-*s  %-*s  %-16s  %s\n", int(wf), "firmware", int(ws), "scenario", "result",
                "first failure");
  o << line;
  std::map<Status, int> counts;
  for (const RunResult& r : results) {
    ++counts[r.status];
    std::string msg = message_text(r.message.substr(0, r.message.find('\n')));  // its first line
    std::snprintf(line, sizeof line, "%-*s  %-*s  %-16s  ", int(wf), message_text(r.firmware).c_str(), int(ws),
                  message_text(r.scenario).c_str(), status_name(r.status));
    o << line << msg << "\n";
  }
  o << results.size() << " runs:";
  const char* sep = " ";
  for (auto& n : kNames)
    if (counts[n.status]) {
      o << sep << counts[n.status] << " " << n.name;
      sep = ", ";
    }
  o << "\n";
  return o.str();
}

bool write_junit(const std::string& path, const std::vector<RunResult>& results, std::string& error) {
  tinyxml2::XMLDocument doc;
  doc.InsertEndChild(doc.NewDeclaration());
  auto* suites = doc.NewElement("testsuites");
  doc.InsertEndChild(suites);
  auto* suite = doc.NewElement("testsuite");
  suites->InsertEndChild(suite);
  int failures = 0, errors = 0;
  double time = 0;
  for (const RunResult& r : results) {
    auto* tc = doc.NewElement("testcase");
    tc->SetAttribute("classname", message_text(r.firmware).c_str());
    tc->SetAttribute("name", message_text(r.scenario).c_str());
    tc->SetAttribute("time", seconds(r.wall_seconds).c_str());
    tc->SetAttribute("file", message_text(r.scenario_path).c_str());
    if (r.status != Status::Passed) {
      bool failed = r.status == Status::Failed;
      (failed ? failures : errors)++;
      auto* f = doc.NewElement(failed ? "failure" : "error");
      std::string msg = message_text(r.message.empty() ? status_name(r.status) : r.message);
      f->SetAttribute("message", msg.c_str());
      f->SetAttribute("type", status_name(r.status));
      f->SetText((std::string(status_name(r.status)) + ": " + msg + "\nfirmware: " + message_text(r.firmware_path) +
                  "\nscenario: " + message_text(r.scenario_path))
                     .c_str());
      tc->InsertEndChild(f);
    }
    if (!r.console_tail.empty()) {
      auto* out = doc.NewElement("system-out");
      out->SetText(console_text(r.console_tail).c_str());
      tc->InsertEndChild(out);
    }
    suite->InsertEndChild(tc);
    time += r.wall_seconds;
  }
  for (auto* e : {suites, suite}) {
    e->SetAttribute("name", "s3cev40");
    e->SetAttribute("tests", static_cast<int>(results.size()));
    e->SetAttribute("failures", failures);
    e->SetAttribute("errors", errors);
    e->SetAttribute("time", seconds(time).c_str());
  }
  if (doc.SaveFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
    error = path + ": cannot write the JUnit report";
    return false;
  }
  return true;
}

std::string to_json(const std::vector<RunResult>& results, bool with_wall) {
  nlohmann::ordered_json j;
  j["total"] = results.size();
  std::map<Status, int> counts;
  for (const RunResult& r : results) ++counts[r.status];
  for (auto& n : kNames) j[n.name] = counts[n.status];
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RunResult& r : results) {
    nlohmann::ordered_json e;
    e["firmware"] = message_text(r.firmware);
    e["scenario"] = message_text(r.scenario);
    e["firmware_path"] = message_text(r.firmware_path);
    e["scenario_path"] = message_text(r.scenario_path);
    e["status"] = status_name(r.status);
    e["exit_code"] = r.exit_code;
    e["message"] = message_text(r.message);
    e["virtual_seconds"] = r.virtual_seconds;
    if (with_wall) e["wall_seconds"] = r.wall_seconds;
    e["console_tail"] = console_text(r.console_tail);
    if (with_wall) e["out_dir"] = message_text(r.out_dir);
    list.push_back(e);
  }
  j["results"] = list;
  return j.dump(2) + "\n";
}

bool write_json(const std::string& path, const std::vector<RunResult>& results, bool with_wall, std::string& error) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << to_json(results, with_wall);
  f.close();
  if (!f) {
    error = path + ": cannot write the JSON report";
    return false;
  }
  return true;
}

bool read_json_result(const std::string& path, RunResult& r, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": no result file";
    return false;
  }
  try {
    nlohmann::json j = nlohmann::json::parse(f);
    const auto& e = j.at("results").at(0);
    if (!parse_status(e.at("status").get<std::string>(), r.status)) throw std::runtime_error("unknown status");
    r.exit_code = e.at("exit_code").get<int>();
    r.message = e.at("message").get<std::string>();
    r.virtual_seconds = e.at("virtual_seconds").get<double>();
    r.console_tail = e.at("console_tail").get<std::string>();
  } catch (const std::exception& ex) {
    error = path + ": not a result file (" + ex.what() + ")";
    return false;
  }
  return true;
}

}  // namespace batch
