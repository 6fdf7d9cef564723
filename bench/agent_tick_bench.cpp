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
//
// With check:1 the tick ends in the propagation check's round, as the
// daemon's do: three slaves, each and the local server a stand-in name
// server on loopback (the tests', on threads of their own) that serves
// every zone, the queries real. The agent's clock is then a simulated one
// that moves an interval a tick, so that the check's schedule runs its
// course (ticks 200 on, as bench_propagation counts steady rounds). The
// stand-ins' CPU is the process's too: tick_thread_cpu_ms, the CPU of the
// agent's own thread, leaves it out; round_queries counts the queries a
// round sends.
//
// The panels' layouts (one include per zone, one file of three views, one
// line per zone, comments around every zone) tick fewer times: a tick of
// theirs is the listing of 100k zones. Every case gives the agent three
// slaves, so that the slave work runs as on a server: the processes it
// would start (the reload, named-checkconf, the look for a running named)
// go to a runner that starts none and answers each with success, counted
// per steady tick as processes_per_tick.
#include <sys/resource.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "agent/agent.h"
#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "propagation/checker.h"
#include "status/document.h"
#include "status/status.h"
#include "support/generated_named_conf.h"
#include "support/mock_process.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_dns_server.h"
#include "testutil/fake_runner.h"

using namespace vodarurer;

namespace {

bench::MockProcess mockProcess;

double cpuMs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

const std::vector<std::string> kSlaves = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};

// The name servers the propagation check asks, as stand-ins: the real asker
// sends each question to the stand-in of the server it is for (the local
// named.conf's 127.0.0.1 and the slaves, all on port 53), each serving
// every zone at one serial.
class StandInServers : public propagation::SoaAsker {
 public:
  StandInServers(const dns::ZoneList& zones, std::chrono::seconds interval)
      : real_(propagation::queryLimitsFor(propagation::roundTimeFor(interval))) {
    std::vector<std::string> ips = kSlaves;
    ips.insert(ips.begin(), "127.0.0.1");
    for (const auto& ip : ips) {
      auto server = std::make_unique<testutil::FakeDnsServer>();
      for (const auto zone : zones) server->serve(std::string(zone), 2026010101);
      standIns_.emplace(dns::ServerAddress{ip, dns::kDnsPort}, std::move(server));
    }
  }
  bool listening() const {
    return std::all_of(standIns_.begin(), standIns_.end(), [](const auto& s) { return s.second->listening(); });
  }

  propagation::AskOutcome ask(const std::vector<dns::ServerAddress>& servers,
                              const std::vector<propagation::SoaQuery>& queries,
                              std::chrono::milliseconds time) override {
    std::vector<dns::ServerAddress> standIns;
    for (const auto& server : servers) {
      const auto it = standIns_.find(server);
      // Loopback only: a server without a stand-in is asked where no one answers.
      standIns.push_back(it == standIns_.end() ? dns::ServerAddress{"127.0.0.1", 9} : it->second->address());
    }
    return real_.ask(standIns, queries, time);
  }

 private:
  propagation::AresSoaAsker real_;
  std::map<dns::ServerAddress, std::unique_ptr<testutil::FakeDnsServer>> standIns_;
};

void BM_SteadyTick(benchmark::State& state) {
  const int zones = int(state.range(0));
  const auto shape = bench::ConfShape(state.range(1));
  const bool etag = state.range(2) != 0;
  const bool check = state.range(3) != 0;
  // Each case starts with a controller that holds none of another case's zones.
  mockProcess.control("POST", "/_mock/reset");
  mockProcess.control("POST", "/_mock/state",
                      fmt::format(R"({{"zone_list_validator":"{}","slave_ips":["127.0.0.2","127.0.0.3","127.0.0.4"]}})",
                                  etag ? "etag" : ""));
  const std::string dir = fmt::format("/tmp/vodarurer-bench-tick-{}-{}", bench::nameOf(shape), zones);
  std::filesystem::remove_all(dir);
  const std::string conf = bench::generateNamedConf(dir, zones, shape).path;

  logging::Capture quiet;  // the agent's log lines are not part of the figure
  config::Config cfg;
  cfg.Controller = mockProcess.address();
  cfg.Interval = 60;
  cfg.NamedConfPath = conf;
  cfg.CheckPropagation = check;
  testutil::FakeClock simulated;
  testutil::FakeRunner runner;
  const support::System system =
      check ? support::System{.runner = runner, .clock = simulated} : support::System{.runner = runner};
  auto client = std::make_shared<controller::Client>(mockProcess.client());
  auto engines = std::make_unique<agent::backendManager>(dns::bind::New(conf, "", {}, system), cfg, system);
  engines->detectFn = [](int, std::chrono::nanoseconds) { return std::optional(dns::EngineKind::bind); };
  agent::Agent agent(client, std::move(engines), {"bench", "", ""}, cfg, system);
  auto listing = dns::bind::New(conf, "", {});
  const dns::ZoneList listedZones = listing->ListLocalZones();
  std::shared_ptr<StandInServers> standIns;
  if (check) {
    standIns = std::make_shared<StandInServers>(listedZones, std::chrono::seconds(cfg.Interval));
    if (!standIns->listening()) {
      state.SkipWithError("the stand-in name servers do not listen");
      return;
    }
    agent.askPropagationWith(standIns);
  }
  // Each tick ends in the status file, as the daemon's do.
  status::Writer statusWriter(dir + "/run");
  status::Progress progress{.version = "bench"};
  std::uint64_t roundQueries = 0;
  agent.watch.ticked = [&](const status::TickSummary& tick) {
    progress.recordTick(tick);
    statusWriter.write(status::kDaemonStatusName, status::statusDocument(progress));
    if (tick.propagation) roundQueries += tick.propagation->roundQueries;
  };
  const auto tick = [&] {
    agent.tick();
    simulated.advance(std::chrono::seconds(cfg.Interval));
  };
  const std::size_t listed = listedZones.size();
  tick();  // the first tick uploads every zone
  if (progress.zonesUploaded != listed) {
    state.SkipWithError("the first tick did not upload every zone");
    return;
  }
  // The check's first pass asks every zone at the bound; its steady rounds
  // come after it.
  for (int i = 0, warmUp = check ? 200 : 1; i < warmUp; i++) tick();
  if (check && progress.lastTick->propagation->pairs[std::size_t(propagation::PairState::inSync)] !=
                   listed * kSlaves.size()) {
    state.SkipWithError("the check's first pass did not find every zone in sync");
    return;
  }
  // The first tick's edit of named.conf for the slaves is a write less than
  // a second old: until it has settled, a tick reads the configuration
  // again. The steady ticks are those after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  tick();
  roundQueries = 0;

  using Clock = std::chrono::steady_clock;
  const int listings = 5;
  auto listStart = Clock::now();
  const double listCpuStart = cpuMs();
  for (int i = 0; i < listings; i++) benchmark::DoNotOptimize(listing->ListLocalZones());
  const double listingCpuMs = (cpuMs() - listCpuStart) / listings;
  const double listingMs = std::chrono::duration<double, std::milli>(Clock::now() - listStart).count() / listings;

  const long rssAfterWarmUp = residentKiB();
  const std::size_t processesBefore = runner.calls().size();
  auto tickStart = Clock::now();
  const double tickCpuStart = cpuMs(), tickThreadCpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
  for (auto _ : state) tick();
  const double tickCpuMs = (cpuMs() - tickCpuStart) / double(state.iterations());
  const double tickThreadCpuMs = (cpuMs(CLOCK_THREAD_CPUTIME_ID) - tickThreadCpuStart) / double(state.iterations());
  const double tickMs =
      std::chrono::duration<double, std::milli>(Clock::now() - tickStart).count() / double(state.iterations());
  state.counters["listing_ms"] = listingMs;
  state.counters["tick_ms"] = tickMs;
  state.counters["over_listing_ms"] = tickMs - listingMs;
  state.counters["listing_cpu_ms"] = listingCpuMs;
  state.counters["tick_cpu_ms"] = tickCpuMs;
  state.counters["tick_thread_cpu_ms"] = tickThreadCpuMs;
  state.counters["tick_over_listing_cpu"] = tickCpuMs / listingCpuMs;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["rss_growth_KiB"] = double(residentKiB() - rssAfterWarmUp);
  state.counters["processes_per_tick"] =
      double(runner.calls().size() - processesBefore) / double(state.iterations());
  state.counters["uploads"] = double(progress.zonesUploaded);
  if (check) state.counters["round_queries"] = double(roundQueries) / double(state.iterations());
  std::filesystem::remove_all(dir);
}

constexpr int kSimple = int(bench::ConfShape::simple), kVaried = int(bench::ConfShape::varied);
constexpr int kPlesk = int(bench::ConfShape::plesk), kCpanel = int(bench::ConfShape::cpanel),
              kDirectAdmin = int(bench::ConfShape::directadmin), kComments = int(bench::ConfShape::comments);
BENCHMARK(BM_SteadyTick)
    ->ArgsProduct({{10000, 100000}, {kSimple, kVaried}, {0, 1}, {0}})
    ->ArgNames({"zones", "shape", "etag", "check"})
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond);
// The propagation check at the end of the tick, on the ETag case beside it.
BENCHMARK(BM_SteadyTick)
    ->ArgsProduct({{10000, 100000}, {kSimple}, {1}, {1}})
    ->ArgNames({"zones", "shape", "etag", "check"})
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond);
// The panels' layouts at 100k zones, ETag on the zone list.
BENCHMARK(BM_SteadyTick)
    ->ArgsProduct({{100000}, {kPlesk, kCpanel, kDirectAdmin, kComments}, {1}, {0}})
    ->ArgNames({"zones", "shape", "etag", "check"})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
// A million zones: a few ticks tell the time; the memory growth needs the
// thousand above.
BENCHMARK(BM_SteadyTick)
    ->ArgsProduct({{1000000}, {kSimple, kVaried}, {0, 1}, {0}})
    ->ArgNames({"zones", "shape", "etag", "check"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarksWithMock(argc, argv, mockProcess); }
