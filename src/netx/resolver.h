#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace vodarurer::netx {

inline constexpr const char* kResolvConfPath = "/etc/resolv.conf";

// Public name servers asked when the host has no resolver configuration.
inline constexpr std::array<std::string_view, 4> kFallbackNameServers = {
    "1.1.1.1:53", "8.8.8.8:53", "[2606:4700:4700::1111]:53", "[2001:4860:4860::8888]:53"};

// True when the resolver configuration exists and is not empty.
bool resolvConfExists(const std::string& path = kResolvConfPath);

// A stub resolver over c-ares that asks its own list of name servers and
// ignores the system's configuration. Every try of a lookup goes to a server
// drawn at random from the list, so a repeated query usually reaches another
// server.
class FallbackResolver {
 public:
  // servers: "address:port" texts, IPv6 addresses in brackets; not empty.
  explicit FallbackResolver(std::vector<std::string> servers) : servers_(std::move(servers)) {}

  const std::vector<std::string>& servers() const { return servers_; }

  // The host's IPv4 and IPv6 addresses (the hosts file first, then DNS).
  // Errors read "lookup <host> on <server>: no such host", "...: i/o
  // timeout" (carrying ETIMEDOUT) or "...: server misbehaving: <reason>"
  // (carrying EAGAIN, a temporary failure).
  Result<std::vector<std::string>> lookupHost(const std::string& host,
                                              std::chrono::steady_clock::time_point deadline) const;

 private:
  std::vector<std::string> servers_;
};

// The resolver the HTTP client uses: nullptr means the system's own resolver
// (libcurl resolves), which applies when the resolver configuration exists
// and no servers are given. Otherwise a FallbackResolver over the given
// servers, or over kFallbackNameServers when none are given.
std::shared_ptr<const FallbackResolver> NewResolverWithFallback(
    std::vector<std::string> servers, const std::string& resolvConfPath = kResolvConfPath);

}  // namespace vodarurer::netx
