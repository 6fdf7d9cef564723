#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The local DNS server as the propagation check asks it what it serves: the
// serial it answers with is the one its slaves must reach.
namespace vodarurer::dns {

inline constexpr std::uint16_t kDnsPort = 53;

// Where a DNS server answers queries.
struct ServerAddress {
  std::string ip;  // canonical text form
  std::uint16_t port = kDnsPort;

  // "192.0.2.1:53" or "[2001:db8::1]:53", as c-ares takes a server.
  std::string endpoint() const;
  // The address alone on port 53, the endpoint on another: how the slaves
  // are named to the administrator.
  std::string shown() const;

  bool operator==(const ServerAddress&) const = default;
  auto operator<=>(const ServerAddress&) const = default;
};

// A port number: decimal, 1 to 65535.
std::optional<std::uint16_t> parsePort(std::string_view text);

// An address as administrators write one: "192.0.2.1", "2001:db8::1", or
// with a port "192.0.2.1:5300" or "[2001:db8::1]:5300"; the default port
// when none is written. Nothing for any other text.
std::optional<ServerAddress> parseServerAddress(std::string_view text, std::uint16_t defaultPort = kDnsPort);

class LocalServer {
 public:
  virtual ~LocalServer() = default;

  // Where the server answers, as its configuration says, the best to ask
  // first (loopback before any other); empty when it listens nowhere this
  // host can ask.
  virtual std::vector<ServerAddress> Addresses() = 0;

  // The serials the zones' files hold, for the zones the server could not
  // be asked about; a zone whose file cannot be found or read is left out.
  // An engine that keeps its zones in a database gives none.
  virtual std::map<std::string, std::uint32_t> FileSerials(const std::vector<std::string>& zones) = 0;
};

}  // namespace vodarurer::dns
