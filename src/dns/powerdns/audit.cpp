/*
 * Fills one HealthReport with what pdns.conf says and what the server makes of it. Audit picks the
 * path and calls checkPowerDNS, which reads the settings and hands them to auditPDNSSettings for
 * the switches and then for the four address lists; the zone coverage is added last. Problems are
 * recorded as failures in the report instead of being returned as errors, and a failed setting
 * does not stop the checks after it. Only a missing file or an empty node list ends the work
 * early.
 */
#include "dns/powerdns/audit.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "dns/powerdns/access_list.h"
#include "dns/powerdns/backend.h"
#include "dns/powerdns/conf_syntax.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

// The value the files set; nothing for a key left at its default.
const std::string* find(const EffectiveSettings& settings, std::string_view name) {
  // The pointer leads into settings and is good only while they live. Null tells a caller that the
  // value in force is a default.
  if (!settings.sets(name)) return nullptr;
  return &settings.values.find(name)->second;
}

std::vector<std::string> missingFrom(std::string_view name, std::string_view value, const SlaveList& nodes) {
  const bool notifyList = name == "also-notify" || name == "forward-notify";
  const AccessList access(notifyList ? "" : value);
  const NotifyTargets targets(notifyList ? value : "");
  std::vector<std::string> missing;
  for (const auto& address : nodes.addresses()) {
    if (notifyList ? !targets.notifies(address) : !access.allows(address)) missing.push_back(address.str());
  }
  return missing;
}

}  // namespace

void checkPDNSDirectiveIPs(HealthReport& report, const EffectiveSettings& settings, std::string_view name,
                           const SlaveList& nodes) {
  const std::string* set = find(settings, name);
  const std::string_view value = settings.valueOf(name);
  const std::string notSet = fmt::format("'{}' not set in pdns.conf", name);
  // A key written with a blank value is reported like one that is not written at all, before any
  // address is looked for.
  if (support::trimUnicodeSpace(value).empty()) {
    report.addFailure(std::string(name), notSet);
    return;
  }
  // The value judged here may be the server's default; set only chooses how the result is worded.
  const auto missing = missingFrom(name, value, nodes);
  if (!set) {
    // The server's own default may serve the nodes (everyone may notify).
    if (missing.empty()) {
      report.addPass(std::string(name), fmt::format("not set (defaults to {} — all {} node IPs present)", value,
                                                    nodes.sent().size()));
    } else {
      report.addFailure(std::string(name), notSet);
    }
  } else if (missing.empty()) {
    report.addPass(std::string(name), fmt::format("all {} node IPs present", nodes.sent().size()));
  } else {
    report.addFailure(std::string(name), "MISSING node IPs: " + support::join(missing, ", "));
  }
}

void auditPDNSSettings(HealthReport& report, const EffectiveSettings& settings, const SlaveList& nodes) {
  // The server takes either name for the role: one switched on makes it a
  // primary, whatever the other says.
  const std::string* primary = find(settings, "primary");
  const std::string* master = find(settings, "master");
  // primary is looked at first, so it is the one named when both are on. With primary=no and
  // master=yes the second branch still passes and suggests the newer name.
  if (primary && pdnsSwitchOn(*primary)) {
    report.addPass("primary", "primary=yes");
  } else if (master && pdnsSwitchOn(*master)) {
    report.addPass("primary", "master=yes (legacy key — consider renaming to primary=yes)");
  } else {
    report.addFailure("primary", "primary=yes NOT SET — this server won't serve as a primary. This is required!");
  }

  // Here a switch that is on is the failure, and an unset key passes because transfers are enabled
  // by default.
  if (const std::string* v = find(settings, "disable-axfr"); !v) {
    report.addPass("disable-axfr", "disable-axfr not set (defaults to no — OK)");
  } else if (pdnsSwitchOn(*v)) {
    report.addFailure("disable-axfr", "disable-axfr is not 'no' — AXFR transfers to nodes will fail");
  } else {
    report.addPass("disable-axfr", "disable-axfr=no");
  }

  // The other way round from disable-axfr: on is what the nodes need, and so is the default.
  if (const std::string* v = find(settings, "allow-unsigned-notify"); !v) {
    report.addPass("allow-unsigned-notify", "allow-unsigned-notify not set (defaults to yes — OK)");
  } else if (pdnsSwitchOn(*v)) {
    report.addPass("allow-unsigned-notify", "allow-unsigned-notify=yes");
  } else {
    report.addFailure("allow-unsigned-notify", "allow-unsigned-notify is not 'yes' — NOTIFY to nodes may be rejected");
  }

  // Without nodes missingFrom would find nobody missing and any list that is not blank would pass,
  // so the lists are not judged at all.
  if (nodes.empty()) {
    report.addFailure("node-ips", "No node IPs available — skipping IP presence checks");
    return;
  }
  // A further notify list added here must also be named in missingFrom, or its value would be
  // judged as an access list.
  for (const char* name : {"allow-axfr-ips", "allow-notify-from", "also-notify", "forward-notify"}) {
    checkPDNSDirectiveIPs(report, settings, name, nodes);
  }
}

HealthReport checkPowerDNS(const SlaveList& nodes, const std::string& confPath,
                           const ServerReading& reading) {
  HealthReport report{"powerdns", confPath, nodes.sent(), {}, {}, true};
  if (!reading.files.exists(confPath)) {
    report.addFailure("config-file", "pdns.conf not found at " + confPath);
    return report;
  }
  report.addPass("config-file", confPath);
  // A file that exists but cannot be read sets nothing.
  auto settings = readEffectiveSettings(confPath, reading);
  // An unreadable file is thus judged on the defaults and still gets a result for every check.
  auditPDNSSettings(report, settings ? *settings : settingsOf("", reading.defaults), nodes);
  return report;
}

void addCoverageResults(HealthReport& report, const CoverageVerdict& verdict) {
  // When coverage could not be worked out, the reason is the only result: an absence of gaps would
  // prove nothing.
  if (!verdict.failure.empty()) {
    report.addFailure("coverage", "cannot tell what PowerDNS serves the nodes: " + verdict.failure);
    return;
  }
  const std::vector<std::string> gaps = coverageGapLines(verdict);
  if (gaps.empty()) {
    report.addPass("coverage", fmt::format("every zone is served to all {} node IPs", verdict.slaves.size()));
  }
  for (const auto& gap : gaps) report.addFailure("coverage", gap);
}

// The settings as written, then what the server does with them.
HealthReport Backend::Audit(const SlaveList& nodes) {
  std::string path = FindPDNSConfPath(places_.confCandidates, system_.files);
  // The default path gives the report a file to name when no candidate was found.
  if (path.empty()) path = places_.defaultConfPath;
  HealthReport report = checkPowerDNS(nodes, path, reading(path));
  // In both cases the report already holds a failure that says why, and there is nothing to
  // compare zone by zone.
  if (!system_.files.exists(path) || nodes.empty()) return report;
  addCoverageResults(report, checkCoverage(nodes).verdict);
  return report;
}

}  // namespace vodarurer::dns::powerdns
