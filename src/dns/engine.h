#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dns/backend.h"
#include "dns/coverage_log.h"
#include "dns/coverage_verdict.h"
#include "dns/engine_kind.h"
#include "dns/health_report.h"
#include "dns/slave_list.h"
#include "dns/local_server.h"
#include "support/error.h"
#include "support/watch_list.h"

namespace vodarurer::dns {

// One DNS engine as the agent, the backend manager and the diagnostics use
// it: the five backend operations plus what each engine does its own way.
// The factory in this folder builds them; nothing outside it knows which
// engine it holds beyond Kind().
class Engine : public Backend {
 public:
  virtual EngineKind Kind() const = 0;
  std::string Name() override { return std::string(engineDisplayName(Kind())); }

  // What must hold before the backend manager activates the engine
  // (besides its HealthCheck): the configuration names something usable.
  virtual Status Validate() = 0;

  // Brings the server's configuration to cover the slave addresses, logging
  // what it did and what failed. True when it changed the configuration, so
  // the server must take it up (ReloadAfterEdit).
  virtual bool EnsureSlaves(const SlaveList& slaves) = 0;

  // Makes the server take up the configuration its edits left, logging the
  // outcome. Covered means the server runs a configuration that covers:
  // until this succeeds, ReloadPending() holds, the verdict says "reload
  // pending" for every slave the running configuration does not serve, and
  // the agent asks again on every tick.
  virtual void ReloadAfterEdit() = 0;
  virtual bool ReloadPending() const = 0;

  // Takes the program's own managed block out of the server's
  // configuration, through the same guarded edit as EnsureSlaves (backed
  // up, checked, rolled back when refused), and makes the server take it
  // up. True when there was a block to take out.
  virtual Result<bool> RemoveManagedBlock() = 0;

  // What the server does for each slave (coverage_verdict.h). The verdict
  // also goes to the log, through the memory of the lines logged last,
  // which decides by the lines' rule whether they are said again.
  virtual CoverageVerdict CheckCoverage(const SlaveList& slaves, CoverageLog& log) = 0;

  // What the latest listing read, for the watch that syncs the zones when it
  // changes; without folders, and saying why, when the zones change without
  // a file changing (a database). Empty before the first listing.
  virtual std::shared_ptr<const support::WatchList> ListingSources() = 0;

  // The health report's audit of the server's configuration for the slave
  // nodes: every check the engine makes, and whether none failed. Reads
  // only; the node probes are not part of it.
  virtual HealthReport Audit(const SlaveList& nodes) = 0;

  // The server as the propagation check asks it what it serves: where it
  // listens, and the serials of its zone files. For one round only: it
  // reads the configuration where the latest listing found it.
  virtual std::unique_ptr<LocalServer> OpenLocalServer() = 0;
};

using EnginePtr = std::shared_ptr<Engine>;

}  // namespace vodarurer::dns
