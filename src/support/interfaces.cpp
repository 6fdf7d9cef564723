/*
 * Walks the getifaddrs list and collects the addresses of interfaces that are up, together with
 * the network that each usable netmask gives. Socket addresses and masks alike go through
 * addressOf into IPAddress, and the network is then built from text by IPNetwork::parse, which
 * clears the host bits.
 */
#include "support/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>

namespace vodarurer::support {

namespace {

std::optional<IPAddress> addressOf(const sockaddr* sa) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  } else if (sa->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  } else {
    return std::nullopt;
  }
  return IPAddress::parse(text);
}

class SystemInterfaces final : public NetworkInterfaces {
 public:
  LocalAddresses local() const override {
    LocalAddresses out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
      // ifa_addr can be null for an interface without an address, so it is tested before addressOf
      // reads the family.
      if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
      auto address = addressOf(i->ifa_addr);
      if (!address) continue;
      // An address set on two interfaces is listed once; networks are not compared and can repeat.
      if (std::find(out.addresses.begin(), out.addresses.end(), *address) == out.addresses.end()) {
        out.addresses.push_back(*address);
      }
      auto mask = i->ifa_netmask ? addressOf(i->ifa_netmask) : std::nullopt;
      if (!mask) continue;
      int bits = 0;
      for (auto byte : mask->bytes()) bits += std::popcount(unsigned(byte));
      // An IPv4 mask is held in its mapped form, whose "::ffff:" prefix
      // brings sixteen ones of its own.
      if (mask->isV4()) bits -= 16;
      if (auto network = IPNetwork::parse(address->str() + "/" + std::to_string(bits))) out.networks.push_back(*network);
    }
    ::freeifaddrs(list);
    return out;
  }
};

}  // namespace

const NetworkInterfaces& systemInterfaces() {
  static const SystemInterfaces interfaces;
  return interfaces;
}

}  // namespace vodarurer::support
