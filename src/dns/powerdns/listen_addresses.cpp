#include "dns/powerdns/listen_addresses.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "support/ipaddr.h"

namespace vodarurer::dns::powerdns {

namespace {

std::optional<std::uint16_t> portOf(std::string_view text) {
  unsigned value = 0;
  auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || at != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return std::uint16_t(value);
}

// The item's address and port: "[v6]:port", "v4:port", or an address alone.
std::optional<dns::ServerAddress> itemAddress(std::string_view item, std::uint16_t defaultPort) {
  std::string_view address = item;
  std::optional<std::uint16_t> port = defaultPort;
  if (item.starts_with('[')) {
    const auto close = item.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    address = item.substr(1, close - 1);
    port = portOf(item.substr(close + 2));
  } else if (std::count(item.begin(), item.end(), ':') == 1) {
    const auto colon = item.find(':');
    address = item.substr(0, colon);
    port = portOf(item.substr(colon + 1));
  }
  auto ip = support::IPAddress::parse(address);
  if (!ip || !port) return std::nullopt;
  std::string text = ip->str();
  if (text == "0.0.0.0") text = "127.0.0.1";
  if (text == "::") text = "::1";
  return dns::ServerAddress{text, *port};
}

}  // namespace

std::vector<dns::ServerAddress> listenAddressesOf(const EffectiveSettings& settings) {
  const std::uint16_t port = portOf(settings.valueOf("local-port")).value_or(dns::kDnsPort);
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
