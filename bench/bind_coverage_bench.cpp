// The BIND coverage verdict on generated configurations of 10k, 100k and 1M
// zones, in both shapes of support/generated_named_conf.h: the one reading
// of the configuration the slave work takes (every zone's settings), the
// rule for two slaves and every zone, and the verdict. Prints the time of
// each and the resident memory the reading keeps while it stands (the
// engine keeps it between ticks) beside the memory at its peak.
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "dns/bind/coverage.h"
#include "dns/bind/slave_config.h"
#include "support/generated_named_conf.h"
#include "support/process_memory.h"

namespace {

namespace bind = vodarurer::dns::bind;
using vodarurer::bench::ConfShape;
using vodarurer::bench::statusBytes;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Coverage(benchmark::State& state) {
  const int zones = int(state.range(0));
  const auto shape = ConfShape(state.range(1));
  const std::string dir = fmt::format("/tmp/vodarurer-bench-coverage-{}-{}", vodarurer::bench::nameOf(shape), zones);
  std::filesystem::remove_all(dir);
  const std::string conf = vodarurer::bench::generateNamedConf(dir, zones, shape).path;
  const vodarurer::dns::SlaveList slaves({"192.0.2.1", "192.0.2.2"});
  double reading = 0, judging = 0;
  std::size_t kept = 0, peak = 0, judged = 0;
  for (auto _ : state) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t base = statusBytes("VmRSS");
    auto start = std::chrono::steady_clock::now();
    auto config = bind::readSlaveConfig(vodarurer::support::systemFileSystem(), conf);
    reading += secondsSince(start);
    ::malloc_trim(0);  // what the reading keeps, not what reading it used on the way
    kept += statusBytes("VmRSS") - base;
    start = std::chrono::steady_clock::now();
    const auto verdict = bind::coverageVerdict(bind::decideCoverage(config->access, {}, slaves, {}));
    judging += secondsSince(start);
    peak += statusBytes("VmHWM") - base;
    judged += verdict.slaves.size();
    benchmark::DoNotOptimize(verdict);
  }
  const double n = double(state.iterations());
  state.counters["read_ms"] = reading / n * 1e3;
  state.counters["judge_ms"] = judging / n * 1e3;
  state.counters["kept_MiB"] = double(kept) / n / (1 << 20);
  state.counters["peak_added_MiB"] = double(peak) / n / (1 << 20);
  state.counters["slaves"] = double(judged) / n;
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_Coverage)
    ->ArgsProduct({{10000, 100000}, {int(ConfShape::simple), int(ConfShape::varied)}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Coverage)->Args({1000000, int(ConfShape::simple)})->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
