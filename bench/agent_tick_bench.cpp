// A steady-state tick of the agent with nothing changed: BIND's listing of
// 10k, 100k and 1M zones (spread over included files) plus the handful of
// controller requests, against the fake controller in a child process over
// TLS on 127.0.0.1. Reports CPU and wall time per tick beside the listing
// alone (the same backend call, timed in the same run) and what the tick
// costs over it, the process's peak memory, and how much the resident
// memory grew over the ticks (1000 of them; 5 at 1M zones).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "agent/agent.h"
#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "status/status.h"
#include "support/mock_process.h"

using namespace vodarurer;

namespace {

bench::MockProcess mockProcess;

// named.conf including 20 files of zones, a few of them with comments.
std::string writeConfiguration(const std::string& dir, int zones) {
  std::filesystem::create_directories(dir + "/zones");
  std::ofstream top(dir + "/named.conf");
  top << "options {\n  directory \"" << dir << "\";\n};\n";
  const int files = 20;
  for (int f = 0; f < files; f++) {
    std::string path = fmt::format("{}/zones/part{:02}.conf", dir, f);
    top << "include \"" << path << "\";\n";
    std::ofstream part(path);
    for (int z = f; z < zones; z += files) {
      if (z % 50 == 0) part << "// customer " << z << "\n";
      part << fmt::format("zone \"zone-{:06}.example.com\" {{ type primary; file \"db.{}\"; }};\n", z, z);
    }
  }
  return dir + "/named.conf";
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
  const std::string dir = fmt::format("/tmp/vodarurer-bench-tick-{}", zones);
  std::filesystem::remove_all(dir);
  const std::string conf = writeConfiguration(dir, zones);

  logging::Capture quiet;  // the agent's log lines are not part of the figure
  config::Config cfg;
  cfg.Controller = mockProcess.address();
  cfg.Interval = 60;
  cfg.NamedConfPath = conf;
  auto client = std::make_shared<controller::Client>(mockProcess.client());
  agent::Agent agent(client, dns::bind::New(conf, "", {}), {"bench", "", ""}, cfg);
  agent.manager().detectFn = [](int, std::chrono::nanoseconds) { return std::optional(dns::EngineKind::bind); };
  status::Writer statusWriter(dir + "/run");
  agent.writeStatus = [&](const std::string& name, const nlohmann::json& m) { statusWriter.write(name, m); };
  agent.tick("N/A");  // the first tick uploads every zone
  if (agent.sent().size() != std::size_t(zones)) {
    state.SkipWithError("the first tick did not upload every zone");
    return;
  }
  agent.tick("N/A");

  using Clock = std::chrono::steady_clock;
  auto listing = dns::bind::New(conf, "", {});
  const int listings = 5;
  auto listStart = Clock::now();
  for (int i = 0; i < listings; i++) benchmark::DoNotOptimize(listing->ListLocalZones());
  const double listingMs = std::chrono::duration<double, std::milli>(Clock::now() - listStart).count() / listings;

  const long rssAfterWarmUp = residentKiB();
  auto tickStart = Clock::now();
  for (auto _ : state) agent.tick("N/A");
  const double tickMs =
      std::chrono::duration<double, std::milli>(Clock::now() - tickStart).count() / double(state.iterations());
  state.counters["listing_ms"] = listingMs;
  state.counters["tick_ms"] = tickMs;
  state.counters["over_listing_ms"] = tickMs - listingMs;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["rss_growth_KiB"] = double(residentKiB() - rssAfterWarmUp);
  state.counters["uploads"] = double(agent.sent().size());
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_SteadyTick)->Arg(10000)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyTick)->Arg(100000)->Iterations(1000)->Unit(benchmark::kMillisecond);
// A million zones: a few ticks tell the time; the memory growth needs the
// thousand above.
BENCHMARK(BM_SteadyTick)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarksWithMock(argc, argv, mockProcess); }
