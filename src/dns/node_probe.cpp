/*
 * Checks whether DNS nodes answer a ping and accept a TCP connection on port 53, and words the
 * outcome as one line per node. probeNodes shares the list among worker threads through an atomic
 * index; probeNode runs the two probes one after the other and has formatNodeLine build the
 * summary. Nodes whose turn comes after the common time budget has run out get a "not probed" line
 * instead.
 */
#include "dns/node_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "support/textfmt.h"

namespace vodarurer::dns {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kConnectTimeout = 3s;
constexpr int kDNSPort = 53;

// Cuts off fractions, so an answer after 0.8 ms is reported as 0.
std::int64_t millisSince(const support::Clock& clock, support::Clock::TimePoint start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
}

const char* verdict(bool pingOK, bool tcpOK) {
  if (pingOK) return tcpOK ? "Looking sharp — DNS port wide open" : "Pings fine but port 53 is MIA — firewall ate it?";
  return tcpOK ? "ICMP blocked but DNS works — stealth mode engaged"
               : "Ghost node — nothing responds. Check if it's alive!";
}

// Connects a non-blocking socket within the time-out; true when the
// connection was made.
bool connectWithin(int fd, const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout,
                   const support::Clock& clock) {
  if (::connect(fd, addr, len) == 0) return true;
  // EINPROGRESS is the normal answer of a non-blocking connect still under way; any other error is
  // final.
  if (errno != EINPROGRESS) return false;
  // Fixed once, so that a poll interrupted by a signal resumes with the rest only: after 1200 of
  // 3000 ms, it waits 1800 more.
  const auto deadline = clock.now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
    // A negative time-out would make poll wait without limit.
    if (left.count() < 0) left = 0ms;
    pollfd pfd{fd, POLLOUT, 0};
    int n = ::poll(&pfd, 1, int(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    int err = 0;
    socklen_t errLen = sizeof err;
    // poll also wakes for a refused connection; only SO_ERROR tells whether it was made.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0 && err == 0;
  }
}

NodeConnResult probeNode(const SlaveList::Entry& node, const support::System& system) {
  NodeConnResult r;
  r.IP = node.text;
  // An entry without an address fails both probes without anything being run, and its text still
  // appears in the summary.
  const ProbeOutcome ping = node.address ? probePing(*node.address, system) : ProbeOutcome{};
  const ProbeOutcome tcp = node.address ? probeTCP53(*node.address, system.clock) : ProbeOutcome{};
  r.PingOK = ping.ok;
  r.PingMs = ping.ms;
  r.TCP53OK = tcp.ok;
  r.TCP53Ms = tcp.ms;
  r.Summary = formatNodeLine(r.IP, r.PingOK, r.PingMs, r.TCP53OK, r.TCP53Ms);
  return r;
}

NodeConnResult notProbed(const SlaveList::Entry& node) {
  NodeConnResult r;
  r.IP = node.text;
  r.Summary = fmt::format("  {} not probed — the probes took their {} already", support::padRight(r.IP, 18),
                          support::formatDuration(kProbesBudget));
  return r;
}

}  // namespace

ProbeOutcome probePing(const support::IPAddress& address, const support::System& system) {
  const auto start = system.clock.now();
  auto run = system.runner.run("ping", {"-c", "1", "-W", "3", address.str()}, {.deadline = kHealthCommandTimeout});
  // The time returned below covers the whole run of the ping program, its start included, not just
  // the round trip.
  if (!run.started || !run.ok() || run.timedOut) return {};
  return {true, millisSince(system.clock, start)};
}

ProbeOutcome probeTCP53(const support::IPAddress& address, const support::Clock& clock) {
  sockaddr_storage storage{};
  socklen_t len = 0;
  const auto& bytes = address.bytes();
  if (!address.isV4()) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(kDNSPort);
    std::memcpy(&a->sin6_addr, bytes.data(), bytes.size());
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(kDNSPort);
    std::memcpy(&a->sin_addr, bytes.data() + 12, 4);
    len = sizeof *a;
  }
  const auto start = clock.now();
  // Close-on-exec keeps the socket out of ping processes that other workers start meanwhile.
  int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  const bool connected = connectWithin(fd, reinterpret_cast<const sockaddr*>(&storage), len, kConnectTimeout, clock);
  ::close(fd);
  if (!connected) return {};
  return {true, millisSince(clock, start)};
}

std::string formatNodeLine(const std::string& ip, bool pingOK, std::int64_t pingMs, bool tcpOK, std::int64_t tcpMs) {
  std::string pingPart = pingOK ? fmt::format("✓ ping ({}ms)", pingMs) : "✗ ping";
  std::string tcpPart = tcpOK ? fmt::format("✓ tcp/53 ({}ms)", tcpMs) : "✗ tcp/53";
  return "  " + support::padRight(ip, 18) + " " + pingPart + " | " + tcpPart + "  — " + verdict(pingOK, tcpOK);
}

std::vector<NodeConnResult> probeNodes(const SlaveList& nodes, const support::System& system) {
  const std::vector<SlaveList::Entry>& nodeIPs = nodes.entries();
  // Sized before any thread starts, so workers write to separate elements and need no lock.
  std::vector<NodeConnResult> results(nodeIPs.size());
  std::atomic<std::size_t> next{0};
  const auto until = system.clock.now() + kProbesBudget;
  // Each worker takes the next node not yet taken and writes its result at
  // the node's own position, so the order is the input order.
  auto work = [&] {
    for (std::size_t i = next++; i < nodeIPs.size(); i = next++) {
      // The budget is checked only when a node is taken. A probe begun just before the end still
      // runs to its own time-outs, so the call can outlast the budget.
      results[i] = system.clock.now() < until ? probeNode(nodeIPs[i], system) : notProbed(nodeIPs[i]);
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min(nodeIPs.size(), kMaxProbesInFlight);
  // The caller is one of the workers; when no thread can be started, it
  // probes every node itself.
  try {
    while (helpers.size() + 1 < wanted) helpers.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  // The helpers use this function's local variables by reference, so they must finish before it
  // returns.
  for (auto& t : helpers) t.join();
  return results;
}

}  // namespace vodarurer::dns
