#include "agent/agent.h"
#include "logging/logging.h"

namespace vodarurer::agent {

void Agent::checkSlaveIPs(const dns::SlaveList& slaves) {
  const BackendPtr engine = backend();
  if (!engine) {
    logging::write("[dns] checkSlaveIPs skipped: no backend selected");
    return;
  }
  if (slaves.refusal()) {
    logging::write("[dns] skipping slave IP sync this tick: slave list refused: " + *slaves.refusal());
    return;
  }
  // A reload that failed after an earlier edit is tried again: until named
  // runs the edit, the slaves it serves are not covered.
  if (engine->EnsureSlaves(slaves) || engine->ReloadPending()) engine->ReloadAfterEdit();
  record_.slavesCoverage = engine->CheckCoverage(slaves, coverageLog_);
}

}  // namespace vodarurer::agent
