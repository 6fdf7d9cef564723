// How soon a zone added the way panels add one reaches the controller, for
// the whole daemon: the real program, as root in a private mount namespace,
// beside a generated named.conf of 10k and 100k zones and the fake
// controller, with the default interval of a minute. 100 zones are added one
// at a time, at random moments, each one of three ways in turn: a new file
// renamed into a folder a pattern include reads, a line appended to an
// included file, and `vodarurer dns zones add` (the managed include). Each is
// timed from the change (the command's start) to the controller receiving
// the upload.
//
// Beside them, the beat alone: a change at a random moment waits for the next
// tick, half the interval on average (99% of the interval at p99), and then
// for the tick to bring it, which a daemon without the watch shows (from the
// heartbeat that starts its tick to the upload). And the CPU the whole
// process uses per hour while nothing changes, over whole ticks, with the
// watch and without.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "testutil/daemon_harness.h"
#include "testutil/process.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kInterval = 60;
constexpr int kAdditions = 100;
constexpr int kParts = 20;
constexpr int kIdleTicks = 3;

std::string zoneStatement(const std::string& zone) {
  return fmt::format("zone \"{}\" {{ type primary; file \"db.{}\"; }};\n", zone, zone);
}

// The daemon and its surroundings, with named.conf including kParts files
// of zones, every file of panel/ (one holds zones from the start) and the
// managed include of the zone commands.
class Sandbox {
 public:
  Sandbox(int zones, bool watch)
      : h_("", {.interval = kInterval,
                .extraConfig = fmt::format("watch_changes={}\npath_strict_mode=no\nrndc_path=/bin/true\n",
                                           watch ? "yes" : "no")}) {
    named_ = h_.dir().file("named");
    std::filesystem::create_directories(named_ + "/zones");
    std::filesystem::create_directories(named_ + "/panel");
    std::filesystem::create_directories(h_.dir().file("zonefiles"));
    std::string conf = fmt::format("options {{\n  directory \"{}\";\n}};\n", named_);
    for (int part = 0; part <= kParts; part++) {
      const std::string path = part < kParts ? fmt::format("{}/zones/part{:02}.conf", named_, part)
                                             : named_ + "/panel/base.conf";
      if (part < kParts) conf += fmt::format("include \"{}\";\n", path);
      std::ofstream out(path);
      for (int z = part; z < zones; z += kParts + 1) out << zoneStatement(fmt::format("zone-{:06}.example.com", z));
    }
    conf += fmt::format("include \"{}/panel/*.conf\";\ninclude \"{}/managed.conf\";\n", named_, named_);
    std::ofstream(named_ + "/managed.conf") << "\n";
    std::ofstream(named_ + "/named.conf") << conf;
  }

  testutil::DaemonHarness& harness() { return h_; }
  const std::string& named() const { return named_; }
  // The daemon's pid: unshare, sh and env each give their process to the next.
  int pid() const { return pid_; }

  bool start(int zones) {
    pid_ = h_.start().pid();
    return h_.waitFor([&] { return h_.controller()->zones().size() >= std::size_t(zones); }, 300s);
  }

  // When the zone reached the controller.
  std::optional<Clock::time_point> arrival(const std::string& zone) {
    return h_.controller()->waitForZone(zone, Clock::now() + 120s);
  }

  // The zone command that adds the zone to the managed include (its places
  // are taken from the environment, which the command inherits).
  std::vector<std::string> zonesAdd(const std::string& zone) const {
    ::setenv("MOOR_MANAGED_INCLUDE", (named_ + "/managed.conf").c_str(), 1);
    ::setenv("MOOR_ZONE_DIR", h_.dir().file("zonefiles").c_str(), 1);
    ::setenv("MOOR_DNS_ACTION_LOG", h_.dir().file("actions.log").c_str(), 1);
    return h_.commandLine("-c vodarurer.conf dns zones add " + zone + " 127.0.0.1");
  }

  // The CPU time the daemon used so far, its waited-for children included.
  double cpuSeconds() const {
    std::ifstream in(fmt::format("/proc/{}/stat", pid_));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    // Fields 14 to 17 of stat(5), counted from the state (field 3).
    double ticks = 0;
    for (int i = 11; i <= 14; i++) ticks += std::stod(f.at(std::size_t(i)));
    return ticks / double(::sysconf(_SC_CLK_TCK));
  }

 private:
  testutil::DaemonHarness h_;
  std::string named_;
  int pid_ = -1;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
  return values[at];
}

// CPU seconds per hour over whole ticks: from a few seconds after one tick
// to as long after the kIdleTicks-th one after it.
std::optional<double> idleCpuPerHour(Sandbox& s) {
  auto& h = s.harness();
  if (!h.waitTicks(1, 120s)) return std::nullopt;
  std::this_thread::sleep_for(5s);
  const double before = s.cpuSeconds();
  if (!h.waitTicks(kIdleTicks, std::chrono::seconds(kInterval * kIdleTicks + 60))) return std::nullopt;
  std::this_thread::sleep_for(5s);
  return (s.cpuSeconds() - before) * 3600.0 / double(kIdleTicks * kInterval);
}

void BM_ChangeLatency(benchmark::State& state) {
  const int zones = int(state.range(0));
  if (!testutil::runningAsRoot()) {
    state.SkipWithError("the daemon runs as root in a private mount namespace");
    return;
  }
  for (auto _ : state) {
    Sandbox watching(zones, true);
    if (!watching.start(zones)) {
      state.SkipWithError("the first upload did not arrive");
      return;
    }
    std::mt19937 random(1);
    std::uniform_int_distribution<int> pauseMs(0, 1500);
    std::vector<double> all, byKind[3];
    for (int i = 0; i < kAdditions; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
      const std::string zone = fmt::format("added-{:03}.example.net", i);
      const int kind = i % 3;
      const auto changed = Clock::now();
      std::unique_ptr<testutil::BackgroundProgram> command;
      if (kind == 0) {
        const std::string path = fmt::format("{}/panel/added-{:03}.conf", watching.named(), i);
        std::ofstream(path + ".tmp") << zoneStatement(zone);
        std::filesystem::rename(path + ".tmp", path);
      } else if (kind == 1) {
        std::ofstream(fmt::format("{}/zones/part{:02}.conf", watching.named(), i % kParts), std::ios::app)
            << zoneStatement(zone);
      } else {
        command = std::make_unique<testutil::BackgroundProgram>(
            watching.zonesAdd(zone), watching.harness().dir().file(fmt::format("add-{:03}.out", i)));
      }
      const auto arrived = watching.arrival(zone);
      if (command && command->wait(300s) != 0) {
        const std::string out = testutil::readAll(watching.harness().dir().file(fmt::format("add-{:03}.out", i)));
        state.SkipWithError(("vodarurer dns zones add failed: " + out).c_str());
        return;
      }
      if (!arrived) {
        state.SkipWithError(("a zone did not reach the controller: " + zone).c_str());
        return;
      }
      const double ms = std::chrono::duration<double, std::milli>(*arrived - changed).count();
      all.push_back(ms);
      byKind[kind].push_back(ms);
    }
    const auto idleWatching = idleCpuPerHour(watching);

    Sandbox ticksOnly(zones, false);
    if (!ticksOnly.start(zones)) {
      state.SkipWithError("the first upload did not arrive without the watch");
      return;
    }
    // A change made just after a tick, timed from the next tick's heartbeat.
    auto& h = ticksOnly.harness();
    std::this_thread::sleep_for(5s);
    const std::size_t heartbeats = h.requestsTo("/api/last_seen");
    std::ofstream(fmt::format("{}/zones/part00.conf", ticksOnly.named()), std::ios::app)
        << zoneStatement("beat-only.example.net");
    const auto giveUp = Clock::now() + std::chrono::seconds(2 * kInterval);
    while (h.requestsTo("/api/last_seen") == heartbeats && Clock::now() < giveUp) std::this_thread::sleep_for(5ms);
    const auto tickStarted = Clock::now();
    const auto arrived = ticksOnly.arrival("beat-only.example.net");
    if (!arrived) {
      state.SkipWithError("the tick did not bring the zone");
      return;
    }
    const double tickMs = std::chrono::duration<double, std::milli>(*arrived - tickStarted).count();
    const auto idleTicksOnly = idleCpuPerHour(ticksOnly);

    state.counters["p50_ms"] = percentile(all, 0.50);
    state.counters["p99_ms"] = percentile(all, 0.99);
    state.counters["max_ms"] = *std::max_element(all.begin(), all.end());
    state.counters["rename_p50_ms"] = percentile(byKind[0], 0.50);
    state.counters["append_p50_ms"] = percentile(byKind[1], 0.50);
    state.counters["zones_add_p50_ms"] = percentile(byKind[2], 0.50);
    state.counters["tick_to_upload_ms"] = tickMs;
    state.counters["beat_only_p50_ms"] = kInterval * 1000.0 * 0.50 + tickMs;
    state.counters["beat_only_p99_ms"] = kInterval * 1000.0 * 0.99 + tickMs;
    if (idleWatching) state.counters["idle_cpu_s_per_h_watching"] = *idleWatching;
    if (idleTicksOnly) state.counters["idle_cpu_s_per_h_ticks_only"] = *idleTicksOnly;
  }
}

BENCHMARK(BM_ChangeLatency)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
