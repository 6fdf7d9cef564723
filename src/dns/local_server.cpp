/*
 * Turns written addresses into ServerAddress values and back into text. The parser first splits
 * off a port, then lets IPAddress judge the rest, so the stored address is its canonical form.
 */
#include "dns/local_server.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "support/ipaddr.h"

namespace vodarurer::dns {

std::string ServerAddress::endpoint() const {
  if (ip.find(':') == std::string::npos) return fmt::format("{}:{}", ip, port);
  return fmt::format("[{}]:{}", ip, port);
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
  unsigned value = 0;
  auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit: "53x" ends short of the text and is refused, as are
  // "0" and "65536".
  if (error != std::errc() || at != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return std::uint16_t(value);
}

std::optional<ServerAddress> parseServerAddress(std::string_view text, std::uint16_t defaultPort) {
  std::string_view address = text;
  std::optional<std::uint16_t> port = defaultPort;
  if (text.starts_with('[')) {
    const auto close = text.find("]:");
    // Brackets need a port after them: "[::1]" alone is refused.
    if (close == std::string_view::npos) return std::nullopt;
    address = text.substr(1, close - 1);
    port = parsePort(text.substr(close + 2));
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    // A single colon splits off a port; "2001:db8::1" has three and stays whole.
    const auto colon = text.find(':');
    address = text.substr(0, colon);
    port = parsePort(text.substr(colon + 1));
  }
  auto ip = support::IPAddress::parse(address);
  // A bad port refuses the text instead of falling back to the default.
  if (!ip || !port) return std::nullopt;
  return ServerAddress{ip->str(), *port};
}

std::string ServerAddress::shown() const { return port == kDnsPort ? ip : endpoint(); }

}  // namespace vodarurer::dns
