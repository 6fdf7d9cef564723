// What the propagation check costs a tick at 100k zones and three slaves:
// the real check (the c-ares client, the schedule, the states, the summary,
// the status member and the metrics a tick would write) against stand-in
// name servers on loopback, one for the local server and one per slave,
// answering on threads of their own. The check's clock is a simulated one
// that moves a minute a round, so that a day of rounds runs in minutes; the
// queries are real.
//
// Counters, per round: this thread's CPU (the stand-ins' own is left out)
// and wall time, and the queries sent, over the first pass (every zone due
// at once, each round at the bound), over steady rounds after it, and over
// all; the
// summary, status member and metrics on top; the table's memory. The case
// "silent" has one slave answer nothing, for a few rounds of the first pass
// (each waits out a time-out).
#include <benchmark/benchmark.h>

#include <time.h>

#include <fstream>
#include <string>

#include "metrics/propagation.h"
#include "propagation/checker.h"
#include "propagation/status_member.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_dns_server.h"

namespace {

using namespace std::chrono_literals;
using namespace vodarurer;

constexpr std::size_t kSlaves = 3;

double threadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double wallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long rssKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

class StandInLocal : public dns::LocalServer {
 public:
  explicit StandInLocal(dns::ServerAddress address) : address_(std::move(address)) {}
  std::vector<dns::ServerAddress> Addresses() override { return {address_}; }
  std::map<std::string, std::uint32_t> FileSerials(const std::vector<std::string>&) override { return {}; }

 private:
  dns::ServerAddress address_;
};

struct Phase {
  double cpuMs = 0, wallMs = 0;
  std::uint64_t queries = 0;
  int rounds = 0;
};

void BM_PropagationRounds(benchmark::State& state) {
  const std::size_t zones = std::size_t(state.range(0));
  const bool silentSlave = state.range(1) != 0;
  const int maxRounds = int(state.range(2));
  std::vector<std::string> names;
  for (std::size_t i = 0; i < zones; i++) names.push_back("zone" + std::to_string(i) + ".customer-domain.example");
  testutil::FakeDnsServer local;
  std::vector<std::unique_ptr<testutil::FakeDnsServer>> slaves;
  std::vector<dns::ServerAddress> addresses;
  for (std::size_t s = 0; s < kSlaves; s++) {
    slaves.push_back(std::make_unique<testutil::FakeDnsServer>());
    addresses.push_back(slaves.back()->address());
  }
  for (const auto& name : names) {
    local.serve(name, 2026010101);
    for (auto& slave : slaves) slave->serve(name, 2026010101);
  }
  if (silentSlave) slaves.back()->silence(true);
  StandInLocal localServer(local.address());

  const auto interval = 60s;
  const auto roundTime = propagation::roundTimeFor(interval);
  propagation::AresSoaAsker asker(propagation::queryLimitsFor(roundTime));
  testutil::FakeClock clock;
  const long rssBefore = rssKiB();
  propagation::Checker checker(asker, {.interval = interval}, {.clock = clock});
  checker.setZones(dns::ZoneList(names));
  checker.setSlaves(addresses);
  const long tableKiB = rssKiB() - rssBefore;

  Phase firstPass, steady, all;
  double reportCpuMs = 0;
  std::uint64_t mostQueries = 0;
  // The first turn after the first pass is still uneven: rounds after it
  // count as steady.
  const int steadyFrom = 200;
  for (auto _ : state) {
    for (int round = 0; round < maxRounds; round++) {
      const double cpu = threadCpuMs(), wall = wallMs();
      checker.runRound(localServer, roundTime);
      const double cpuSpent = threadCpuMs() - cpu, wallSpent = wallMs() - wall;
      const std::uint64_t queries = checker.summary().roundQueries;
      mostQueries = std::max(mostQueries, queries);
      // The first pass ends with the first round below the bound.
      const bool inFirstPass = firstPass.rounds == round && queries >= propagation::kMaxQueriesPerRound - kSlaves;
      Phase unused;
      Phase& phase = inFirstPass ? firstPass : round >= steadyFrom ? steady : unused;
      for (Phase* p : {&phase, &all}) {
        p->cpuMs += cpuSpent;
        p->wallMs += wallSpent;
        p->queries += queries;
        p->rounds++;
      }
      const double reportStart = threadCpuMs();
      const propagation::Summary summary = checker.summary();
      benchmark::DoNotOptimize(propagation::statusMember(summary).dump());
      benchmark::DoNotOptimize(metrics::renderPropagation(summary));
      reportCpuMs += threadCpuMs() - reportStart;
      clock.advance(interval);
    }
  }
  auto per = [](double total, int rounds) { return rounds ? total / rounds : 0; };
  state.counters["first_pass_rounds"] = firstPass.rounds;
  state.counters["first_pass_cpu_ms"] = per(firstPass.cpuMs, firstPass.rounds);
  state.counters["first_pass_wall_ms"] = per(firstPass.wallMs, firstPass.rounds);
  state.counters["first_pass_queries"] = per(double(firstPass.queries), firstPass.rounds);
  state.counters["steady_cpu_ms"] = per(steady.cpuMs, steady.rounds);
  state.counters["steady_wall_ms"] = per(steady.wallMs, steady.rounds);
  state.counters["steady_queries"] = per(double(steady.queries), steady.rounds);
  state.counters["all_cpu_ms"] = per(all.cpuMs, all.rounds);
  state.counters["all_wall_ms"] = per(all.wallMs, all.rounds);
  state.counters["all_queries"] = per(double(all.queries), all.rounds);
  state.counters["most_queries"] = double(mostQueries);
  state.counters["report_cpu_ms"] = per(reportCpuMs, maxRounds);
  state.counters["table_MiB"] = double(tableKiB) / 1024;
  const auto summary = checker.summary();
  state.counters["in_sync"] = double(propagation::countOf(summary.pairs, propagation::PairState::inSync));
}

BENCHMARK(BM_PropagationRounds)
    ->ArgNames({"zones", "silent", "rounds"})
    ->Args({100000, 0, 600})
    ->Args({100000, 1, 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
