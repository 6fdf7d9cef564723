// Keeping the slaves served: the options edit and the coverage verdict, both
// on one reading of the configuration.
#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/coverage.h"
#include "dns/bind/ensure.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

const Result<SlaveConfig>& Backend::slaveConfig() {
  const std::string confPath = named_.confPath();
  if (slaveReading_ && slaveReading_->config && slaveReading_->confPath == confPath &&
      slaveReading_->places == named_.places() &&
      trailHolds(slaveReading_->config->trail, slaveReading_->readAt, named_.files())) {
    return slaveReading_->config;
  }
  SlaveReading reading{.confPath = confPath,
                       .places = named_.places(),
                       .readAt = system_.wallClock.now(),
                       .config = fail("named_conf_path is empty"),
                       .number = slaveReading_ ? slaveReading_->number + 1 : 1};
  if (!confPath.empty()) reading.config = readSlaveConfig(named_.view(), confPath);
  slaveReading_ = std::move(reading);
  return slaveReading_->config;
}

bool Backend::EnsureSlaves(const SlaveList& slaves) {
  const EnsureTools tools = systemEnsureTools(named_.system(), named_.places(), rejectedEdits_);
  const auto ensured = EnsureBindOptionsSlaves(named_.confPath(), slaveConfig(), slaves, tools);
  if (ensured.error) logging::write("[bind][ensure] error: " + support::logText(ensured.error->message()));
  if (ensured.changed) {
    logging::print(
        "[bind][ensure] updated {}: notify/allow-transfer/also-notify now cover slaves {} (backup created)\n",
        support::logText(ensured.path), support::logText(support::formatList(slaves.taken())));
  }
  return ensured.changed;
}

// Errors are logged every tick; an unchanged verdict only once.
bool Backend::CheckCoverage(const SlaveList& slaves, CoverageLog& log) { return log.report(coverageLine(slaves)); }

CoverageLine Backend::coverageLine(const SlaveList& slaves) {
  const Result<SlaveConfig>& reading = slaveConfig();
  if (!reading) {
    lastCoverage_.reset();
    return {"[bind][check] error: " + support::logText(reading.error().message()), CoverageLogRule::always};
  }
  if (lastCoverage_ && lastCoverage_->slaves == slaves.sent() && lastCoverage_->reading == slaveReading_->number) {
    return lastCoverage_->line;
  }
  const SlaveCoverage coverage = slaveCoverage(reading->access, slaves);
  CoverageLine line{"[bind][check] named.conf OK (all slaves present)", CoverageLogRule::onChange, true};
  if (!coverage.allPresent) {
    line = {"[bind][check] named.conf MISSING slaves: " + support::logText(support::formatList(coverage.missing)),
            CoverageLogRule::onChange};
  }
  lastCoverage_ = CoverageVerdict{.slaves = slaves.sent(), .reading = slaveReading_->number, .line = line};
  return line;
}

}  // namespace vodarurer::dns::bind
