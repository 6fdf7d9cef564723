#pragma once

#include <string>
#include <vector>

#include "dns/bind/access_settings.h"
#include "dns/bind/config_reader.h"
#include "dns/bind/named_places.h"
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

// The audit of the named.conf at the path, for the node addresses.
// Read as `named` reads it, through the view.
HealthReport checkBIND(const SlaveList& nodes, const std::string& confPath,
                       const support::ProcessRunner& runner, const ServerView& view, const NamedPlaces& named = {});

// The checks after named.conf was found and read.
void auditBindSettings(HealthReport& report, const std::string& confPath, const AccessSettings& settings,
                       const SlaveList& nodes, const support::ProcessRunner& runner,
                       const NamedPlaces& named = {});

}  // namespace vodarurer::dns::bind
