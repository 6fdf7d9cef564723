// A fleet against one controller: N real agents (their own loops, beat
// schedule, hold rules and re-upload after a failed heartbeat), each over a
// stand-in engine of 100 zones and its own link to one stand-in controller
// that counts the requests it serves and the bytes it sends, second by
// second. Time is simulated (support/sim_clock.h), so an hour of a
// thousand servers passes in seconds; the beats fall where real time would
// put them.
//
//   bench_fleet [--servers=1000] [--zones=100]
//
// Two scenarios, each with the beat offset on and off, at a 10 s and a 60 s
// interval (the shape must not depend on it): all servers start at the same
// instant; and the controller refuses connections for three intervals, then
// comes back. Printed as ratios of one run: the peak requests per second over
// the steady mean, the peak in the minute after recovery over the steady
// mean, and the bytes the controller sends per server per steady tick with
// and without ETags on the zone list.
//
// Bytes are each reply's body as the controller encodes it plus a status
// line and headers of kHeaderBytes (a minimal HTTP/1.1 reply's); a 304
// carries no body. The conditional zone list request itself is the
// controller client's (tested there); here the link answers as such a
// client would be answered.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "agent/agent.h"
#include "controller/api.h"
#include "dns/engine.h"
#include "logging/logging.h"
#include "support/sim_clock.h"

using namespace vodarurer;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kHeaderBytes = 130;
const std::string kOk = R"({"message":"ok"})";

struct Second {
  std::size_t requests = 0;
  std::size_t bytes = 0;
};

// What the controller serves, by whole second of simulated time.
class FleetController {
 public:
  FleetController(const support::Clock& clock, bool etags) : clock_(clock), etags_(etags) {}

  // Connections are refused in [from, to): nothing is served or counted.
  void refuseBetween(support::Clock::TimePoint from, support::Clock::TimePoint to) {
    downFrom_ = from;
    downTo_ = to;
  }
  bool down() const { return clock_.now() >= downFrom_ && clock_.now() < downTo_; }
  bool etags() const { return etags_; }

  void served(std::size_t bodyBytes) {
    const auto second = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
    std::lock_guard lock(mu_);
    Second& s = seconds_[second];
    s.requests++;
    s.bytes += kHeaderBytes + bodyBytes;
  }

  // Requests and bytes in [from, to) seconds, and the busiest second's requests.
  struct Window {
    std::size_t requests = 0, bytes = 0, peak = 0;
  };
  Window window(std::int64_t from, std::int64_t to) const {
    std::lock_guard lock(mu_);
    Window w;
    for (auto it = seconds_.lower_bound(from); it != seconds_.end() && it->first < to; ++it) {
      w.requests += it->second.requests;
      w.bytes += it->second.bytes;
      w.peak = std::max(w.peak, it->second.requests);
    }
    return w;
  }

 private:
  const support::Clock& clock_;
  const bool etags_;
  support::Clock::TimePoint downFrom_{}, downTo_{};
  mutable std::mutex mu_;
  std::map<std::int64_t, Second> seconds_;
};

// One server's link: the controller's answers to this server, with the zones
// it stored for it.
class Link : public controller::API {
 public:
  explicit Link(FleetController& controller) : controller_(controller) {}

  Result<std::string> SendLastSeenMsg() override {
    if (auto st = answer(kOk.size()); !st) return fail(st.error());
    return std::string("ok");
  }
  Status SendVersion(const std::string&) override { return answer(kOk.size()); }
  Status SendPanelInfo(const std::string&) override { return answer(kOk.size()); }
  Status SendDNSServerType(const std::string&) override { return answer(kOk.size()); }
  Result<std::vector<std::string>> FetchSlaveIPs() override {
    if (auto st = answer(std::string_view("127.0.0.2,127.0.0.3").size()); !st) return fail(st.error());
    return std::vector<std::string>{"127.0.0.2", "127.0.0.3"};
  }
  Result<controller::ControllerZones> FetchControllerZones(std::size_t) override {
    const bool unchanged = controller_.etags() && askedAbout_ == version_;
    std::size_t body = 0;
    if (!unchanged) {
      body = 2;  // []
      for (const auto& zone : stored_) body += fmt::format(R"({{"zone":"{}","owner":"N/A"}},)", zone).size();
    }
    if (auto st = answer(body); !st) return fail(st.error());
    askedAbout_ = version_;
    return std::make_shared<const dns::ZoneList>(stored_.begin(), stored_.end());
  }
  Status SendZonesRemoval(const std::vector<std::string>& zones) override {
    for (const auto& zone : zones) {
      if (auto st = answer(kOk.size()); !st) return st;
      if (stored_.erase(zone)) version_++;
    }
    return {};
  }
  controller::UploadOutcome bulkInsert(const std::vector<std::string>& zones, const controller::OwnerMap*,
                                       support::Clock::TimePoint, const controller::UploadProgress&) override {
    controller::UploadOutcome outcome;
    for (std::size_t first = 0; first < zones.size(); first += 1000) {
      const std::size_t n = std::min<std::size_t>(1000, zones.size() - first);
      if (auto st = answer(fmt::format(R"({{"message":"ok","accepted":{0},"rejected":0,"received":{0}}})", n).size());
          !st) {
        outcome.error = st.error();
        return outcome;
      }
      stored_.insert(zones.begin() + std::ptrdiff_t(first), zones.begin() + std::ptrdiff_t(first + n));
      version_++;
      outcome.acknowledged += n;
    }
    return outcome;
  }

 private:
  Status answer(std::size_t bodyBytes) {
    if (controller_.down()) return fail("connection refused");
    controller_.served(bodyBytes);
    return {};
  }

  FleetController& controller_;
  std::set<std::string> stored_;
  std::uint64_t version_ = 1, askedAbout_ = 0;
};

class FleetEngine : public dns::Engine {
 public:
  explicit FleetEngine(int server, int zones) {
    for (int z = 0; z < zones; z++) zones_.push_back(fmt::format("zone{}.server{}.example", z, server));
  }
  Status HealthCheck() override { return {}; }
  bool LastListingComplete() override { return true; }
  dns::ZoneList ListLocalZones() override { return dns::ZoneList(zones_); }
  void Reload() override {}
  dns::EngineKind Kind() const override { return dns::EngineKind::bind; }
  Status Validate() override { return {}; }
  bool EnsureSlaves(const dns::SlaveList&) override { return false; }
  void ReloadAfterEdit() override {}
  Result<bool> RemoveManagedBlock() override { return false; }
  bool ReloadPending() const override { return false; }
  dns::CoverageVerdict CheckCoverage(const dns::SlaveList&, dns::CoverageLog& log) override {
    log.report({"covered", dns::CoverageLogRule::onChange});
    return {};
  }
  dns::HealthReport Audit(const dns::SlaveList&) override { return {}; }
  std::shared_ptr<const support::WatchList> ListingSources() override { return nullptr; }
  std::unique_ptr<dns::LocalServer> OpenLocalServer() override { return nullptr; }

 private:
  std::vector<std::string> zones_;
};

// The machine's own files but for its machine id.
class MachineFiles : public support::FileSystemWrapper {
 public:
  explicit MachineFiles(int server)
      : FileSystemWrapper(support::systemFileSystem()),
        id_(fmt::format("{:032x}\n", 0x9e3779b97f4a7c15ull * unsigned(server + 1))) {}
  support::FileRead read(const std::string& path) const override {
    if (path == "/etc/machine-id") return {true, id_};
    return target().read(path);
  }

 private:
  std::string id_;
};

struct Scenario {
  int servers = 1000;
  int zones = 100;
  std::chrono::seconds interval{10};
  bool spread = true;
  bool etags = true;
  bool outage = false;  // connections refused in the sixth to the eighth interval
};

struct Figures {
  double steadyPeak = 0;    // the busiest steady second ÷ the steady mean: how evenly the beats fall
  double startPeak = 0;     // the busiest second ÷ the steady mean
  double recoveryPeak = 0;  // the busiest second of the minute after recovery ÷ the steady mean
  double bytesPerTick = 0;  // per server per steady tick
};

Figures run(const Scenario& s) {
  bench::SimClock clock(s.servers);
  FleetController controller(clock, s.etags);
  const auto start = clock.now();
  const auto I = s.interval;
  if (s.outage) controller.refuseBetween(start + 5 * I, start + 8 * I);

  std::vector<std::unique_ptr<MachineFiles>> files;
  std::vector<std::unique_ptr<agent::Agent>> agents;
  for (int i = 0; i < s.servers; i++) {
    files.push_back(std::make_unique<MachineFiles>(i));
    config::Config cfg;
    cfg.Controller = "controller.fleet.test";
    cfg.Interval = I.count();
    cfg.SpreadBeats = s.spread;
    cfg.DNSServer = "bind";
    cfg.WatchChanges = false;  // the beats are the figure; a change between them is not
    auto engine = std::make_shared<FleetEngine>(i, s.zones);
    const support::System system{.clock = clock, .files = *files.back()};
    auto engines = std::make_unique<agent::backendManager>(engine, cfg, system);
    // The engine given is the one the configuration names: nothing to detect.
    engines->detectFn = [](int, std::chrono::nanoseconds) { return std::optional<dns::EngineKind>(); };
    engines->newBackendFn = [engine](dns::EngineKind) { return engine; };
    auto a = std::make_unique<agent::Agent>(std::make_shared<Link>(controller), std::move(engines),
                                            agent::Metadata{"bench", "", ""}, cfg, system);
    a->detectPanel = [] { return std::string("N/A"); };
    a->buildOwners = [](const std::vector<std::string>&, const std::string&) { return controller::OwnerMap{}; };
    // The daemon's health report at start; its requests are the agent's.
    a->runHealthCheck = [](const dns::SlaveList&, const config::Config&) { return agent::HealthSummary{}; };
    agents.push_back(std::move(a));
  }

  const auto end = start + (s.outage ? 8 * I + 60s + 2 * I : 5 * I);
  std::vector<std::thread> loops;
  for (auto& a : agents) {
    loops.emplace_back([&clock, &a] {
      support::CancelToken cancel;
      a->Run(cancel);
      clock.leave();
    });
  }
  clock.runUntil(end);
  for (auto& t : loops) t.join();

  auto second = [&](support::Clock::TimePoint t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  // Steady: the fourth and fifth intervals, every server past its first
  // upload and the list it changed, with or without the offset.
  const auto steady = controller.window(second(start + 3 * I), second(start + 5 * I));
  const double mean = double(steady.requests) / double(2 * I.count());
  Figures f;
  f.steadyPeak = double(steady.peak) / mean;
  f.startPeak = double(controller.window(second(start), second(start + 5 * I)).peak) / mean;
  f.bytesPerTick = double(steady.bytes) / (2.0 * s.servers);
  if (s.outage) {
    const auto back = start + 8 * I;
    f.recoveryPeak = double(controller.window(second(back), second(back + 60s)).peak) / mean;
  }
  return f;
}

int flag(int argc, char** argv, const std::string& name, int fallback) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.starts_with(name + "=")) return std::atoi(a.c_str() + name.size() + 1);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int servers = flag(argc, argv, "--servers", 1000);
  const int zones = flag(argc, argv, "--zones", 100);
  logging::Capture quiet;  // the agents' own lines are not the figure
  std::printf("%d servers, %d zones each; ratios to the steady mean of requests per second\n", servers, zones);
  std::printf("%-9s %-7s | %-11s %-10s %-13s | %-18s %-18s\n", "interval", "offset", "steady_peak", "start_peak",
              "recovery_peak", "bytes/tick ETags", "bytes/tick without");
  for (auto interval : {10s, 60s}) {
    for (bool spread : {true, false}) {
      Scenario s{.servers = servers, .zones = zones, .interval = interval, .spread = spread};
      const Figures withETags = run(s);
      s.etags = false;
      const Figures without = run(s);
      s.etags = true;
      s.outage = true;
      const Figures recovery = run(s);
      quiet.clear();
      std::printf("%-9s %-7s | %-11.2f %-10.2f %-13.2f | %-18.0f %-18.0f\n",
                  fmt::format("{}s", interval.count()).c_str(), spread ? "on" : "off", withETags.steadyPeak,
                  withETags.startPeak, recovery.recoveryPeak, withETags.bytesPerTick, without.bytesPerTick);
    }
  }
  std::printf("steady_peak: the busiest second of two steady intervals, the floor the placement of the beats\n"
              "sets (a thousand servers over 60 s put about 17 in a second, and chance varies that more);\n"
              "start_peak: the busiest second of the first five intervals (all servers started at once);\n"
              "recovery_peak: the busiest second of the minute after three intervals of refused connections;\n"
              "bytes/tick: what the controller sends one server per steady tick (replies with %zu bytes of\n"
              "status line and headers each; a 304 has no body). Targets with the offset on: both peaks <= 1.5,\n"
              "<= 1024 bytes per unchanged steady tick with ETags.\n",
              kHeaderBytes);
  return 0;
}
