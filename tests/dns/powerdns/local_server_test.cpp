// Where the propagation check asks the local pdns_server.
#include <gtest/gtest.h>

#include "dns/powerdns/listen_addresses.h"

using namespace vodarurer;
using dns::ServerAddress;
using namespace vodarurer::dns::powerdns;

TEST(PowerDNSLocalServer, AsksWherePdnsServerListens) {
  struct Case {
    std::string conf;
    std::vector<ServerAddress> addresses;
  };
  const Case cases[] = {
      // PowerDNS 4.7's defaults.
      {"", {{"127.0.0.1", 53}, {"::1", 53}}},
      {"local-address=127.0.0.1\nlocal-port=5300\n", {{"127.0.0.1", 5300}}},
      {"local-address=192.0.2.1, ::1\n", {{"::1", 53}, {"192.0.2.1", 53}}},
      {"local-address=192.0.2.1:5353 [2001:db8::1]:5354 0.0.0.0\n",
       {{"127.0.0.1", 53}, {"192.0.2.1", 5353}, {"2001:db8::1", 5354}}},
      {"local-address=::\n", {{"::1", 53}}},
      {"local-address=not-an-address, 127.0.0.1:0\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listenAddressesOf(settingsOf(c.conf, ServerDefaults::builtIn())), c.addresses) << c.conf;
  }
}
