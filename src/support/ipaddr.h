#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// IP addresses and networks as every part of the program compares and writes
// them: one canonical text per address, so that "2001:DB8:0::1" and
// "2001:db8::1" meet as equals. An IPv4-mapped IPv6 address stays IPv6, as
// named and PowerDNS hold it: "::ffff:192.0.2.1" in an access list does not
// admit a client that connects from 192.0.2.1.
namespace vodarurer::support {

class IPAddress {
 public:
  // A literal IPv4 address in dotted-decimal form (four decimal numbers of
  // 0-255 without leading zeros) or a literal IPv6 address. No surrounding
  // blanks, no zone suffix ("%eth0"), no prefix length.
  static std::optional<IPAddress> parse(std::string_view text);

  bool isV4() const { return v4_; }
  // Sixteen bytes; an IPv4 address in its IPv4-mapped form.
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  // Dotted decimal for IPv4; RFC 5952 for IPv6 (lower case, no leading
  // zeros, the longest run of two or more zero groups written as "::", the
  // first such run on a tie, an IPv4-mapped address as "::ffff:192.0.2.1").
  std::string str() const;

  // Orders by bytes (an IPv4 address as its mapped form); equality is
  // equality of the canonical text. Lists the program writes are sorted by
  // canonical text instead.
  auto operator<=>(const IPAddress&) const = default;

 private:
  friend class IPNetwork;
  std::array<std::uint8_t, 16> bytes_{};
  bool v4_ = false;
};

class IPNetwork {
 public:
  // An address, "/", and a decimal prefix length of at most 32 (IPv4) or 128
  // (IPv6). Host bits may be set in the text; the network keeps only the
  // network's own address.
  static std::optional<IPNetwork> parse(std::string_view text);

  const IPAddress& address() const { return address_; }
  int prefixLength() const { return prefix_; }

  // Whether the address lies inside; IPv4 addresses are only inside IPv4
  // networks, IPv6 addresses only inside IPv6 networks.
  bool contains(const IPAddress& address) const;

  // The network's address in canonical form, "/", the prefix length.
  std::string str() const;

  auto operator<=>(const IPNetwork&) const = default;

 private:
  IPAddress address_;
  int prefix_ = 0;
};

// The canonical text of an address, or nothing when the text is not one.
std::optional<std::string> canonicalIP(std::string_view text);

}  // namespace vodarurer::support
