#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dns/coverage_verdict.h"
#include "dns/health_report.h"
#include "dns/powerdns/conf_syntax.h"
#include "dns/slave_list.h"

// The health report's audit of a PowerDNS server's pdns.conf for the slave
// nodes: the server acts as a primary, allows transfers, accepts unsigned
// NOTIFY, and the transfer and notify settings name every node. Judged on
// the values the server ends up with (pdns.conf, then its include-dir) the
// way PowerDNS 4.7 reads them, its defaults included. It only reads.
namespace vodarurer::dns::powerdns {

// The audit of the pdns.conf at the path.
HealthReport checkPowerDNS(const SlaveList& nodes, const std::string& confPath,
                           const ServerReading& reading);

// The checks after pdns.conf was found, on its settings.
void auditPDNSSettings(HealthReport& report, const EffectiveSettings& settings, const SlaveList& nodes);

// What the server does for each node, zone by zone (coverage.h): one
// result that every node is served, or a failure for each reason one is
// not.
void addCoverageResults(HealthReport& report, const CoverageVerdict& verdict);

// Whether every node is allowed (allow-axfr-ips, allow-notify-from) or
// notified (also-notify, forward-notify) by the setting.
void checkPDNSDirectiveIPs(HealthReport& report, const EffectiveSettings& settings, std::string_view name,
                           const SlaveList& nodes);

}  // namespace vodarurer::dns::powerdns
