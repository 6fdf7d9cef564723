#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dns/bind/audit_text.h"
#include "support/file_system.h"
#include "dns/health_report.h"
#include "support/runner.h"

// The health report's audit of a BIND server's configuration for the
// slave nodes: syntax (named-checkconf), open recursion, notify, who may
// query, and whether the transfer and notify lists name every node. It only
// reads.
namespace vodarurer::dns::bind {

// The named.conf the audit reads: the configured path, else the first of
// the usual places that exists, else none (empty).
std::string auditConfPath(const std::string& configured, const support::FileSystem& files);

// The audit of the named.conf at the path, for the node addresses.
HealthReport checkBIND(const std::vector<std::string>& nodeIPs, const std::string& confPath,
                       const support::ProcessRunner& runner, const support::FileSystem& files);

// named.conf with every file it includes expanded in place, each file read
// once; files that cannot be read add nothing.
std::string readNamedConfRec(const std::string& path, const support::FileSystem& files);

// The checks run on named.conf with its includes expanded in place
// (comments still in), after the file itself was found.
void auditBindText(HealthReport& report, const std::string& confPath, std::string_view expandedText,
                   const std::vector<std::string>& nodeIPs, const support::ProcessRunner& runner);

void checkBindRecursion(HealthReport& report, std::string_view optionsText, const BindACLTable& tokens);
void checkBindDirectiveIPs(HealthReport& report, std::string_view auditText, const std::string& directive,
                           const std::vector<std::string>& nodeIPs, const BindACLTable& acls);
void checkBindAllowNotify(HealthReport& report, std::string_view auditText, const std::vector<std::string>& nodeIPs,
                          const BindACLTable& acls);

}  // namespace vodarurer::dns::bind
