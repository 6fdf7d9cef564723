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

// Looks host names up before the HTTP client connects, so that a name that
// does not exist can be told from a name server that failed for now: only
// the second is worth another attempt.
class Resolver {
 public:
  virtual ~Resolver() = default;

  // The host's IPv4 and IPv6 addresses. Errors read "lookup <host>...: no
  // such host" (the name does not exist), "...: i/o timeout" (carrying
  // ETIMEDOUT) or "...: server misbehaving: <reason>" (carrying EAGAIN, a
  // temporary failure).
  virtual Result<std::vector<std::string>> lookupHost(const std::string& host,
                                                      std::chrono::steady_clock::time_point deadline) const = 0;

  // Whether a proxy from the environment should resolve the name instead: a
  // proxied request never connects to the host itself, and a host behind a
  // proxy often has no name service for outside names at all.
  virtual bool yieldsToProxy() const = 0;
};

// A stub resolver over c-ares that asks its own list of name servers and
// ignores the system's configuration. Every try of a lookup goes to a server
// drawn at random from the list, so a repeated query usually reaches another
// server.
class FallbackResolver : public Resolver {
 public:
  // servers: "address:port" texts, IPv6 addresses in brackets; not empty.
  explicit FallbackResolver(std::vector<std::string> servers) : servers_(std::move(servers)) {}

  const std::vector<std::string>& servers() const { return servers_; }

  // A literal address as itself; a name from the hosts file first, then
  // DNS. Errors name the server asked ("lookup <host> on <server>: ...").
  // The host has no working resolver of its own, so the lookup is made even
  // when a proxy is configured.
  Result<std::vector<std::string>> lookupHost(const std::string& host,
                                              std::chrono::steady_clock::time_point deadline) const override;
  bool yieldsToProxy() const override { return false; }

 private:
  std::vector<std::string> servers_;
};

// The resolver the HTTP client uses: the system's own (SystemResolver) when
// the resolver configuration exists and no servers are given; otherwise a
// FallbackResolver over the given servers, or over kFallbackNameServers
// when none are given.
std::shared_ptr<const Resolver> NewResolverWithFallback(
    std::vector<std::string> servers, const std::string& resolvConfPath = kResolvConfPath);

}  // namespace vodarurer::netx
