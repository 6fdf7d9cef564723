// How soon a zone added the way panels add one reaches the controller, for
// the whole daemon: the real program, as root in a private mount namespace,
// beside a generated named.conf of 10k and 100k zones and the fake
// controller, with the default interval of a minute. 100 zones are added one
// at a time, at random moments, each one of three ways in turn: a new file
// renamed into a folder a pattern include reads, a line appended to an
// included file, and `vodarurer dns zones add` (the managed include). Each is
// timed from the change to the controller receiving the upload; the zone
// command's change is its write of the managed include (it goes on to run
// named-checkconf, seconds at 100k zones), and it is timed from its start
// too.
//
// Beside them, the beat alone: without the watch a change waits for the next
// tick, up to an interval, and then for the tick to bring it, which a daemon
// without the watch shows (from the heartbeat that starts its tick to the
// upload). Only the tick's part is measured: a distribution of waits for a
// tick a minute apart would take hours to sample. And the CPU the whole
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

  void start() { pid_ = h_.start().pid(); }
  // Whether the first tick uploaded every zone.
  bool started(int zones) {
    return h_.waitFor([&] { return h_.controller()->zones().size() >= std::size_t(zones); }, 300s);
  }

  // Waits for the end of the next tick, which writes the status file again
  // (asking the controller's record, which holds every upload, would cost
  // the machine more than the daemon's tick does).
  bool nextTickEnded() {
    const std::string status = h_.runDir() + "/gridmoor/vodarurer-status.json";
    std::error_code error;
    const auto before = std::filesystem::last_write_time(status, error);
    return h_.waitFor([&] { return std::filesystem::last_write_time(status, error) != before; },
                      std::chrono::seconds(2 * kInterval));
  }

  // From the heartbeat that started the tick to the upload that brought
  // the zone, as the controller saw them arrive.
  std::optional<double> tickToUploadMs(const std::string& zone) {
    std::optional<std::int64_t> heartbeat;
    for (const auto& r : h_.controller()->requests()) {
      const std::string path = r.value("path", "");
      if (path == "/api/last_seen") heartbeat = r.value("arrived_ms", std::int64_t(0));
      if (path != "/api/zones/bulk_insert" || !heartbeat) continue;
      for (const auto& [key, value] : r["form"].items()) {
        if (key.starts_with("zone[") && value == zone) return double(r.value("arrived_ms", *heartbeat) - *heartbeat);
      }
    }
    return std::nullopt;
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

  // The CPU time the daemon used so far: its threads' to the nanosecond
  // (the clock ticks of stat(5) are too coarse for a few ticks of an idle
  // daemon), and its waited-for children's.
  double cpuSeconds() const {
    double seconds = 0;
    for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid_))) {
      std::ifstream in(task.path() / "schedstat");
      std::uint64_t ns = 0;
      in >> ns;
      seconds += double(ns) / 1e9;
    }
    std::ifstream in(fmt::format("/proc/{}/stat", pid_));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    // Fields 16 and 17 of stat(5), counted from the state (field 3).
    const double childTicks = std::stod(f.at(13)) + std::stod(f.at(14));
    return seconds + childTicks / double(::sysconf(_SC_CLK_TCK));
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

struct Idle {
  double cpuSecondsPerHour;  // over whole ticks
  double betweenTicksMs;     // over the interval but for ten seconds about the tick
};

// From a few seconds after a tick ended, for kIdleTicks intervals, which
// hold as many ticks; the first of them is also measured without its tick.
std::optional<Idle> idleCpu(Sandbox& s) {
  if (!s.nextTickEnded()) return std::nullopt;
  std::this_thread::sleep_for(5s);
  const double start = s.cpuSeconds();
  const auto beforeTheTick = std::chrono::seconds(kInterval) - 10s;
  std::this_thread::sleep_for(beforeTheTick);
  const double between = s.cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(kIdleTicks * kInterval) - beforeTheTick);
  const double end = s.cpuSeconds();
  return Idle{.cpuSecondsPerHour = (end - start) * 3600.0 / double(kIdleTicks * kInterval),
              .betweenTicksMs = (between - start) * 1000.0};
}

// When the file was last written, on the steady clock.
Clock::time_point writtenAt(const std::string& path) {
  const auto written = std::filesystem::last_write_time(path);
  const auto age = std::chrono::file_clock::now() - written;
  return Clock::now() - std::chrono::duration_cast<Clock::duration>(age);
}

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

enum Kind { renamedIn, appended, zonesAdd, kinds };

struct Latencies {
  std::vector<double> all, byKind[kinds];
  std::vector<double> commandStartToUpload;  // zones add, from the command's start
  std::string error;
};

// The additions, one at a time at random moments, each timed from the
// change (for the zone command, its write of the managed include) to the
// controller storing the zone.
Latencies addZones(Sandbox& s) {
  Latencies out;
  std::mt19937 random(1);
  std::uniform_int_distribution<int> pauseMs(0, 1500);
  for (int i = 0; i < kAdditions; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
    const std::string zone = fmt::format("added-{:03}.example.net", i);
    const auto kind = Kind(i % kinds);
    auto changed = Clock::now();
    std::unique_ptr<testutil::BackgroundProgram> command;
    const std::string commandOut = s.harness().dir().file(fmt::format("add-{:03}.out", i));
    if (kind == renamedIn) {
      const std::string path = fmt::format("{}/panel/added-{:03}.conf", s.named(), i);
      std::ofstream(path + ".tmp") << zoneStatement(zone);
      std::filesystem::rename(path + ".tmp", path);
    } else if (kind == appended) {
      std::ofstream(fmt::format("{}/zones/part{:02}.conf", s.named(), i % kParts), std::ios::app)
          << zoneStatement(zone);
    } else {
      command = std::make_unique<testutil::BackgroundProgram>(s.zonesAdd(zone), commandOut);
    }
    const auto arrived = s.arrival(zone);
    if (command && command->wait(300s) != 0) {
      out.error = "vodarurer dns zones add failed: " + testutil::readAll(commandOut);
      return out;
    }
    if (!arrived) {
      out.error = "a zone did not reach the controller: " + zone;
      return out;
    }
    if (command) {
      out.commandStartToUpload.push_back(msBetween(changed, *arrived));
      changed = writtenAt(s.named() + "/managed.conf");
    }
    out.all.push_back(msBetween(changed, *arrived));
    out.byKind[kind].push_back(out.all.back());
  }
  return out;
}

// Both daemons run side by side, so that the idle figures share the
// machine's spells: one watching, which the zones are added to; one with
// the ticks alone, given one zone just after a tick. Each is measured idle
// before anything changes.
void BM_ChangeLatency(benchmark::State& state) {
  const int zones = int(state.range(0));
  if (!testutil::runningAsRoot()) {
    state.SkipWithError("the daemon runs as root in a private mount namespace");
    return;
  }
  for (auto _ : state) {
    Sandbox watching(zones, true), ticksOnly(zones, false);
    watching.start();
    ticksOnly.start();
    if (!watching.started(zones) || !ticksOnly.started(zones)) {
      state.SkipWithError("the first upload did not arrive");
      return;
    }
    // Idle first, while both daemons hold the same zones and files.
    std::optional<Idle> idleWatching, idleTicksOnly;
    std::thread other([&] { idleTicksOnly = idleCpu(ticksOnly); });
    idleWatching = idleCpu(watching);
    other.join();

    // A tick ended a few seconds ago: the next one brings this.
    std::ofstream(fmt::format("{}/zones/part00.conf", ticksOnly.named()), std::ios::app)
        << zoneStatement("beat-only.example.net");

    const Latencies added = addZones(watching);
    if (!added.error.empty()) {
      state.SkipWithError(added.error.c_str());
      return;
    }
    const auto tickMs = ticksOnly.arrival("beat-only.example.net")
                            ? ticksOnly.tickToUploadMs("beat-only.example.net")
                            : std::nullopt;
    if (!tickMs) {
      state.SkipWithError("the tick did not bring the zone");
      return;
    }

    state.counters["p50_ms"] = percentile(added.all, 0.50);
    state.counters["p99_ms"] = percentile(added.all, 0.99);
    state.counters["max_ms"] = *std::max_element(added.all.begin(), added.all.end());
    state.counters["renamed_in_p50_ms"] = percentile(added.byKind[renamedIn], 0.50);
    state.counters["appended_p50_ms"] = percentile(added.byKind[appended], 0.50);
    state.counters["zones_add_p50_ms"] = percentile(added.byKind[zonesAdd], 0.50);
    state.counters["zones_add_from_command_p50_ms"] = percentile(added.commandStartToUpload, 0.50);
    state.counters["zones_add_from_command_p99_ms"] = percentile(added.commandStartToUpload, 0.99);
    state.counters["tick_to_upload_ms"] = *tickMs;
    if (idleWatching) {
      state.counters["idle_cpu_s_per_h_watching"] = idleWatching->cpuSecondsPerHour;
      state.counters["between_ticks_cpu_ms_watching"] = idleWatching->betweenTicksMs;
    }
    if (idleTicksOnly) {
      state.counters["idle_cpu_s_per_h_ticks_only"] = idleTicksOnly->cpuSecondsPerHour;
      state.counters["between_ticks_cpu_ms_ticks_only"] = idleTicksOnly->betweenTicksMs;
    }
  }
}

BENCHMARK(BM_ChangeLatency)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
