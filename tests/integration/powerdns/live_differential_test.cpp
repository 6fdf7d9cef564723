// Generated configurations a live pdns_server accepts (switches, access
// lists with networks and refusals, notify targets in the forms the server
// takes, include-dir files read after the block, zone kinds and the zones'
// own metadata), each run twice: as the administrator left it, and after
// the program's own edit and restart. Each time the server's behaviour is
// recorded: who may transfer each zone (dig -b from slave and bystander
// loopback addresses) and whom it notifies (listeners in a network of the
// case's own). Then:
// - every slave is served every zone, or the verdict says which zones are
//   not, on which side, and the verdict never says more than the server
//   does ("lies");
// - no other address gains or loses a transfer or a NOTIFY, unless the
//   program said so when it switched something on;
// - the -v audit tells the same verdict.
//
// A few seeds run in the suite; VODARURER_PDNS_CASES=N (and
// VODARURER_PDNS_FIRST_SEED=S) runs more, as the README says.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dns/powerdns/backend.h"
#include "dns/powerdns/audit.h"
#include "dns/powerdns/conf_syntax.h"
#include "logging/logging.h"
#include "testutil/dir_first_runner.h"
#include "testutil/notify_listener.h"
#include "testutil/pdns_sandbox.h"
#include "testutil/private_network.h"

namespace dns = vodarurer::dns;
namespace pdns = vodarurer::dns::powerdns;
using namespace std::chrono_literals;
using vodarurer::testutil::DirFirstRunner;
using vodarurer::testutil::NotifyListener;
using vodarurer::testutil::PdnsSandbox;
using vodarurer::testutil::PrivateNetwork;
using Lines = std::vector<std::string>;

namespace {

// Where transfers are asked from, and where NOTIFY is listened for (port 53,
// and 5300 for 127.0.0.14).
const Lines kSources = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.10", "127.0.0.11", "127.0.0.12",
                        "127.0.0.13", "::1"};
const Lines kListened = {"127.0.0.2", "127.0.0.3", "127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13", "::1"};
const Lines kSlavePool = {"127.0.0.2", "127.0.0.3", "::1"};
constexpr const char* kOtherPort = "127.0.0.14";
// A primary zone whose ALSO-NOTIFY reaches this address tells that the
// server has gone through its zones once the serials changed.
constexpr const char* kSentinelTarget = "127.0.0.250";

struct Zone {
  std::string name, kind;
  Lines alsoNotify, allowAXFRFrom;
};

struct Case {
  unsigned seed = 0;
  std::string conf, included;  // the administrator's lines; an include-dir file's
  std::vector<Zone> zones;     // the zones uploaded
  std::string sentinel;
  Lines slaves;

  std::string shown() const {
    std::string out = fmt::format("seed {}\npdns.conf:\n{}include-dir file:\n{}zones:", seed, conf, included);
    for (const auto& z : zones) {
      out += fmt::format(" {} {} also-notify=[{}] allow-axfr-from=[{}];", z.name, z.kind, fmt::join(z.alsoNotify, " "),
                         fmt::join(z.allowAXFRFrom, " "));
    }
    return out + fmt::format("\nslaves: {}\n", fmt::join(slaves, " "));
  }
};

class CaseGenerator {
 public:
  explicit CaseGenerator(unsigned seed) : rng_(seed), seed_(seed) {}

  Case make() {
    Case c{.seed = seed_, .conf = conf(), .included = {}, .zones = {}, .sentinel = {}, .slaves = {}};
    if (chance(30)) c.included = included(c.conf.find("also-notify=") != std::string::npos);
    const int zones = 2 + pick(2);
    for (int i = 1; i <= zones; i++) c.zones.push_back(zone(fmt::format("z{}.c{}.test", i, seed_)));
    c.sentinel = fmt::format("sentinel.c{}.test", seed_);
    for (const auto& s : kSlavePool) {
      if (chance(55)) c.slaves.push_back(s);
    }
    if (c.slaves.empty()) c.slaves.push_back(oneOf(kSlavePool));
    return c;
  }

 private:
  bool chance(int percent) { return int(rng_() % 100) < percent; }
  int pick(int n) { return int(rng_() % unsigned(n)); }
  const std::string& oneOf(const Lines& v) { return v[std::size_t(pick(int(v.size())))]; }

  std::string items(const Lines& from, int most) {
    Lines chosen;
    for (int n = 1 + pick(most); n > 0; n--) chosen.push_back(oneOf(from));
    return fmt::format("{}", fmt::join(chosen, chance(20) ? " " : ", "));
  }

  const Lines access_ = {"127.0.0.0/24", "127.0.0.0/28", "!127.0.0.0/28", "127.0.0.8/29", "!127.0.0.8/29",
                         "127.0.0.1",    "127.0.0.2",    "!127.0.0.2",    "127.0.0.3",    "!127.0.0.3",
                         "127.0.0.10",   "!127.0.0.11",  "127.0.0.12",    "!127.0.0.13",  "::1",
                         "!::1",         "[::1]",        "::ffff:127.0.0.11", "0.0.0.0/0", "10.0.0.0/8"};
  const Lines notify_ = {"127.0.0.10", "127.0.0.11", "0177.0.0.11", "127.12",     "127.0.0.13:0",
                         "127.0.0.14:5300", "127.0.14:5300", "[::1]", "::1",      "127.0.0.2",
                         "127.0.0.3:5300",  "::ffff:127.0.0.10"};

  std::string conf() {
    std::string text;
    if (int p = pick(100); p < 45) {
      text += "primary=yes\n";
    } else if (p < 55) {
      text += "master=yes\n";
    } else if (p < 65) {
      text += "primary=no\n";
    }
    if (int p = pick(100); p < 12) {
      text += "disable-axfr=yes\n";
    } else if (p < 20) {
      text += "disable-axfr=no\n";
    }
    if (chance(75)) text += "allow-axfr-ips=" + items(access_, 4) + "\n";
    if (chance(15)) text += "allow-axfr-ips+=" + oneOf(access_) + "\n";
    if (chance(60)) text += "also-notify=" + items(notify_, 3) + "\n";
    if (chance(15)) text += "forward-notify=127.0.0.11\n";
    return text;
  }

  // "+=" on a list the server has empty and never set stops it.
  std::string included(bool alsoNotifySet) {
    Lines choices = {"disable-axfr=yes", "primary=no", "allow-axfr-ips=" + oneOf(access_),
                     "allow-axfr-ips+=" + oneOf(access_), "also-notify=" + oneOf(notify_), "only-notify=0.0.0.0/0"};
    if (alsoNotifySet) choices.push_back("also-notify+=" + oneOf(notify_));
    std::string text;
    for (int n = 1 + pick(2); n > 0; n--) text += oneOf(choices) + "\n";
    return text;
  }

  Zone zone(std::string name) {
    const int p = pick(100);
    Zone z{.name = std::move(name),
           .kind = p < 75 ? "primary" : p < 92 ? "native" : "secondary",
           .alsoNotify = {},
           .allowAXFRFrom = {}};
    if (chance(20)) z.alsoNotify.push_back(oneOf({"127.0.0.13", "127.0.0.3", "::1"}));
    if (chance(20)) z.allowAXFRFrom.push_back(oneOf({"127.0.0.11/32", "127.0.0.2", "127.0.0.0/24", "::1"}));
    return z;
  }

  std::mt19937 rng_;
  unsigned seed_;
};

// What the server did: who could transfer which zone, who was notified.
struct Matrix {
  std::set<std::pair<std::string, std::string>> transfers;  // (source, zone)
  NotifyListener::Received notified;                       // (target, zone); another port as "address:port"
};

bool runsAsPrimary(const PdnsSandbox& server) {
  const auto values = pdns::listedValues(server.control({"current-config"}).output);
  auto it = values.find("primary");
  return it != values.end() && pdns::pdnsSwitchOn(it->second);
}

// Records the server's behaviour; fails in words when it cannot tell.
std::optional<std::string> record(const PdnsSandbox& server, const Case& c, NotifyListener& on53,
                                  NotifyListener& onOtherPort, NotifyListener& sentinel, Matrix& out) {
  for (const auto& zone : c.zones) {
    for (const auto& source : kSources) {
      if (server.axfr(zone.name, source, source.find(':') == std::string::npos ? "127.0.0.1" : "::1")) {
        out.transfers.emplace(source, zone.name);
      }
    }
  }
  on53.clear();
  onOtherPort.clear();
  sentinel.clear();
  for (const auto& zone : c.zones) {
    if (!server.pdnsutil({"increase-serial", zone.name}).ok()) return "increase-serial " + zone.name;
  }
  if (!server.pdnsutil({"increase-serial", c.sentinel}).ok()) return "increase-serial " + c.sentinel;
  if (runsAsPrimary(server)) {
    if (!sentinel.waitFor(kSentinelTarget, c.sentinel, 15s)) return "the sentinel zone was not notified";
    std::this_thread::sleep_for(700ms);
  } else {
    std::this_thread::sleep_for(2500ms);  // the server looks every second (xfr-cycle-interval)
  }
  out.notified = on53.received();
  for (const auto& [address, zone] : onOtherPort.received()) out.notified.emplace(address + ":5300", zone);
  return std::nullopt;
}

std::string zoneSetUp(const PdnsSandbox& server, const Case& c) {
  std::vector<Zone> all = c.zones;
  all.push_back({.name = c.sentinel, .kind = "primary", .alsoNotify = {kSentinelTarget}, .allowAXFRFrom = {}});
  for (const auto& z : all) {
    if (auto made = server.createZone(z.name, z.kind == "native" ? "" : z.kind); !made) return made.error().message();
    for (const auto& [kind, items] : {std::pair{"ALSO-NOTIFY", z.alsoNotify}, {"ALLOW-AXFR-FROM", z.allowAXFRFrom}}) {
      if (items.empty()) continue;
      Lines args = {"set-meta", z.name, kind};
      args.insert(args.end(), items.begin(), items.end());
      if (!server.pdnsutil(args).ok()) return "set-meta " + z.name;
    }
  }
  return "";
}

struct Outcome {
  Case c;
  std::string failure;  // the case could not be run
  dns::CoverageVerdict verdict;
  Lines auditCoverage;  // the audit's coverage results
  Matrix before, after;
  bool restarted = false;
  Lines log;  // the program's lines about this case
};

}  // namespace

namespace {

// One case, in the calling thread's network.
Outcome runCase(const Case& c, const vodarurer::logging::Capture& capture) {
  Outcome out;
  out.c = c;
  PdnsSandbox server(c.conf);
  if (!c.included.empty()) {
    const std::string dir = server.dir() + "/pdns.d";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/x.conf") << c.included;
    std::ofstream(server.confPath(), std::ios::app) << "include-dir=" << dir << "\n";
  }
  if (auto failed = zoneSetUp(server, c); !failed.empty()) return out.failure = failed, out;
  if (!server.start()) return out.failure = "pdns_server does not start:\n" + server.log(), out;
  NotifyListener on53(kListened), onOtherPort({kOtherPort}, 5300), sentinel({kSentinelTarget});
  if (!on53.listening() || !onOtherPort.listening() || !sentinel.listening()) {
    return out.failure = on53.why() + onOtherPort.why() + sentinel.why(), out;
  }
  if (auto failed = record(server, c, on53, onOtherPort, sentinel, out.before)) return out.failure = *failed, out;

  const DirFirstRunner runner(server.wrapperDir());
  pdns::Backend engine({c.sentinel}, server.pdnsutilWrapper(), vodarurer::support::System{.runner = runner},
                       pdns::Places{.pdnsutilCandidates = {},
                                    .confCandidates = {server.confPath()},
                                    .defaultConfPath = server.confPath()});
  const dns::SlaveList slaves(c.slaves);
  if (engine.EnsureSlaves(slaves)) engine.ReloadAfterEdit();
  out.restarted = server.answering();
  if (!out.restarted) return out.failure = "pdns_server does not answer after the edit:\n" + server.log(), out;
  out.verdict = engine.checkCoverage(slaves).verdict;
  for (const auto& result : engine.Audit(slaves).Results) {
    if (result.Check == "coverage") out.auditCoverage.push_back(result.Message);
  }
  if (auto failed = record(server, c, on53, onOtherPort, sentinel, out.after)) return out.failure = *failed, out;
  const std::string token = fmt::format(".c{}.test", c.seed);
  for (const auto& line : capture.lines()) {
    if (line.find(token) != std::string::npos || line.find(server.dir()) != std::string::npos) out.log.push_back(line);
  }
  return out;
}

struct Figures {
  int cases = 0, served = 0, notServed = 0, lies = 0, silentChanges = 0, saidChanges = 0;
  std::map<std::string, int> reasons;  // cases with a slave not served for the reason
  Lines problems;
};

bool logged(const Lines& log, std::initializer_list<std::string_view> all) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
    return std::all_of(all.begin(), all.end(), [&](std::string_view part) { return line.find(part) != std::string::npos; });
  });
}

// Whether the verdict of a slave tells the server's behaviour for it.
void judgeSlave(const Outcome& o, const std::string& slave, Figures& f) {
  const dns::SlaveVerdict* verdict = o.verdict.find(slave);
  auto lie = [&](const std::string& what) {
    f.lies++;
    f.problems.push_back(fmt::format("{}: {}\n{}", slave, what, o.c.shown()));
  };
  if (!verdict) return lie("no verdict");
  for (const auto& zone : o.c.zones) {
    const bool transfers = o.after.transfers.contains({slave, zone.name});
    const bool notified = o.after.notified.contains({slave, zone.name});
    bool toldTransfer = false, toldNotify = false;
    for (const auto& gap : verdict->gaps) {
      const bool named = std::find(gap.zones.begin(), gap.zones.end(), zone.name) != gap.zones.end();
      if (!gap.zones.empty() && !named) continue;
      toldTransfer = toldTransfer || gap.transfer;
      toldNotify = toldNotify || gap.notify;
      // A reason said for every zone holds on each of its sides; one said
      // for a zone on at least one of them.
      const bool holds = gap.zones.empty() ? (!gap.transfer || !transfers) && (!gap.notify || !notified)
                                           : (gap.transfer && !transfers) || (gap.notify && !notified);
      if (!holds) lie(fmt::format("{} is said of {}, which it transfers={} notified={}", dns::coverageReasonName(gap.reason), zone.name, transfers, notified));
    }
    if (!transfers && !toldTransfer) lie("may not transfer " + zone.name + ", and the verdict does not say so");
    if (!notified && !toldNotify) lie("is not notified of " + zone.name + ", and the verdict does not say so");
  }
}

// What another address may do with a zone does not change unless said.
void judgeBystanders(const Outcome& o, Figures& f) {
  const std::string include = o.c.included.empty() ? "\x01" : "/pdns.d/x.conf";
  const auto isSlave = [&](const std::string& a) {
    return std::find(o.c.slaves.begin(), o.c.slaves.end(), a) != o.c.slaves.end();
  };
  const auto changed = [&](bool said, const std::string& what) {
    if (said) {
      f.saidChanges++;
      return;
    }
    f.silentChanges++;
    f.problems.push_back(what + "\n" + o.c.shown());
  };
  Lines targets = kListened;
  targets.push_back(std::string(kOtherPort) + ":5300");
  for (const auto& zone : o.c.zones) {
    for (const auto& source : kSources) {
      const bool was = o.before.transfers.contains({source, zone.name});
      if (isSlave(source) || was == o.after.transfers.contains({source, zone.name})) continue;
      changed(!was && (logged(o.log, {"zone " + zone.name + " now lets transfer"}) ||
                       logged(o.log, {include, "sets allow-axfr-ips after"})),
              fmt::format("{} {} {}", source, was ? "lost the transfer of" : "may now transfer", zone.name));
    }
    for (const auto& target : targets) {
      const bool was = o.before.notified.contains({target, zone.name});
      if (isSlave(target) || was == o.after.notified.contains({target, zone.name})) continue;
      changed(!was && (logged(o.log, {"zone " + zone.name + " now sends NOTIFY"}) ||
                       logged(o.log, {include, "sets also-notify after"}) ||
                       logged(o.log, {include, "sets only-notify after"})),
              fmt::format("{} {} NOTIFY of {}", target, was ? "no longer gets" : "now gets", zone.name));
    }
  }
}

void judge(const Outcome& o, Figures& f) {
  f.cases++;
  if (!o.failure.empty()) {
    f.problems.push_back("could not be run: " + o.failure + "\n" + o.c.shown());
    return;
  }
  const int liesBefore = f.lies;
  for (const auto& slave : o.c.slaves) judgeSlave(o, slave, f);
  judgeBystanders(o, f);
  const Lines gaps = dns::coverageGapLines(o.verdict);
  const Lines audited = o.verdict.covered() ? Lines{fmt::format("every zone is served to all {} node IPs",
                                                                o.verdict.slaves.size())}
                                            : gaps;
  if (o.auditCoverage != audited) {
    f.lies++;
    f.problems.push_back(fmt::format("the audit says [{}], the verdict [{}]\n{}", fmt::join(o.auditCoverage, " | "),
                                     fmt::join(gaps, " | "), o.c.shown()));
  }
  if (f.lies != liesBefore) return;
  if (o.verdict.covered()) {
    f.served++;
    return;
  }
  f.notServed++;
  std::set<std::string> reasons;
  for (const auto& slave : o.verdict.slaves) {
    for (const auto& gap : slave.gaps) reasons.emplace(dns::coverageReasonName(gap.reason));
  }
  for (const auto& r : reasons) f.reasons[r]++;
}

unsigned fromEnvironment(const char* name, unsigned fallback) {
  const char* value = std::getenv(name);
  return value && *value ? unsigned(std::strtoul(value, nullptr, 10)) : fallback;
}

}  // namespace

TEST(PowerDNSLiveDifferential, EverySlaveServedOrToldAndNoOneElseChanges) {
  const unsigned cases = fromEnvironment("VODARURER_PDNS_CASES", 8);
  const unsigned first = fromEnvironment("VODARURER_PDNS_FIRST_SEED", 1);
  const unsigned workers = std::min(cases, fromEnvironment("VODARURER_PDNS_WORKERS", 4));
  vodarurer::logging::Capture capture;
  std::vector<Outcome> outcomes(cases);
  std::atomic<unsigned> next{0};
  std::vector<std::thread> threads;
  std::mutex skipped;
  std::string why;
  for (unsigned w = 0; w < workers; w++) {
    threads.emplace_back([&] {
      // Each worker's servers, listeners and probes in a network of its own.
      PrivateNetwork net;
      if (!net.entered()) {
        std::lock_guard lock(skipped);
        why = net.why();
        return;
      }
      for (unsigned i; (i = next++) < cases;) outcomes[i] = runCase(CaseGenerator(first + i).make(), capture);
    });
  }
  for (auto& t : threads) t.join();
  if (!why.empty()) GTEST_SKIP() << why;

  Figures f;
  for (const auto& o : outcomes) judge(o, f);
  std::string reasons;
  for (const auto& [reason, n] : f.reasons) reasons += fmt::format("{}{} {}", reasons.empty() ? "" : ", ", reason, n);
  std::cout << fmt::format("PowerDNS live differential, seeds {}-{}: {} cases, {} served, {} truthfully not served "
                           "({}), lies: {}, bystanders changed: {} (and {} changes said when a switch was turned on)\n",
                           first, first + cases - 1, f.cases, f.served, f.notServed, reasons, f.lies, f.silentChanges,
                           f.saidChanges);
  EXPECT_EQ(f.served + f.notServed, f.cases);
  EXPECT_EQ(f.lies, 0);
  EXPECT_EQ(f.silentChanges, 0);
  for (const auto& problem : f.problems) ADD_FAILURE() << problem;
}
