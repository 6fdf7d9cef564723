/*
 * Parses, prints and compares addresses over one 16-byte layout, in which IPv4 sits behind the
 * mapped prefix and a flag tells it from a genuine IPv6 address. IPAddress::parse leaves the
 * syntax to inet_pton. IPNetwork::parse builds on it and clears the host bits once, so that
 * contains and the comparisons can rely on a masked address.
 */
#include "support/ipaddr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>


namespace vodarurer::support {

namespace {

constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool isMapped(const std::array<std::uint8_t, 16>& b) {
  return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), b.begin());
}

// inet_pton wants a terminated string; nothing longer than the longest
// IPv6 text ("ffff:...:255.255.255.255") can be an address.
bool copyTerminated(std::string_view text, char (&buf)[INET6_ADDRSTRLEN]) {
  // An embedded NUL would end the string early for inet_pton, which would then accept an address
  // followed by other text.
  if (text.empty() || text.size() >= sizeof buf || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  return true;
}

std::string formatV6(const std::array<std::uint8_t, 16>& b) {
  std::array<unsigned, 8> groups{};
  for (int i = 0; i < 8; i++) groups[i] = unsigned(b[2 * i]) << 8 | b[2 * i + 1];
  // The longest run of at least two zero groups, the first one on a tie.
  int bestStart = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      i++;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) j++;
    // Strictly greater keeps the first run on a tie: 2001:db8:0:0:1:0:0:1 has runs of two at
    // groups 2 and 5, and prints as 2001:db8::1:0:0:1.
    if (j - i > bestLen) bestStart = i, bestLen = j - i;
    i = j;
  }
  if (bestLen < 2) bestStart = -1;
  std::string out;
  for (int i = 0; i < 8; i++) {
    if (i == bestStart) {
      out += "::";
      i += bestLen - 1;
      continue;
    }
    // After "::" the separating colon is already there, so none is added.
    if (!out.empty() && out.back() != ':') out.push_back(':');
    out += fmt::format("{:x}", groups[i]);
  }
  return out;
}

}  // namespace

std::optional<IPAddress> IPAddress::parse(std::string_view text) {
  char buf[INET6_ADDRSTRLEN];
  if (!copyTerminated(text, buf)) return std::nullopt;
  IPAddress ip;
  in_addr v4{};
  if (::inet_pton(AF_INET, buf, &v4) == 1) {
    std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), ip.bytes_.begin());
    std::memcpy(ip.bytes_.data() + 12, &v4, 4);
    // The bytes equal those of the mapped IPv6 text; only this flag keeps the two apart.
    ip.v4_ = true;
    return ip;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, buf, &v6) != 1) return std::nullopt;
  std::memcpy(ip.bytes_.data(), &v6, 16);
  return ip;
}

std::string IPAddress::str() const {
  const std::string v4 = fmt::format("{}.{}.{}.{}", bytes_[12], bytes_[13], bytes_[14], bytes_[15]);
  if (v4_) return v4;
  return isMapped(bytes_) ? "::ffff:" + v4 : formatV6(bytes_);
}

std::optional<IPNetwork> IPNetwork::parse(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view addrText = text.substr(0, slash), prefixText = text.substr(slash + 1);
  auto addr = IPAddress::parse(addrText);
  // At most four characters keep prefix at 9999 or below, so neither it nor the sum below can
  // overflow before the range check.
  if (!addr || prefixText.empty() || prefixText.size() > 4) return std::nullopt;
  int prefix = 0;
  for (char c : prefixText) {
    if (c < '0' || c > '9') return std::nullopt;
    prefix = prefix * 10 + (c - '0');
  }
  int bits = prefix + (addr->isV4() ? 96 : 0);  // prefix over all 128 bits
  if (bits > 128) return std::nullopt;

  std::array<std::uint8_t, 16> masked = addr->bytes();
  for (int i = 0; i < 16; i++) {
    int keep = std::clamp(bits - 8 * i, 0, 8);
    masked[i] &= std::uint8_t(0xff00 >> keep);
  }
  IPNetwork net;
  net.address_.bytes_ = masked;
  net.address_.v4_ = addr->isV4();
  net.prefix_ = prefix;
  return net;
}

bool IPNetwork::contains(const IPAddress& address) const {
  if (address.isV4() != address_.isV4()) return false;
  int bits = prefix_ + (address_.isV4() ? 96 : 0);
  const auto& a = address.bytes();
  const auto& n = address_.bytes();
  for (int i = 0; i < 16; i++) {
    int keep = std::clamp(bits - 8 * i, 0, 8);
    auto mask = std::uint8_t(0xff00 >> keep);
    // The network's bytes were masked in parse, so only the candidate's byte needs the mask.
    if ((a[i] & mask) != n[i]) return false;
  }
  return true;
}

std::string IPNetwork::str() const { return address_.str() + "/" + std::to_string(prefix_); }

std::optional<std::string> canonicalIP(std::string_view text) {
  auto ip = IPAddress::parse(text);
  if (!ip) return std::nullopt;
  return ip->str();
}

}  // namespace vodarurer::support
