/*
 * Turns local-address and local-port into addresses a query from this host can be sent to. Items
 * are parsed, wildcards replaced, and the results gathered as loopbacks and others, joined at the
 * end.
 */
#include "dns/powerdns/listen_addresses.h"

#include <algorithm>
#include <optional>


namespace vodarurer::dns::powerdns {

namespace {

// A wildcard is asked at the loopback address of its family.
std::optional<dns::ServerAddress> itemAddress(std::string_view item, std::uint16_t defaultPort) {
  auto address = dns::parseServerAddress(item, defaultPort);
  if (address && address->ip == "0.0.0.0") address->ip = "127.0.0.1";
  if (address && address->ip == "::") address->ip = "::1";
  return address;
}

}  // namespace

std::vector<dns::ServerAddress> listenAddressesOf(const EffectiveSettings& settings) {
  const std::uint16_t port = dns::parsePort(settings.valueOf("local-port")).value_or(dns::kDnsPort);
  std::vector<dns::ServerAddress> loopbacks, others;
  for (const auto& item : splitItems(settings.valueOf("local-address"))) {
    auto address = itemAddress(item, port);
    if (!address) continue;
    auto& into = address->ip == "127.0.0.1" || address->ip == "::1" ? loopbacks : others;
    if (std::find(into.begin(), into.end(), *address) == into.end()) into.push_back(*address);
  }
  std::stable_sort(loopbacks.begin(), loopbacks.end(),
                   [](const auto& a, const auto& b) { return a.ip == "127.0.0.1" && b.ip != "127.0.0.1"; });
  loopbacks.insert(loopbacks.end(), others.begin(), others.end());
  return loopbacks;
}

}  // namespace vodarurer::dns::powerdns
