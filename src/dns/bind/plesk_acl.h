#pragma once

#include <string>
#include <vector>

#include "support/error.h"
#include "support/runner.h"

// Plesk's transfer restrictions ("Tools & Settings > DNS Template >
// Transfer Restrictions Template"): Plesk writes them as the ACL
// "common-allow-transfer" into named.conf and names that ACL in every
// zone's allow-transfer, and it writes named.conf anew whenever a domain
// changes. An address added to the ACL in named.conf alone would be gone at
// the next of those rewrites; one added through Plesk's own command-line
// utility stays, in Plesk's database and in every named.conf it writes:
//
//   plesk bin server_dns -u -add-acl 192.0.2.1,192.0.2.2
//   plesk bin server_dns -u -remove-acl 192.0.2.1
//
// Plesk rewrites named.conf and reloads named itself.
namespace vodarurer::dns::bind {

// Whether Plesk's utility is there to ask.
bool pleskInstalled(const support::ProcessRunner& runner);

// The addresses added to, or removed from, Plesk's transfer restrictions.
Status pleskAclAdd(const support::ProcessRunner& runner, const std::vector<std::string>& addresses);
Status pleskAclRemove(const support::ProcessRunner& runner, const std::vector<std::string>& addresses);

}  // namespace vodarurer::dns::bind
