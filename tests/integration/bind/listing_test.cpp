// The reading side against configurations that BIND itself accepts and
// serves: the listing agrees with "named-checkconf -l", the health check
// passes and the coverage check sees the transfer lists named enforces.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "dns/bind/backend.h"
#include "checkconf_zones.h"
#include "logging/logging.h"
#include "testutil/bind_verdict.h"
#include "testutil/named_sandbox.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::logging::Capture;
using vodarurer::testutil::bindServed;
using vodarurer::testutil::NamedConfig;
using vodarurer::testutil::NamedSandbox;

namespace {

// Bears the same name as the testutil function, which is why the call below is fully qualified.
// The result is a set, so the comparisons in this file ignore order.
std::set<std::string> checkconfZones(const std::string& conf, const std::string& view) {
  auto zones = vodarurer::testutil::checkconfZones(conf);
  EXPECT_TRUE(zones.accepted) << zones.output;
  // An empty view name stands for the zones outside any view, which the checker's results keep
  // under "_default". A view the checker did not report yields an empty set.
  const auto& names = zones.zones[view.empty() ? "_default" : view];
  return {names.begin(), names.end()};
}

std::set<std::string> listed(const std::string& conf, const std::string& view) {
  // Set up before the backend exists, so that the log shown on an incomplete listing covers its
  // whole life.
  Capture log;
  auto b = bind::New(conf, view, {});
  auto zones = b->ListLocalZones();
  EXPECT_TRUE(b->LastListingComplete()) << log.text();
  return {zones.begin(), zones.end()};
}

}  // namespace

TEST(BindReading, ListingAgreesWithNamedCheckconf) {
  NamedSandbox named({
      .options = "allow-transfer { 127.0.0.2; }; also-notify { 127.0.0.2; };",
      .topLevel = "/* a comment with zone \"commented.example\" { }; */\n",
      .views = {{.name = "internal",
                 .matchClients = "127.0.0.0/8;",
                 .zones = {{.name = "shared.example"}, {.name = "in.example"}}},
                {.name = "external", .zones = {{.name = "shared.example"}, {.name = "out.example"}}}},
  });
  ASSERT_TRUE(named.start()) << named.log();
  EXPECT_TRUE(named.servesZone("in.example"));

  EXPECT_EQ(listed(named.confPath(), "internal"), (std::set<std::string>{"shared.example", "in.example"}));
  EXPECT_EQ(listed(named.confPath(), "internal"), checkconfZones(named.confPath(), "internal"));
  EXPECT_EQ(listed(named.confPath(), "external"), checkconfZones(named.confPath(), "external"));
  EXPECT_TRUE(bind::New(named.confPath(), "", {})->HealthCheck().has_value());

  EXPECT_EQ(bindServed(named.confPath(), {"127.0.0.2", "127.0.0.3"}, "internal"), (std::vector<bool>{true, false}));
}

TEST(BindReading, TransferListThatNamedEnforces) {
  NamedSandbox named({.options = "also-notify { 127.0.0.2; };",
                      .zones = {{.name = "xfr.example", .statements = "allow-transfer { 127.0.0.2; };"}}});
  ASSERT_TRUE(named.start()) << named.log();
  auto allowed = named.dig({"-b", "127.0.0.2", "xfr.example", "AXFR"});
  auto refused = named.dig({"-b", "127.0.0.3", "xfr.example", "AXFR"});
  EXPECT_NE(allowed.output.find("IN\tSOA"), std::string::npos) << allowed.output;
  EXPECT_NE(refused.output.find("Transfer failed"), std::string::npos) << refused.output;

  EXPECT_EQ(bindServed(named.confPath(), {"127.0.0.2", "127.0.0.3"}), (std::vector<bool>{true, false}));
}

// A named started in its own folder, or in its own root: a relative include
// before any `directory` is read where that named read it, and the listing
// equals what named-checkconf lists from there.
TEST(BindReading, TheListingReadsWhereTheRunningNamedReads) {
  for (bool inItsOwnRoot : {false, true}) {
    SCOPED_TRACE(inItsOwnRoot ? "in its own root" : "in its own folder");
    NamedSandbox named({.head = "include \"early.conf\";\n",
                        .inItsOwnRoot = inItsOwnRoot,
                        .zones = {{.name = "main.example"}}});
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // named starts.
    auto write = [&](const std::string& name, const std::string& text) {
      std::ofstream(named.dir() + "/" + name) << text;
    };
    // A small zone that named will load: besides the SOA it has a name server and, as that server
    // lies in the zone, its address.
    write("early.db", "$TTL 60\n@ IN SOA ns1 hostmaster 1 60 60 60 60\n@ IN NS ns1\nns1 IN A 127.0.0.1\n");
    // Within its own root named sees the sandbox directory as "/", so the zone file is "/early.db"
    // there and a full path otherwise.
    const std::string inside = inItsOwnRoot ? "" : named.dir();
    write("early.conf", "zone \"early.example\" { type primary; file \"" + inside + "/early.db\"; };\n");
    ASSERT_TRUE(named.start()) << named.log();
    EXPECT_TRUE(named.servesZone("early.example")) << named.log();

    // The checker has to start where named did, or the relative include would lead it elsewhere.
    // For the own root, the path and the folder are given as seen from inside it.
    const auto bindZones = inItsOwnRoot ? vodarurer::testutil::checkconfZones("/named.conf", "/", named.dir())
                                        : vodarurer::testutil::checkconfZones(named.confPath(), named.dir());
    ASSERT_TRUE(bindZones.accepted) << bindZones.output;
    const auto& names = bindZones.zones.at("_default");
    // Takes place while named runs and passes the outside path in both rounds.
    const auto zones = listed(named.confPath(), "");
    EXPECT_EQ(zones, std::set<std::string>(names.begin(), names.end()));
    // Equality would also hold if both sides had lost the early include, so its zone is asked for
    // by name.
    EXPECT_EQ(zones.count("early.example"), 1u);
  }
}
