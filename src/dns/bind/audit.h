#pragma once

#include <string>
#include <vector>

#include "dns/bind/access_settings.h"
#include "dns/bind/config_reader.h"
#include "dns/bind/named_places.h"
#include "dns/bind/coverage.h"
#include "dns/health_report.h"
#include "dns/slave_list.h"
#include "support/file_system.h"
#include "support/runner.h"

// The health report's audit of a BIND server's configuration for the
// slave nodes: syntax (named-checkconf), open recursion, notify, who may
// query, and whether named lets every node transfer and notifies it. The
// configuration is read as named reads it, and every list is judged as
// named judges it (the first element that matches decides). It only reads.
namespace vodarurer::dns::bind {

// The named.conf the audit reads: the configured path, else the first of
// the usual places that exists, else none (empty).
std::string auditConfPath(const std::string& configured, const support::FileSystem& files);

// What the audit judges the nodes for: the zones the daemon uploads (the
// configured view, or the one the listing falls back to), what named knows
// of the machine, and the named that reads the configuration.
struct AuditScope {
  UploadedZones zones{};
  ServerFacts facts{};
  NamedPlaces named{};
};

// The audit of the named.conf at the path, for the node addresses.
// Read as the named of the scope's root reads it, through the view. Whether
// the nodes may transfer and are notified is the coverage verdict's word.
HealthReport checkBIND(const SlaveList& nodes, const std::string& confPath, const support::ProcessRunner& runner,
                       const ServerView& view, const AuditScope& scope = {});

// The checks after named.conf was found and read, with the coverage
// decisions for the nodes.
void auditBindSettings(HealthReport& report, const std::string& confPath, const AccessSettings& settings,
                       const std::vector<SlaveDecisions>& decisions, const SlaveList& nodes,
                       const support::ProcessRunner& runner, const NamedPlaces& named = {});

}  // namespace vodarurer::dns::bind
