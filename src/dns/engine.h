#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dns/backend.h"
#include "dns/engine_kind.h"
#include "dns/health_report.h"
#include "support/error.h"
#include "support/watch_list.h"

namespace vodarurer::dns {

// When the agent logs a coverage line, and whether it remembers it as the
// last line logged (an unchanged remembered line is not logged again).
enum class CoverageLogRule {
  onChange,          // logged when it differs from the remembered line; remembered
  always,            // logged every time; remembered
  alwaysThenForget,  // logged every time; the memory is cleared, so the next good line shows
  alwaysUnremembered,  // logged every time; the memory is left as it was
};

// The verdict of a coverage check as one log line.
struct CoverageLine {
  std::string text;
  CoverageLogRule rule = CoverageLogRule::onChange;
  bool covered = false;  // every slave address is covered (false on a failed check too)
  // Not covered because the server has yet to take up the edit that covers
  // the slaves: a reload after it is still to succeed.
  bool reloadPending = false;
};

// One DNS engine as the agent, the backend manager and the diagnostics use
// it: the five backend operations plus what each engine does its own way.
// The factory in this folder builds them; nothing outside it knows which
// engine it holds beyond Kind().
class Engine : public Backend {
 public:
  virtual EngineKind Kind() const = 0;

  // What must hold before the backend manager activates the engine
  // (besides its HealthCheck): the configuration names something usable.
  virtual Status Validate() = 0;

  // Brings the server's configuration to cover the slave addresses, logging
  // what it did and what failed. True when it changed the configuration, so
  // the server must take it up (ReloadAfterEdit).
  virtual bool EnsureSlaves(const std::vector<std::string>& slaveIPs) = 0;

  // Makes the server take up an edit of EnsureSlaves, logging the outcome.
  virtual void ReloadAfterEdit() = 0;

  // Whether the configuration covers the slave addresses, as a log line
  // with its repetition rule.
  virtual CoverageLine CheckCoverage(const std::vector<std::string>& slaveIPs) = 0;

  // What the latest listing read, for the watch that syncs the zones when it
  // changes; without folders, and saying why, when the zones change without
  // a file changing (a database). Empty before the first listing.
  virtual std::shared_ptr<const support::WatchList> ListingSources() = 0;

  // The health report's audit of the server's configuration for the slave
  // nodes: every check the engine makes, and whether none failed. Reads
  // only; the node probes are not part of it.
  virtual HealthReport Audit(const std::vector<std::string>& nodeIPs) = 0;
};

using EnginePtr = std::shared_ptr<Engine>;

}  // namespace vodarurer::dns
