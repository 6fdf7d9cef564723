#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dns/health_report.h"
#include "dns/slave_list.h"
#include "support/ipaddr.h"
#include "support/system.h"

// Whether each slave node can be reached: one ping and one TCP connection
// to its DNS port.
namespace vodarurer::dns {

struct ProbeOutcome {
  bool ok = false;
  std::int64_t ms = -1;  // whole milliseconds; -1 when the probe failed
};

// Probes that run at the same time. A controller may list hundreds of
// nodes; each ping is a process of its own.
inline constexpr std::size_t kMaxProbesInFlight = 32;

// How long the probes of one report may take together. A node is probed in
// at most about 6 s; a long list of nodes that do not answer would
// otherwise hold up the first tick for minutes.
inline constexpr std::chrono::seconds kProbesBudget{30};

// Every node probed (ping, then TCP), at most kMaxProbesInFlight at once;
// the results in the order of the input whatever order the probes end in.
// An entry that is no address fails both probes without running anything.
// A node whose probes have not started when kProbesBudget has passed is
// not probed, and its line says so.
std::vector<NodeConnResult> probeNodes(const SlaveList& nodes, const support::System& system);

// One echo request through the system's ping, waiting at most 3 s for the
// reply. Only the address's canonical text is handed to ping, never a name
// to resolve or a text that ping could take for an option.
ProbeOutcome probePing(const support::IPAddress& address, const support::System& system);

// A TCP connection to port 53 of the address, given 3 s, closed at once.
ProbeOutcome probeTCP53(const support::IPAddress& address, const support::Clock& clock);

// The node's display line: address, the two outcomes and a verdict.
std::string formatNodeLine(const std::string& ip, bool pingOK, std::int64_t pingMs, bool tcpOK, std::int64_t tcpMs);

}  // namespace vodarurer::dns
