#pragma once

#include <string>
#include <vector>

#include "dns/bind/config_reader.h"
#include "dns/local_server.h"
#include "support/error.h"

// Where named answers DNS queries, as its configuration says: the
// listen-on (IPv4) and listen-on-v6 statements of `options`, each with the
// port it names or else the options' `port` (53 by default); without any
// statement of a family, every interface of it (named 9.18's defaults).
// Statements for DNS over TLS or HTTPS are not plain DNS and are passed
// over. Of the addresses a statement lets named listen on, those this host
// can surely ask: the loopback address of the family (127.0.0.1, ::1), then
// the addresses the list names, judged by the one judge of address lists.
namespace vodarurer::dns::bind {

// The addresses loopback first, IPv4 before IPv6, each once. Fails only
// when named.conf itself cannot be read. With a trail, the walk leaves in it
// what it read.
Result<std::vector<dns::ServerAddress>> readListenAddresses(const ServerView& view, const std::string& confPath,
                                                            WalkTrail* trail = nullptr);

}  // namespace vodarurer::dns::bind
