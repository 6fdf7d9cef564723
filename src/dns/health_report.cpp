#include "dns/health_report.h"

#include <algorithm>

#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns {

namespace {

constexpr const char* kSeparator = "  ─────────────────────────────────────\n";

// A report whose ServerType is "node" describes the view from a slave node:
// the addresses it lists are the masters'.
constexpr const char* kNodeServerType = "node";

const char* symbol(const HealthResult& r) {
  if (!r.OK) return "✗";
  return r.Advisory ? "•" : "✓";
}

}  // namespace

void HealthReport::addPass(std::string check, std::string message) {
  Results.push_back({std::move(check), true, std::move(message), false});
}

void HealthReport::addNote(std::string check, std::string message) {
  Results.push_back({std::move(check), true, std::move(message), true});
}

void HealthReport::addFailure(std::string check, std::string message) {
  Results.push_back({std::move(check), false, std::move(message), false});
  Healthy = false;
}

// Paths, addresses and the audit's findings quote the configuration and the
// controller: each goes through the rule for outside text, so that the
// report keeps its lines.
std::string HealthReport::String() const {
  const bool node = ServerType == kNodeServerType;
  std::string out = "\n  DNS Health Check (";
  // The type is a canonical engine name or what the configuration said
  // instead; only its ASCII letters are raised.
  out += node ? "NODE (slave)" : support::logText(support::toUpperASCII(ServerType));
  out += ")\n";
  if (!ConfPath.empty()) out += "  Config: " + support::logText(ConfPath) + "\n";
  if (!NodeIPs.empty()) {
    out += node ? "  Master (agent) IPs: " : "  Node IPs expected: ";
    out += support::logText(support::join(NodeIPs, ", ")) + "\n";
  } else {
    out += node ? "  Master IPs: (none available — skipping master connectivity)\n"
                : "  Node IPs: (none available — skipping IP checks)\n";
  }
  out += kSeparator;
  for (const auto& r : Results) {
    out += "  ";
    out += symbol(r);
    out += "  " + support::padRight(r.Check, 24) + " " + support::logText(r.Message) + "\n";
  }
  out += kSeparator;
  out += Healthy ? "  Result: ALL CHECKS PASSED\n" : "  Result: ISSUES FOUND — review items marked ✗ above\n";
  if (std::any_of(Results.begin(), Results.end(), [](const HealthResult& r) { return r.OK && r.Advisory; })) {
    out += "  (• informational only — nothing to fix there)\n";
  }
  if (!NodeConns.empty()) {
    out += node ? "\n  Master Connectivity (can I reach the agents?)\n" : "\n  Node Connectivity\n";
    out += kSeparator;
    for (const auto& c : NodeConns) out += "  " + support::logText(c.Summary) + "\n";
    out += kSeparator;
  }
  out += "\n";
  return out;
}

}  // namespace vodarurer::dns
