/*
 * Builds a small DNS setup, one primary named and three secondaries, inside a private network
 * namespace, and lets a test change it while it runs. The constructor goes step by step and
 * returns at the first obstacle, leaving the reason in skip or failure, so a test reads both
 * before anything else. Both configurations are generated from zones_, which therefore has to be
 * current before either is rewritten. Later changes reach the servers through files and rndc,
 * while pausing uses signals.
 */
#include "slave_network.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "support/exec.h"
#include "testutil/process.h"

namespace vodarurer::testing {

namespace {

using namespace std::chrono_literals;

// The state letter of /proc/<pid>/stat: "T" once the process is stopped.
char processState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold spaces or a ')', so the last ')' is
  // sought. In "12 (named) S 1" it is at index 9 and the state at 11. An unreadable or short file
  // gives '?'.
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

}  // namespace

SlaveNetwork::SlaveNetwork(std::vector<std::string> zones) : zones_(std::move(zones)) {
  if (!testutil::runningAsRoot()) {
    skip = "named listens on port 53 as root";
    return;
  }
  if (!net_.entered()) {
    skip = "needs a network namespace of its own: " + net_.why();
    return;
  }
  // named listens only on the addresses an interface has.
  for (const char* ip : {kAllowed1, kAllowed2, kRefused}) {
    // Done only once the namespace is entered, or the addresses would land on the host's own
    // loopback.
    auto r = support::runCommand("ip", {"addr", "add", std::string(ip) + "/8", "dev", "lo"}, {.deadline = 10s});
    if (!r.ok()) {
      failure = "ip addr add " + std::string(ip) + ": " + r.output;
      return;
    }
  }
  primary_ = std::make_unique<testutil::NamedSandbox>(primaryConfig());
  for (const auto& zone : zones_) writeZoneFile(zone, 1);
  if (auto st = primary_->start(); !st) {
    failure = st.error().message() + "\n" + primary_->log();
    return;
  }
  // The primary comes first: secondaryConfig() asks it for its port.
  for (const char* ip : {kAllowed1, kAllowed2, kRefused}) {
    secondaries_.emplace_back(ip, std::make_unique<testutil::NamedSandbox>(secondaryConfig(ip)));
    if (auto st = secondaries_.back().second->start(); !st) {
      failure = st.error().message() + "\n" + secondaries_.back().second->log();
      return;
    }
  }
  for (const auto& zone : zones_) {
    if (!allSecondariesServe(zone)) {
      failure = "the secondaries did not transfer " + zone;
      return;
    }
  }
}

SlaveNetwork::~SlaveNetwork() {
  // Walks a copy, since resume() erases from paused_. A stopped process acts on no SIGTERM until
  // continued, so this comes before the members are destroyed.
  for (const auto& ip : std::vector<std::string>(paused_)) resume(ip);
}

testutil::NamedSandbox& SlaveNetwork::secondary(const std::string& ip) {
  for (auto& [address, named] : secondaries_) {
    if (address == ip) return *named;
  }
  throw std::runtime_error("no secondary at " + ip);
}

testutil::NamedConfig SlaveNetwork::primaryConfig() const {
  testutil::NamedConfig config;
  // kRefused is left out, which is what makes its transfers fail. Doubled braces are fmt's escape
  // for one.
  config.options = fmt::format("notify no;\n  allow-transfer {{ {}; {}; }};", kAllowed1, kAllowed2);
  for (const auto& zone : zones_) {
    config.topLevel += fmt::format("zone \"{0}\" {{ type primary; file \"{0}.db\"; }};\n", zone);
  }
  return config;
}

testutil::NamedConfig SlaveNetwork::secondaryConfig(const std::string& ip) const {
  testutil::NamedConfig config;
  // The transfer source is set so that the primary sees each secondary's own address, which its
  // allow-transfer list matches.
  config.options = fmt::format("listen-on port 53 {{ {0}; }};\n  transfer-source {0};\n  notify-source {0};", ip);
  for (const auto& zone : zones_) {
    config.topLevel += fmt::format(
        "zone \"{0}\" {{ type secondary; primaries {{ 127.0.0.1 port {1}; }}; file \"{0}.secondary\"; }};\n", zone,
        primary_->port());
  }
  return config;
}

void SlaveNetwork::writeZoneFile(const std::string& zone, int serial) {
  // The temporary stream closes at the end of the statement, so the file is complete before any
  // rndc call that follows.
  std::ofstream(primary_->dir() + "/" + zone + ".db")
      << fmt::format("$TTL 300\n@ IN SOA ns1.{0}. hostmaster.{0}. ( {1} 3600 600 86400 300 )\n@ IN NS ns1.{0}.\n"
                     "ns1 IN A 127.0.0.1\n",
                     zone, serial);
}

bool SlaveNetwork::allSecondariesServe(const std::string& zone) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until) {
    // kRefused is not asked, as it never gets a zone.
    if (secondary(kAllowed1).servesZone(zone) && secondary(kAllowed2).servesZone(zone)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

void SlaveNetwork::addZone(const std::string& zone) {
  zones_.push_back(zone);
  writeZoneFile(zone, 1);
  primary_->rewrite(primaryConfig());
  (void)primary_->rndc({"reconfig"});
  for (auto& [ip, named] : secondaries_) {
    named->rewrite(secondaryConfig(ip));
    (void)named->rndc({"reconfig"});
  }
}

void SlaveNetwork::bumpSerial(const std::string& zone, int serial) {
  writeZoneFile(zone, serial);
  (void)primary_->rndc({"reload", zone});
}

void SlaveNetwork::refresh(const std::string& ip, const std::string& zone) {
  (void)secondary(ip).rndc({"refresh", zone});
}

bool SlaveNetwork::pause(const std::string& ip) {
  // Never kill() with 0 or -1: the caller's own process group, or every
  // process.
  const pid_t pid = secondary(ip).pid();
  if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) return false;
  // Noted before the wait, so that the destructor continues the process even when the wait gives
  // up.
  paused_.push_back(ip);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (processState(pid) != 'T') {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void SlaveNetwork::resume(const std::string& ip) {
  if (const pid_t pid = secondary(ip).pid(); pid > 0) ::kill(pid, SIGCONT);
  std::erase(paused_, ip);
}

}  // namespace vodarurer::testing
