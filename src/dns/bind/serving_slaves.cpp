// Keeping the slaves served: the edit, the reload that makes named run it
// (tried again every tick until it succeeds), and the coverage verdict,
// all on one reading of the configuration.
#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/coverage_lines.h"
#include "dns/bind/ensure.h"
#include "dns/bind/reload.h"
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

UploadedZones Backend::uploadedZones() const { return {.view = ActiveView, .excluded = ExcludeZones}; }

ServerFacts Backend::serverFacts() const {
  support::LocalAddresses local = system_.interfaces.local();
  return {.localAddresses = std::move(local.addresses), .localNetworks = std::move(local.networks)};
}

bool Backend::EnsureSlaves(const SlaveList& slaves) {
  const EnsureTools tools = systemEnsureTools(named_.system(), named_.places(), rejectedEdits_);
  const Result<SlaveConfig>& before = slaveConfig();
  const auto ensured = EnsureBindOptionsSlaves(named_.confPath(), before, slaves, tools);
  if (ensured.error) logging::write("[bind][ensure] error: " + support::logText(ensured.error->message()));
  if (!ensured.changed) return false;
  logging::print("[bind][ensure] updated {}: notify/allow-transfer/also-notify now cover slaves {} (backup created)\n",
                 support::logText(ensured.path), support::logText(support::formatList(slaves.sent())));
  if (!ensured.notifyWoken.empty()) {
    logging::print("[bind][ensure] notify was off in {}; switched on as \"notify explicit;\" for the slaves, which "
                   "also sends NOTIFY to {} of also-notify again",
                   support::logText(ensured.path), support::logText(support::formatList(ensured.notifyWoken)));
  }
  // named runs what it read before the first edit it has not taken up.
  if (!running_ && before) running_ = *before;
  return true;
}

void Backend::ReloadAfterEdit() {
  if (reloadBind(system_.runner)) running_.reset();
}

// Errors are logged every tick; an unchanged verdict only once.
CoverageVerdict Backend::CheckCoverage(const SlaveList& slaves, CoverageLog& log) {
  CoverageVerdict verdict = judgeSlaves(slaves);
  log.report(bindCoverageLine(verdict, slaves));
  return verdict;
}

CoverageVerdict Backend::judgeSlaves(const SlaveList& slaves) {
  const Result<SlaveConfig>& reading = slaveConfig();
  if (!reading) {
    lastCoverage_.reset();
    return {.failure = reading.error().message()};
  }
  if (lastCoverage_ && lastCoverage_->slaves == slaves.sent() && lastCoverage_->reading == slaveReading_->number &&
      lastCoverage_->reloadPending == ReloadPending() && lastCoverage_->view == ActiveView) {
    return lastCoverage_->verdict;
  }
  const ServerFacts facts = serverFacts();
  CoverageVerdict verdict = coverageVerdict(decideCoverage(reading->access, uploadedZones(), slaves, facts));
  if (running_) {
    // Covered means named runs a configuration that covers: what the edit
    // serves waits for the reload.
    CoverageVerdict runs = coverageVerdict(decideCoverage(running_->access, uploadedZones(), slaves, facts));
    for (auto& slave : runs.slaves) {
      const SlaveVerdict* edited = verdict.find(slave.slave);
      if (slave.served() || !edited || !edited->served()) continue;
      slave.gaps.clear();
      addGap(slave, CoverageReason::reloadPending, true, true);
    }
    verdict = std::move(runs);
  }
  lastCoverage_ = KeptVerdict{.slaves = slaves.sent(),
                              .reading = slaveReading_->number,
                              .reloadPending = ReloadPending(),
                              .view = ActiveView,
                              .verdict = verdict};
  return verdict;
}

}  // namespace vodarurer::dns::bind
