/*
 * Builds the report's block on the DNS server: the setting picks the engine, which in turn picks
 * the labels and the process name looked up through the runner, and only BIND gets its settings
 * appended.
 */
#include "dns/configured_engine.h"

#include <fmt/format.h>

#include "dns/engine_kind.h"
#include "dns/process_table.h"
#include "support/textfmt.h"

namespace vodarurer::dns {

namespace {

// How the report names the running server of each engine.
std::string_view serverLabel(EngineKind kind) {
  return kind == EngineKind::bind ? "named/bind server" : "pdns_server process";
}

// A setting left empty drops its whole line, so with neither set this adds nothing and the report
// stays at two lines.
std::string bindSettings(const config::Config& cfg) {
  std::string out;
  if (!cfg.ActiveView.empty()) out += "  Active view: " + support::logText(cfg.ActiveView) + "\n";
  if (!cfg.NamedConfPath.empty()) out += "  named.conf: " + support::logText(cfg.NamedConfPath) + "\n";
  return out;
}

}  // namespace

std::string describeConfiguredEngine(const config::Config& cfg, const support::ProcessRunner& runner) {
  const EngineKind kind =
      parseEngineKind(cfg.DNSServer) == EngineKind::powerdns ? EngineKind::powerdns : EngineKind::bind;
  const bool running = isProcessRunningExactly(runner, engineProcessName(kind));
  std::string out = fmt::format("DNS Backend: {}\n  {}: {}\n", engineDisplayName(kind), serverLabel(kind),
                                running ? "running" : "NOT running");
  if (kind == EngineKind::bind) out += bindSettings(cfg);
  return out;
}

}  // namespace vodarurer::dns
