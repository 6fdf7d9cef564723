#include "dns/coverage_log.h"

#include <algorithm>

#include "logging/logging.h"

namespace vodarurer::dns {

void CoverageLog::report(const CoverageLine& line) {
  using Rule = CoverageLogRule;
  if (line.rule == Rule::onChange && line.text == last_) return;
  // Each line with its own time, as every other line of the log.
  std::string_view rest = line.text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    logging::write(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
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
}

}  // namespace vodarurer::dns
