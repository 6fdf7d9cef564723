// What the agent asks of BIND beyond the listing: validation before the
// engine is activated, the slave addresses kept covered, and the coverage
// line.
#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/coverage.h"
#include "dns/bind/ensure.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

Status Backend::Validate() {
  if (ConfPath.empty()) return fail("named_conf_path is empty");
  // The status is asked for the path as the view sees it, while the error names the path as
  // configured.
  if (auto st = view().files.stat(confPathInView()); !st) {
    return failWrap(fmt::format("named conf not readable at {}", ConfPath), st.error());
  }
  ListLocalZones();
  return {};
}

bool Backend::EnsureSlaves(const std::vector<std::string>& slaveIPs) {
  // The refused contents live in the backend, so what one call learns from the checker still
  // counts in the next.
  auto ensured = EnsureBindOptionsSlaves(confPathInView(), slaveIPs,
                                         systemEnsureTools(viewSystem(), places_, rejectedEdits_));
  if (ensured.error) logging::write("[bind][ensure] error: " + support::logText(ensured.error->message()));
  if (ensured.changed) {
    logging::print(
        "[bind][ensure] updated {}: notify/allow-transfer/also-notify now cover slaves {} (backup created)\n",
        support::logText(ensured.path), support::logText(support::formatList(slaveIPs)));
  }
  // False covers both a failed edit and one that was not needed; only the log tells them apart.
  return ensured.changed;
}

// Errors are logged every tick; an unchanged verdict only once.
CoverageLine Backend::CheckCoverage(const std::vector<std::string>& slaveIPs) {
  const std::string confPath = confPathInView();
  // The stored verdict answers only for the same slaves in the same order, the same path and the
  // same places. The trail is tested last because it has to query the file system, which the plain
  // comparisons before it do not.
  if (lastCoverage_ && lastCoverage_->slaves == slaveIPs && lastCoverage_->confPath == confPath &&
      lastCoverage_->places == places_ && trailHolds(lastCoverage_->trail, lastCoverage_->readAt, view().files)) {
    return lastCoverage_->line;
  }
  // Dropped before the new read, so that an error below leaves no verdict behind and the next call
  // reads the configuration again.
  lastCoverage_.reset();
  // The time is taken before the read starts, because trailHolds measures from it. With a read
  // starting at 10.0 s, a file modified at 9.5 s is not older than 9.0 s, so the verdict is not
  // reused and the next call reads again.
  CoverageVerdict verdict{.slaves = slaveIPs, .confPath = confPath, .places = places_,
                          .readAt = system_.wallClock.now()};
  auto coverage = CheckBindSlaveIPs(confPath, slaveIPs, view(), &verdict.trail);
  if (!coverage) {
    return {"[bind][check] error: " + support::logText(coverage.error().message()), CoverageLogRule::always};
  }
  if (coverage->allPresent) {
    verdict.line = {"[bind][check] named.conf OK (all slaves present)", CoverageLogRule::onChange, true};
  } else {
    verdict.line = {"[bind][check] named.conf MISSING slaves: " +
                        support::logText(support::formatList(coverage->missing)),
                    CoverageLogRule::onChange};
  }
  lastCoverage_ = std::move(verdict);
  return lastCoverage_->line;
}

}  // namespace vodarurer::dns::bind
