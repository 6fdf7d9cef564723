#include "agent/agent.h"
#include "logging/logging.h"

namespace vodarurer::agent {

void Agent::checkSlaveIPs(const std::vector<std::string>& slaveIPs) {
  const BackendPtr engine = backend();
  if (!engine) {
    logging::write("[dns] checkSlaveIPs skipped: no backend selected");
    return;
  }
  if (engine->EnsureSlaves(slaveIPs)) engine->ReloadAfterEdit();

  const dns::CoverageLine coverage = engine->CheckCoverage(slaveIPs);
  tickSummary_.slavesCovered = coverage.covered;
  tickSummary_.reloadPending = !coverage.covered && coverage.reloadPending;
  using Rule = dns::CoverageLogRule;
  if (coverage.rule == Rule::onChange && coverage.text == lastBindCheckLine_) return;
  logging::write(coverage.text);
  switch (coverage.rule) {
    case Rule::onChange:
    case Rule::always:
      lastBindCheckLine_ = coverage.text;
      break;
    case Rule::alwaysThenForget:
      lastBindCheckLine_.clear();
      break;
    case Rule::alwaysUnremembered:
      break;
  }
}

}  // namespace vodarurer::agent
