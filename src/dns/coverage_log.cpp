#include "dns/coverage_log.h"

#include "logging/logging.h"

namespace vodarurer::dns {

bool CoverageLog::report(const CoverageLine& line) {
  using Rule = CoverageLogRule;
  if (line.rule == Rule::onChange && line.text == last_) return line.covered;
  logging::write(line.text);
  switch (line.rule) {
    case Rule::onChange:
    case Rule::always:
      last_ = line.text;
      break;
    case Rule::alwaysThenForget:
      last_.clear();
      break;
    case Rule::alwaysUnremembered:
      break;
  }
  return line.covered;
}

}  // namespace vodarurer::dns
