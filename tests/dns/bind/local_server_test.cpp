// Where the propagation check asks the local named, and the serials of its
// zone files, read from a configuration in memory.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

using namespace vodarurer;
using dns::ServerAddress;

namespace {

// Both files and the runner live in this call, so the addresses are returned by value and each
// configuration is read from a fresh start.
std::vector<ServerAddress> addressesOf(const std::string& conf) {
  testutil::MemoryFiles fs;
  testutil::FakeRunner runner;
  fs.files["/etc/bind/named.conf"] = conf;
  // Present for each configuration, but it counts just where one includes it; port 5301 appears
  // nowhere else, so seeing it proves the include was followed.
  fs.files["/etc/bind/listen.conf"] = "listen-on port 5301 { 127.0.0.1; };\n";
  auto engine = dns::bind::New("/etc/bind/named.conf", "", {}, {.runner = runner, .files = fs});
  return engine->OpenLocalServer()->Addresses();
}

}  // namespace

TEST(BindLocalServer, AsksWhereNamedListens) {
  const ServerAddress v4{"127.0.0.1", 53}, v6{"::1", 53};
  struct Case {
    std::string options;
    std::vector<ServerAddress> addresses;
  };
  const Case cases[] = {
      // named's defaults: every interface of both families.
      {"", {v4, v6}},
      {"listen-on port 5300 { 127.0.0.1; }; listen-on-v6 { none; };", {{"127.0.0.1", 5300}}},
      {"port 5353; listen-on { any; };", {{"127.0.0.1", 5353}, {"::1", 5353}}},
      {"listen-on { 192.0.2.10; 127.0.0.1; }; listen-on-v6 { none; };", {v4, {"192.0.2.10", 53}}},
      {"listen-on { localhost; }; listen-on-v6 { none; };", {v4}},
      {"listen-on { mine; }; listen-on-v6 { none; };", {v4}},
      {"listen-on { !127.0.0.1; any; }; listen-on-v6 { none; };", {}},
      {"listen-on { none; }; listen-on-v6 { ::1; };", {v6}},
      {"listen-on { 10.0.0.0/8; }; listen-on-v6 { none; };", {}},
      // DNS over TLS is not what the check speaks.
      {"listen-on tls ephemeral { any; }; listen-on port 5300 { 127.0.0.1; }; listen-on-v6 { none; };",
       {{"127.0.0.1", 5300}}},
      {"include \"/etc/bind/listen.conf\"; listen-on-v6 { none; };", {{"127.0.0.1", 5301}}},
  };
  for (const auto& c : cases) {
    // The case's text lands inside the options block, while the acl stands before it at top level,
    // which is what lets "mine" resolve to 127.0.0.1.
    const std::string conf = "acl mine { 127.0.0.1; };\noptions {\n  directory \"/var/cache/bind\";\n  " + c.options +
                             "\n};\nzone \"example.com\" { type primary; file \"db.example.com\"; };\n";
    EXPECT_EQ(addressesOf(conf), c.addresses) << c.options;
  }
  // An options block that never closes yields the default addresses, not an empty list.
  EXPECT_EQ(addressesOf("options {"), (std::vector<ServerAddress>{v4, v6}));
}

TEST(BindLocalServer, ReadsTheSerialsOfTheFilesNamedServes) {
  testutil::MemoryFiles fs;
  testutil::FakeRunner runner;
  fs.files["/etc/bind/named.conf"] =
      "options { directory \"/var/cache/bind\"; };\n"
      "view \"internal\" { match-clients { 10.0.0.0/8; };\n"
      "  zone \"a.example\" { type primary; file \"/zones/a.internal\"; };\n"
      "};\n"
      "view \"external\" {\n"
      "  zone \"A.example.\" { type primary; file \"/zones/a.external\"; };\n"
      "  zone \"b.example\" { type primary; file \"b.db\"; };\n"
      "  zone \"c.example\" { type primary; };\n"
      "  zone \"d.example\" { type primary; file \"/zones/d.db\"; };\n"
      "  zone \"e.example\" { type primary; file \"/zones/e.db\"; };\n"
      "};\n";
  // The braces take the serial. The text is no compile-time constant, so fmt needs fmt::runtime to
  // accept it as a format.
  const std::string soa = "$TTL 300\n@ IN SOA ns1 hostmaster ( {} 3600 600 86400 300 )\n";
  fs.files["/zones/a.internal"] = fmt::format(fmt::runtime(soa), 11);
  fs.files["/zones/a.external"] = fmt::format(fmt::runtime(soa), 12);
  fs.files["/var/cache/bind/b.db"] = fmt::format(fmt::runtime(soa), 2026010101);
  fs.files["/zones/d.db"] = "not a zone file\n";
  // The external view is the one asked for, so a.example must give 12 from its file and not 11
  // from the internal view's.
  auto engine = dns::bind::New("/etc/bind/named.conf", "external", {}, {.runner = runner, .files = fs});
  const auto serials = engine->OpenLocalServer()->FileSerials({"a.example", "b.example", "c.example", "d.example",
                                                               "e.example", "f.example"});
  // "A.example." in the configuration answers to "a.example", and the relative b.db is found under
  // the options directory. The others are left out rather than given a zero: c.example names no
  // file, d.example's holds no zone, e.example's does not exist and f.example is not configured.
  EXPECT_EQ(serials, (std::map<std::string, std::uint32_t>{{"a.example", 12}, {"b.example", 2026010101}}));
}
