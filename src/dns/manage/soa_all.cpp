/*
 * Applies one SOA change to a list of zones by calling the supplied function in list order,
 * gathering results and failures side by side.
 */
#include "dns/manage/soa_all.h"

#include <fmt/format.h>

#include "support/textfmt.h"

namespace vodarurer::dns::manage {

SOAAllOutcome setSOAEach(const std::vector<std::string>& zones,
                         const std::function<SOAOutcome(const std::string& zone)>& setSOA,
                         const ProgressWatch& watch) {
  SOAAllOutcome outcome;
  std::vector<std::string> failures;
  for (const auto& zone : zones) {
    SOAOutcome one = setSOA(zone);
    if (!one.status) failures.push_back(zone + ": " + one.status.error().message());
    outcome.results.push_back(std::move(one.result));
    // The result is already stored, so the count includes this zone, failed or not: the first of
    // three reports 1 of 3.
    if (watch.zones) watch.zones(outcome.results.size(), zones.size());
  }
  if (!failures.empty()) {
    // Without failures, an empty zone list included, the status keeps its default.
    outcome.status = fail(fmt::format("{} of {} zones failed:\n  {}", failures.size(), zones.size(),
                                      support::join(failures, "\n  ")));
  }
  return outcome;
}

}  // namespace vodarurer::dns::manage
