#pragma once

#include <vector>

#include "dns/local_server.h"
#include "dns/powerdns/conf_syntax.h"

// Where pdns_server answers DNS queries, as the settings it runs with say:
// each local-address item (an address, or one with its own port as
// "192.0.2.1:5300" or "[2001:db8::1]:5300"), on local-port unless the item
// names one. A wildcard (0.0.0.0, ::) is asked at the loopback address of
// its family.
namespace vodarurer::dns::powerdns {

// Loopback first, IPv4 before IPv6, each once; items that are no address
// are left out.
std::vector<dns::ServerAddress> listenAddressesOf(const EffectiveSettings& settings);

}  // namespace vodarurer::dns::powerdns
