// Keeping the slaves served: the edit, the reload that makes named run it
// (tried again every tick until it succeeds), and the coverage verdict,
// all on one reading of the configuration.
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/coverage_lines.h"
#include "dns/bind/ensure.h"
#include "dns/bind/list_edits.h"
#include "dns/bind/options_text.h"
#include "dns/bind/plesk_acl.h"
#include "dns/bind/reload.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

const Result<SlaveConfig>& Backend::slaveConfig() {
  verdictFollowsEdit_ = false;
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

// Through Plesk's own ACL first, where Plesk's zones decide by it: Plesk
// then writes named.conf anew, which is read again before the edit of the
// rest. What the program added there is recorded in the managed block.
std::optional<std::set<std::string>> Backend::servePleskAcl(const SlaveList& slaves) {
  const Result<SlaveConfig>& reading = slaveConfig();
  if (!reading || !reading->options || !reading->access.acls.contains(std::string(kPleskAcl)) ||
      !pleskInstalled(system_.runner)) {
    return std::nullopt;
  }
  const auto decisions = decideCoverage(reading->access, uploadedZones(), slaves, serverFacts());
  std::set<std::string> recorded = recordedPleskAcl(reading->options->content, reading->options->span);
  ReadingTexts texts(*reading, named_.files());
  const ListEditPlan plan = planListEdits(*reading, decisions, slaves, true, texts);
  std::set<std::string> current;
  for (const auto& a : slaves.addresses()) current.insert(a.str());
  std::vector<std::string> add(plan.pleskAdd.begin(), plan.pleskAdd.end()), remove;
  for (const auto& address : recorded) {
    if (!current.contains(address)) remove.push_back(address);
  }
  if (add.empty() && remove.empty()) return recorded;
  for (const auto& [what, list, run] : {std::tuple{"added to", &add, &pleskAclAdd}, {"taken out of", &remove, &pleskAclRemove}}) {
    if (list->empty()) continue;
    if (auto done = (*run)(system_.runner, *list); !done) {
      logging::print("[bind][ensure] error: plesk transfer restrictions: {}", support::logText(done.error().message()));
      pleskFailed_ = true;  // asked again on the next tick
      continue;
    }
    logging::print("[bind][ensure] slaves {} {} Plesk's transfer restrictions (ACL {})",
                   support::logText(support::formatList(*list)), what, kPleskAcl);
    for (const auto& address : *list) {
      if (list == &add) recorded.insert(address);
      else recorded.erase(address);
    }
  }
  return recorded;
}

bool Backend::EnsureSlaves(const SlaveList& slaves) {
  // A steady tick reads nothing again and has nothing to do: an edit that
  // found nothing to write stands while the reading and the slaves do.
  if (slaveConfig() && nothingToDo_ && nothingToDo_->reading == slaveReading_->number &&
      nothingToDo_->slaves == slaves.sent()) {
    verdictFollowsEdit_ = true;
    return false;
  }
  nothingToDo_.reset();
  pleskFailed_ = false;
  const std::optional<std::set<std::string>> plesk = servePleskAcl(slaves);
  const EnsureTools tools = systemEnsureTools(named_.system(), named_.places(), rejectedEdits_);
  const Result<SlaveConfig>& before = slaveConfig();
  std::vector<SlaveDecisions> decisions;
  if (before) decisions = decideCoverage(before->access, uploadedZones(), slaves, serverFacts());
  const auto ensured =
      EnsureBindOptionsSlaves(named_.confPath(), before, slaves, decisions, tools, plesk ? &*plesk : nullptr);
  if (ensured.error) logging::write("[bind][ensure] error: " + support::logText(ensured.error->message()));
  if (!ensured.changed) {
    if (!ensured.error && !pleskFailed_ && slaveConfig()) {
      nothingToDo_ = NothingToDo{.slaves = slaves.sent(), .reading = slaveReading_->number};
      verdictFollowsEdit_ = true;
    }
    return false;
  }
  for (const auto& path : ensured.paths) {
    logging::print("[bind][ensure] updated {}: notify/allow-transfer/also-notify now cover slaves {} (backup created)\n",
                   support::logText(path), support::logText(support::formatList(slaves.taken())));
  }
  if (ensured.zones + ensured.views + ensured.acls > 0) {
    logging::print("[bind][ensure] slaves added where named decides: the lists of {} zones, {} views and {} ACLs, "
                   "each entry marked {}",
                   ensured.zones, ensured.views, ensured.acls, kSlaveEntryMark);
  }
  // named runs what it read before the first edit it has not taken up.
  if (!running_ && before) running_ = before->access;
  if (running_) tellWokenTargets(*running_, slaves, ensured.path);
  return true;
}

// Notification switched back on for the slaves reaches also-notify targets
// of the administrator's that it kept from NOTIFY: no edit can avoid that
// but by changing their lists, so the log names them.
void Backend::tellWokenTargets(const AccessSettings& before, const SlaveList& slaves, const std::string& path) {
  const Result<SlaveConfig>& after = slaveConfig();
  if (!after) return;
  std::set<std::string> slaveTexts;
  for (const auto& a : slaves.addresses()) slaveTexts.insert(a.str());
  const auto was = notifyTargets(before);
  std::set<std::string> woken;
  for (const auto& zoneTarget : notifyTargets(after->access)) {
    const std::string& target = zoneTarget.second;
    const std::string address = target.substr(0, target.find(' '));
    if (!was.contains(zoneTarget) && !slaveTexts.contains(address)) woken.insert(target);
  }
  if (woken.empty()) return;
  logging::print("[bind][ensure] notify was off in {}; switched on as \"notify explicit;\" for the slaves, which also "
                 "sends NOTIFY again to {} of the administrator's also-notify lists",
                 support::logText(path), support::logText(support::formatList({woken.begin(), woken.end()})));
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
  // The tick's edit has just seen the reading stand: the verdict goes by it.
  const Result<SlaveConfig>& reading =
      std::exchange(verdictFollowsEdit_, false) ? slaveReading_->config : slaveConfig();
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
    CoverageVerdict runs = coverageVerdict(decideCoverage(*running_, uploadedZones(), slaves, facts));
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
