// A steady-state tick of the agent with nothing changed: BIND's listing of
// 10k, 100k and 1M zones (both shapes of support/generated_named_conf.h; the
// listed view holds nine in ten of them) plus the handful of
// controller requests, against the fake controller in a child process over
// TLS on 127.0.0.1, whose zone list carries no validator (the whole list
// every tick) or an ETag (a 304 while it is unchanged). Reports this
// process's CPU and the wall time per tick beside the listing alone (the
// same backend call, timed in the same run), their ratio in CPU, the
// process's peak memory, and how much the resident memory grew over the
// ticks (1000 of them; 5 at 1M zones). The wall time includes the fake
// controller's own work, compressing its list for every request.
#include <sys/resource.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "agent/agent.h"
#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "status/document.h"
#include "status/status.h"
#include "support/generated_named_conf.h"
#include "support/mock_process.h"

using namespace vodarurer;

namespace {

bench::MockProcess mockProcess;

double cpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

void BM_SteadyTick(benchmark::State& state) {
  const int zones = int(state.range(0));
  const auto shape = bench::ConfShape(state.range(1));
  const bool etag = state.range(2) != 0;
  // Each case starts with a controller that holds none of another case's zones.
  mockProcess.control("POST", "/_mock/reset");
  mockProcess.control("POST", "/_mock/state",
                      etag ? R"({"zone_list_validator":"etag"})" : R"({"zone_list_validator":""})");
  const std::string dir = fmt::format("/tmp/vodarurer-bench-tick-{}-{}", bench::nameOf(shape), zones);
  std::filesystem::remove_all(dir);
  const std::string conf = bench::generateNamedConf(dir, zones, shape).path;

  logging::Capture quiet;  // the agent's log lines are not part of the figure
  config::Config cfg;
  cfg.Controller = mockProcess.address();
  cfg.Interval = 60;
  cfg.NamedConfPath = conf;
  auto client = std::make_shared<controller::Client>(mockProcess.client());
  auto engines = std::make_unique<agent::backendManager>(dns::bind::New(conf, "", {}), cfg);
  engines->detectFn = [](int, std::chrono::nanoseconds) { return std::optional(dns::EngineKind::bind); };
  agent::Agent agent(client, std::move(engines), {"bench", "", ""}, cfg);
  // Each tick ends in the status file, as the daemon's do.
  status::Writer statusWriter(dir + "/run");
  status::Progress progress{.version = "bench"};
  agent.watch.ticked = [&](const status::TickSummary& tick) {
    progress.recordTick(tick);
    statusWriter.write(status::kDaemonStatusName, status::statusDocument(progress));
  };
  auto listing = dns::bind::New(conf, "", {});
  const std::size_t listed = listing->ListLocalZones().size();
  agent.tick();  // the first tick uploads every zone
  if (progress.zonesUploaded != listed) {
    state.SkipWithError("the first tick did not upload every zone");
    return;
  }
  agent.tick();

  using Clock = std::chrono::steady_clock;
  const int listings = 5;
  auto listStart = Clock::now();
  const double listCpuStart = cpuMs();
  for (int i = 0; i < listings; i++) benchmark::DoNotOptimize(listing->ListLocalZones());
  const double listingCpuMs = (cpuMs() - listCpuStart) / listings;
  const double listingMs = std::chrono::duration<double, std::milli>(Clock::now() - listStart).count() / listings;

  const long rssAfterWarmUp = residentKiB();
  auto tickStart = Clock::now();
  const double tickCpuStart = cpuMs();
  for (auto _ : state) agent.tick();
  const double tickCpuMs = (cpuMs() - tickCpuStart) / double(state.iterations());
  const double tickMs =
      std::chrono::duration<double, std::milli>(Clock::now() - tickStart).count() / double(state.iterations());
  state.counters["listing_ms"] = listingMs;
  state.counters["tick_ms"] = tickMs;
  state.counters["over_listing_ms"] = tickMs - listingMs;
  state.counters["listing_cpu_ms"] = listingCpuMs;
  state.counters["tick_cpu_ms"] = tickCpuMs;
  state.counters["tick_over_listing_cpu"] = tickCpuMs / listingCpuMs;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["rss_growth_KiB"] = double(residentKiB() - rssAfterWarmUp);
  state.counters["uploads"] = double(progress.zonesUploaded);
  std::filesystem::remove_all(dir);
}

constexpr int kSimple = int(bench::ConfShape::simple), kVaried = int(bench::ConfShape::varied);
BENCHMARK(BM_SteadyTick)
    ->ArgsProduct({{10000, 100000}, {kSimple, kVaried}, {0, 1}})
    ->ArgNames({"zones", "shape", "etag"})
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond);
// A million zones: a few ticks tell the time; the memory growth needs the
// thousand above.
BENCHMARK(BM_SteadyTick)
    ->ArgsProduct({{1000000}, {kSimple, kVaried}, {0, 1}})
    ->ArgNames({"zones", "shape", "etag"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarksWithMock(argc, argv, mockProcess); }
