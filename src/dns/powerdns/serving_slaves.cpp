// Keeping the slaves served: pdns.conf edited for them, the restart that
// makes the server take the edit up (or the way back when it does not come
// up), and the coverage verdict.
#include <utility>

#include <fmt/format.h>

#include "dns/exclude.h"
#include "dns/powerdns/backend.h"
#include "dns/powerdns/control.h"
#include "dns/powerdns/coverage.h"
#include "dns/powerdns/restart.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns::powerdns {

bool Backend::EnsureSlaves(const SlaveList& slaves) {
  auto ensured = EnsurePDNSPrimaryAndSlaves(slaves, tools_, [this](const std::string& path) { return reading(path); });
  if (ensured.error) logging::write("[pdns][ensure] error: " + support::logText(ensured.error->message()));
  if (!ensured.changed) return false;
  for (const auto& refusal : ensured.yielded) {
    logging::print("[pdns][ensure] {} taken out: the controller names that address as a slave",
                   support::logText(refusal));
  }
  if (ensured.olderBlock) {
    logging::print("[pdns][ensure] the managed block of an earlier version in {} stays as the file's own settings: "
                   "its entries of slaves cannot be told from the administrator's",
                   support::logText(ensured.path));
  }
  reportSwitchedOn(ensured);
  logging::print("[pdns][ensure] updated {}: axfr/notify lists now cover slaves {} (backup created)\n",
                 support::logText(ensured.path), support::logText(support::formatList(slaves.taken())));
  pendingEdit_ = std::move(ensured.edit);
  return true;
}

// The block keeps a switched-on server to the slaves; what it cannot keep
// out is said: include-dir files read after it, and the zones' own
// metadata, which the server follows once the switch is on.
void Backend::reportSwitchedOn(const EnsureOutcome& ensured) {
  const SwitchedOn on = ensured.switchedOn;
  if (on.transfers) {
    logging::write("[pdns][ensure] transfers were switched off (disable-axfr): they are switched on for the slaves "
                   "alone");
  }
  if (on.notifies) {
    logging::write("[pdns][ensure] PowerDNS was no primary: it is made one, notifying the slaves alone (also-notify "
                   "holds them only, only-notify is emptied)");
  }
  for (const auto& widened : ensured.widened) logging::write("[pdns][ensure] " + support::logText(widened));
  if (!on.transfers && !on.notifies) return;
  auto zones = listZonesWithKinds([this](const auto& args) { return pdnsutil(args); });
  if (!zones) {
    logging::print("[pdns][ensure] cannot read the zones' own metadata, which now takes effect: {}",
                   support::logText(zones.error().message()));
    return;
  }
  for (const auto& zone : *zones) {
    auto meta = readZoneMetadata([this](const auto& args) { return pdnsutil(args); }, zone.name);
    if (!meta) {
      logging::print("[pdns][ensure] cannot read the metadata of zone {}, which now takes effect: {}", zone.name,
                     support::logText(meta.error().message()));
      continue;
    }
    auto said = [&](std::string_view what, const std::vector<std::string>& items) {
      if (items.empty()) return;
      logging::print("[pdns][ensure] zone {} {}: {}", zone.name, what, support::logText(support::join(items, ", ")));
    };
    if (on.transfers) {
      said("now lets transfer the hosts of its ALLOW-AXFR-FROM metadata", meta->allowAXFRFrom);
      said("now lets transfer the holders of its TSIG-ALLOW-AXFR keys", meta->tsigAllowAXFR);
    }
    if (on.notifies && kindNotifies(zone.kind)) {
      said("now sends NOTIFY to its ALSO-NOTIFY metadata's targets", meta->alsoNotify);
    }
  }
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

namespace {

constexpr std::size_t kMetadataZones = 200;

}  // namespace

PDNSCoverage Backend::checkCoverage(const SlaveList& slaves) {
  PDNSCoverage coverage;
  coverage.path = FindPDNSConfPath(places_.confCandidates, system_.files);
  if (coverage.path.empty()) {
    coverage.verdict.failure = "no pdns.conf found";
    return coverage;
  }
  const ServerReading how = reading(coverage.path);
  auto files = readEffectiveSettings(coverage.path, how);
  if (!files) {
    coverage.verdict.failure = files.error().message();
    return coverage;
  }
  coverage.includedManaged = files->includedManaged;
  const PdnsutilRun run = [this](const auto& args) { return pdnsutil(args); };
  auto zones = listZonesWithKinds(run);
  if (!zones) {
    coverage.verdict.failure = "cannot list the zones and their kinds: " + zones.error().message();
    return coverage;
  }
  CoverageFacts facts{.files = std::move(*files),
                      .running = runningSettings(system_.runner),
                      .zones = {},
                      .metadata = [&run](const std::string& zone) { return readZoneMetadata(run, zone); },
                      .metadataUnread = {}};
  ExclusionMatcher excluded(ExcludeZones);
  for (auto& zone : *zones) {
    if (!excluded.excludes(zone.name)) facts.zones.push_back(std::move(zone));
  }
  // A zone's metadata takes a pdnsutil run of its own, every check: beyond
  // this many zones the check would hold up the daemon's loop.
  if (facts.zones.size() > kMetadataZones) {
    facts.metadataUnread = fmt::format("the zones' own metadata is not read beyond {} zones", kMetadataZones);
  }
  coverage.verdict = judgeCoverage(slaves, facts);
  return coverage;
}

namespace {

// The verdict as the log tells it: slaves the server-wide lists leave out
// on the MISSING line (said every time, and it lets the next OK line
// show); every other reason on a line of its own (said once per change).
CoverageLine coverageLine(const PDNSCoverage& coverage) {
  const CoverageVerdict& verdict = coverage.verdict;
  const std::string path = support::logText(coverage.path);
  if (coverage.path.empty()) {
    return {"[pdns][check] pdns.conf MISSING slaves: [] path: ", CoverageLogRule::alwaysThenForget};
  }
  if (!verdict.failure.empty()) {
    return {"[pdns][check] error: " + support::logText(verdict.failure), CoverageLogRule::alwaysUnremembered};
  }
  if (verdict.covered()) return {"[pdns][check] pdns.conf OK (all slaves present) at " + path, CoverageLogRule::onChange};
  std::vector<std::string> missing;
  CoverageVerdict others;
  for (const auto& slave : verdict.slaves) {
    SlaveVerdict rest{.slave = slave.slave, .state = slave.state};
    for (const auto& gap : slave.gaps) {
      if (gap.reason != CoverageReason::serverLists) {
        rest.gaps.push_back(gap);
      } else if (missing.empty() || missing.back() != slave.slave) {
        missing.push_back(slave.slave);
      }
    }
    others.slaves.push_back(std::move(rest));
  }
  std::string text;
  if (!missing.empty()) {
    text = "[pdns][check] pdns.conf MISSING slaves: " + support::formatList(missing) + " path: " + path;
  }
  for (const auto& line : coverageGapLines(others)) {
    text += (text.empty() ? "" : "\n") + std::string("[pdns][check] not covered: ") + support::logText(line);
  }
  return {text, missing.empty() ? CoverageLogRule::onChange : CoverageLogRule::alwaysThenForget};
}

}  // namespace

CoverageVerdict Backend::CheckCoverage(const SlaveList& slaves, CoverageLog& log) {
  PDNSCoverage coverage = checkCoverage(slaves);
  if (coverage.verdict.failure.empty()) reportIncludedOverrides(coverage.includedManaged, coverage.path);
  log.report(coverageLine(coverage));
  return std::move(coverage.verdict);
}

}  // namespace vodarurer::dns::powerdns
