// s3cev40-batch: runs every firmware against every scenario, several at once,
// each in its own s3cev40-sim process and output folder, and reports the
// results as a table, JUnit XML and JSON.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "batch/pairs.h"
#include "batch/report.h"
#include "batch/runner.h"
#include "cli_conventions.h"
#include "core/duration_text.h"

namespace {

std::atomic<bool> g_cancel{false};
extern "C" void on_signal(int) { g_cancel.store(true); }

// The s3cev40-sim beside this program.
std::string sibling_sim() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "s3cev40-sim";
  buf[n] = 0;
  return (std::filesystem::path(buf).parent_path() / "s3cev40-sim").string();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Runs every firmware against every scenario on simulated S3CEV40 boards, several at once, and reports the\n"
      "results (table on stdout, JUnit XML, JSON). Each run has its own folder OUT/FIRMWARE/SCENARIO/ with the\n"
      "console (console.txt), the simulator's messages (sim.txt), its result (result.json) and the files the\n"
      "scenario saves. A firmware x.elf with a folder x.media/ beside it runs with that media.\n\n"
      "Exit codes: 0 every run passed; 1 some run did not pass; 2 bad usage or unreadable input.",
      "s3cev40-batch"};
  cli::conventions(app);
  std::vector<std::string> firmware_args, scenario_args;
  std::string out = "s3cev40-batch", junit, json, shard_text = "1/1", sim_path, media, wall = "10m", virt, memory = "1G";
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  uint64_t seed = 1;
  bool quiet = false;
  app.add_option("-f,--firmware", firmware_args, "firmware ELF files, or folders of *.elf")->required()->type_name("PATH");
  app.add_option("-s,--scenario", scenario_args, "scenario scripts, or folders of *.scn")->required()->type_name("PATH");
  app.add_option("-j,--jobs", jobs, "runs at once (default: the core count)")->check(CLI::Range(1u, 1024u))->type_name("N");
  app.add_option("-o,--out", out, "output folder (default s3cev40-batch)")->type_name("DIR");
  app.add_option("--junit", junit, "also write the JUnit XML report here (always: OUT/junit.xml)")->type_name("FILE");
  app.add_option("--json", json, "also write the JSON summary here (always: OUT/summary.json)")->type_name("FILE");
  app.add_option("--shard", shard_text, "run only shard K of N: every N-th pair from the K-th (default 1/1)")->type_name("K/N");
  app.add_option("--wall-limit", wall, "host time a run may take before it is ended (default 10m)")->type_name("DURATION");
  app.add_option("--time-limit", virt, "virtual time a run may take; past it the run has timed out (default: none)")->type_name("DURATION");
  app.add_option("--memory-limit", memory, "address-space ceiling of a run: 512M, 2G, 0 for none (default 1G)")->type_name("SIZE");
  app.add_option("--sim", sim_path, "the simulator (default: the s3cev40-sim beside this program)")->type_name("PROGRAM");
  app.add_option("--media", media, "media folder of firmwares without their own (default: the built media)")->type_name("DIR");
  app.add_option("--seed", seed, "seed of every run's random sources (default 1)")->type_name("N");
  app.add_flag("-q,--quiet", quiet, "no progress lines");
  std::string text;
  if (int code = cli::finish_parse("s3cev40-batch", cli::parse(app, argc, argv, text), text); code >= 0) return code;
  auto usage = [](const std::string& msg) { return cli::usage_error("s3cev40-batch", msg); };

  std::string error;
  batch::Shard shard;
  batch::RunSpec spec;
  auto wall_t = sim::parse_duration(wall);
  if (!wall_t || *wall_t == 0) return usage("--wall-limit: '" + wall + "' is not a duration (10s, 5m)");
  spec.limits.wall_seconds = static_cast<double>(*wall_t) / 1e12;
  if (!virt.empty() && !sim::parse_duration(virt)) return usage("--time-limit: '" + virt + "' is not a duration");
  spec.limits.virtual_time = virt;
  if (!batch::parse_size(memory, spec.limits.memory_bytes)) return usage("--memory-limit: '" + memory + "' is not a size (512M, 2G)");
  if (!batch::parse_shard(shard_text, shard, error)) return usage(error);
  std::vector<batch::Firmware> firmwares;
  std::vector<batch::Scenario> scenarios;
  if (!batch::collect_firmwares(firmware_args, firmwares, error)) return usage("--firmware: " + error);
  if (!batch::collect_scenarios(scenario_args, scenarios, error)) return usage("--scenario: " + error);
  spec.sim = sim_path.empty() ? sibling_sim() : sim_path;
  if (::access(spec.sim.c_str(), X_OK) != 0) return usage("--sim: " + spec.sim + " is not an executable program");
  spec.media = media;
  spec.extra = {"--seed", std::to_string(seed)};
  std::vector<batch::Pair> pairs = batch::select_shard(batch::make_pairs(firmwares, scenarios), shard);
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) return usage(out + ": cannot create the output folder: " + ec.message());

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGHUP, on_signal);

  // Workers take the pairs in order; results keep the batch's order.
  std::vector<batch::RunResult> results(pairs.size());
  std::vector<bool> done(pairs.size(), false);
  std::atomic<size_t> next{0};
  size_t finished = 0;
  std::mutex mu;
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(pairs.size(), 1)));
  if (!quiet)
    std::fprintf(stderr, "[batch] %zu runs (shard %zu/%zu of %zu), %u at once, files in %s/\n", pairs.size(), shard.k,
                 shard.n, firmwares.size() * scenarios.size(), jobs, out.c_str());
  auto worker = [&] {
    for (;;) {
      size_t i = next.fetch_add(1);
      if (i >= pairs.size() || g_cancel.load()) return;
      batch::RunResult r = batch::run_pair(spec, pairs[i], out + "/" + pairs[i].out_subdir(), g_cancel);
      std::lock_guard<std::mutex> lock(mu);
      results[i] = r;
      done[i] = true;
      ++finished;
      if (!quiet)
        std::fprintf(stderr, "[batch] %zu/%zu %-16s %s (%.1f s)\n", finished, pairs.size(),
                     batch::status_name(r.status), pairs[i].label().c_str(), r.wall_seconds);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();

  // A cancelled batch still reports every run it finished; the rest are errors.
  for (size_t i = 0; i < pairs.size(); ++i)
    if (!done[i]) {
      results[i].firmware = pairs[i].firmware.name;
      results[i].scenario = pairs[i].scenario.name;
      results[i].firmware_path = pairs[i].firmware.elf;
      results[i].scenario_path = pairs[i].scenario.path;
      results[i].message = "not run: the batch was interrupted";
    }
  std::fputs(batch::summary_table(results).c_str(), stdout);
  std::fflush(stdout);
  int code = 0;
  for (const auto& r : results)
    if (r.status != batch::Status::Passed) code = 1;
  for (const std::string& p : {out + "/junit.xml", junit})
    if (!p.empty() && !batch::write_junit(p, results, error)) std::fprintf(stderr, "s3cev40-batch: %s\n", error.c_str()), code = 2;
  for (const std::string& p : {out + "/summary.json", json})
    if (!p.empty() && !batch::write_json(p, results, true, error)) std::fprintf(stderr, "s3cev40-batch: %s\n", error.c_str()), code = 2;
  if (g_cancel.load()) {
    std::fprintf(stderr, "[batch] interrupted: %zu of %zu runs finished\n", finished, pairs.size());
    return 130;
  }
  return code;
}
