// Keeping the slaves served: pdns.conf edited for them, the restart that
// makes the server take the edit up (or the way back when it does not come
// up), and the coverage verdict.
#include <algorithm>

#include "dns/powerdns/backend.h"
#include "dns/powerdns/coverage.h"
#include "dns/powerdns/restart.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns::powerdns {

bool Backend::EnsureSlaves(const SlaveList& slaves) {
  auto ensured = EnsurePDNSPrimaryAndSlaves(slaves, tools_, defaults());
  if (ensured.error) logging::write("[pdns][ensure] error: " + support::logText(ensured.error->message()));
  if (!ensured.changed) return false;
  for (const auto& refusal : ensured.yielded) {
    logging::print("[pdns][ensure] {} taken out: the controller names that address as a slave",
                   support::logText(refusal));
  }
  logging::print("[pdns][ensure] updated {}: axfr/notify lists now cover slaves {} (backup created)\n",
                 support::logText(ensured.path), support::logText(support::formatList(slaves.sent())));
  pendingEdit_ = std::move(ensured.edit);
  return true;
}

void Backend::ReloadAfterEdit() {
  if (!pendingEdit_) return;
  const WrittenEdit edit = std::move(*pendingEdit_);
  pendingEdit_.reset();
  restartOrUndo(edit);
}

// A server that does not come back with the edit is not left down: the
// previous content goes back, the server is restarted on it, and the edit
// is remembered so that the next tick does not write and restart it again.
void Backend::restartOrUndo(const WrittenEdit& edit) {
  const std::string& path = edit.file.path();
  const std::string shownPath = support::logText(path);
  // The server reads pdns.conf only when it starts: until the restart, the
  // edit cannot have stopped it.
  const std::optional<bool> answeredBefore = waitAnswering(system_, std::chrono::seconds(0));
  const ReloadResult result = powerdns::Reload(system_, path, reading(path), restartMemory_);
  if (result.applied) {
    rejected_.forget(path);
    logging::write("[pdns][reload] reloaded successfully");
    return;
  }
  if (result.serverDown && answeredBefore == false) {
    // pdns_server --config=check took the edit before it was written.
    logging::print("[pdns][reload] PowerDNS did not answer before the restart either; the checked {} stays in place",
                   shownPath);
  } else if (result.serverDown) {
    rejected_.remember(path, edit.written);
    logging::print("[pdns][reload] PowerDNS does not answer after the restart; putting back the previous {} and "
                   "restarting it",
                   shownPath);
    if (auto undone = edit.file.restore(); !undone) {
      logging::print("[pdns][reload] could not put back the previous {}: {}", shownPath,
                     support::logText(undone.error().message()));
    } else if (powerdns::Reload(system_, path, reading(path), restartMemory_).applied) {
      logging::print("[pdns][reload] PowerDNS runs the previous {} again; the same edit is not tried again", shownPath);
    } else {
      logging::print("[pdns][reload] PowerDNS does not come back with the previous {} either", shownPath);
    }
  }
  logging::write("[pdns][reload] reload failed — please check manually (e.g., systemctl reload pdns)");
}

void Backend::reportIncludedOverrides(const std::vector<EffectiveSettings::IncludedFile>& files,
                                      const std::string& confPath) {
  std::string report;
  for (const auto& file : files) {
    report += "[pdns][check] include-dir file " + support::logText(file.path) + " sets " +
              support::logText(support::join(file.managedKeys, ", ")) + " and is read after " +
              support::logText(confPath) + ": PowerDNS applies it on top of the managed block\n";
  }
  if (report == lastIncludedReport_) return;
  lastIncludedReport_ = report;
  if (!report.empty()) logging::write(report);
}

// Errors are logged every tick; a MISSING line too, and it lets the next
// OK line show; an unchanged OK line only once.
CoverageVerdict Backend::CheckCoverage(const SlaveList& slaves, CoverageLog& log) {
  auto coverage = CheckPDNSSlaveIPsCompat(slaves, places_.confCandidates, system_.files,
                                          [this](const std::string& path) { return reading(path); });
  if (!coverage) {
    log.report({"[pdns][check] error: " + support::logText(coverage.error().message()),
                CoverageLogRule::alwaysUnremembered});
    return {.failure = coverage.error().message()};
  }
  reportIncludedOverrides(coverage->slaves.includedManaged, coverage->path);
  CoverageVerdict verdict;
  for (const auto& address : slaves.addresses()) {
    if (verdict.find(address.str())) continue;
    SlaveVerdict& slave = verdict.slaves.emplace_back(SlaveVerdict{.slave = address.str(),
                                                                   .state = SlaveVerdict::State::covered});
    const auto& missing = coverage->slaves.missing;
    if (std::find(missing.begin(), missing.end(), slave.slave) != missing.end()) {
      addGap(slave, CoverageReason::serverLists, true, true);
    }
  }
  // Without a pdns.conf nothing is served.
  if (coverage->path.empty()) verdict.failure = "no pdns.conf found";
  if (coverage->slaves.allPresent) {
    log.report({"[pdns][check] pdns.conf OK (all slaves present) at " + support::logText(coverage->path),
                CoverageLogRule::onChange});
    return verdict;
  }
  log.report({"[pdns][check] pdns.conf MISSING slaves: " +
                  support::logText(support::formatList(coverage->slaves.missing)) +
                  " path: " + support::logText(coverage->path),
              CoverageLogRule::alwaysThenForget});
  return verdict;
}

}  // namespace vodarurer::dns::powerdns
