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
  if (engine->EnsureSlaves(slaves)) engine->ReloadAfterEdit();
  record_.slavesCovered = engine->CheckCoverage(slaves, coverageLog_);
}

}  // namespace vodarurer::agent
