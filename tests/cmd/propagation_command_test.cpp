// vodarurer dns zones propagation over servers that answer from a table:
// its arguments, its lines and its JSON, and when it fails.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "cmd/propagation_command.h"
#include "testutil/fake_soa_servers.h"

using namespace vodarurer;
using propagation::Reply;
using testutil::FakeAsker;
using testutil::FakeLocal;

namespace {

const dns::ServerAddress kLocal{"127.0.0.1", 53}, kSlaveA{"192.0.2.1", 53}, kSlaveB{"192.0.2.2", 5300};

// One run of the command with its surroundings played. The clock is declared before the asker
// because members are initialized in that order and the asker is built from the clock.
struct Command {
  testutil::FakeClock clock;
  FakeAsker asker{clock};
  // Out of order on purpose: the expected lines list a.example first, so the command has to sort.
  std::vector<std::string> localZones{"b.example", "a.example"};
  // One usable slave: the second entry is the first with a blank before it, and "bad" is no
  // address. The JSON test expects a single pair from this list, so the repeat must be merged and
  // the bad entry dropped.
  Result<std::vector<std::string>> controllerSlaves = std::vector<std::string>{"192.0.2.1", " 192.0.2.1", "bad"};
  std::ostringstream out, err;

  // Starts with everyone at serial 5, thus in sync; a test then changes just the answers it is
  // about.
  Command() {
    asker.setAll(kLocal, {Reply::serial, 5});
    asker.setAll(kSlaveA, {Reply::serial, 5});
    asker.setAll(kSlaveB, {Reply::serial, 5});
  }

  // The sources read the members when they are called, so a test may still change zones, slaves or
  // answers between making a Command and running it.
  Status run(const std::vector<std::string>& args) {
    cmd::PropagationSources sources{
        .controllerSlaves = [this] { return controllerSlaves; },
        .localZones = [this] { return dns::ZoneList(localZones); },
        .openLocalServer = [] { return std::make_unique<FakeLocal>(); },
        .asker = [this]() -> propagation::SoaAsker& { return asker; },
    };
    return cmd::runPropagation(args, sources, out, err);
  }
};

}  // namespace

// Two zones at two slaves make 4 pairs; one is behind and one missing, hence "2 of 4". The full
// report is still written to out although the status is an error.
TEST(PropagationCommand, ALinePerZoneAndSlaveAndAnErrorUnlessAllAreInSync) {
  Command c;
  c.asker.set(kSlaveB, "a.example", {Reply::serial, 4});
  c.asker.set(kSlaveB, "b.example", {Reply::refused});
  auto st = c.run({"--slave", "192.0.2.1", "--slave=192.0.2.2:5300"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "propagation: 2 of 4 zone/slave pair(s) not in sync");
  EXPECT_EQ(c.out.str(),
            "a.example 192.0.2.1: in sync (serial 5)\n"
            "a.example 192.0.2.2:5300: behind (serial 4, local 5)\n"
            "b.example 192.0.2.1: in sync (serial 5)\n"
            "b.example 192.0.2.2:5300: missing (REFUSED)\n"
            "checked 2 zone(s) at 2 slave(s) against 127.0.0.1:53: 2 in sync, 1 behind, 1 missing\n");
  EXPECT_EQ(c.err.str(), "");
}

TEST(PropagationCommand, TheControllersSlavesAndOneZoneAsJson) {
  // The zone may come before the flags or after them.
  for (const auto& args : std::vector<std::vector<std::string>>{{"A.example.", "--json"}, {"--json", "a.example"}}) {
    Command c;
    c.asker.silent.insert(kSlaveA.endpoint());
    auto st = c.run(args);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "propagation: 1 of 1 zone/slave pair(s) not in sync");
    const std::string text = c.out.str();
    // Checked on the raw text, since the parser would accept line breaks anywhere between tokens.
    ASSERT_TRUE(text.ends_with("}\n") && std::count(text.begin(), text.end(), '\n') == 1) << text;
    EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(R"({"local_source": "127.0.0.1:53",
                "zones": [{"zone": "a.example", "local_serial": 5,
                           "slaves": [{"slave": "192.0.2.1", "state": "unreachable", "reason": "timed out"}]}],
                "counts": {"unchecked": 0, "in_sync": 0, "behind": 0, "ahead": 0, "missing": 0, "unreachable": 1}})"));
  }
}

TEST(PropagationCommand, AllInSyncIsSuccess) {
  Command c;
  EXPECT_TRUE(c.run({"--slave", "192.0.2.1"}));
  // States that count nothing are left out of this line, whereas the JSON lists them with 0.
  EXPECT_TRUE(c.out.str().ends_with("checked 2 zone(s) at 1 slave(s) against 127.0.0.1:53: 2 in sync\n"))
      << c.out.str();
}

TEST(PropagationCommand, WhatStopsItBeforeAsking) {
  // An empty error means that only the failure is checked, not its words.
  struct Case {
    std::vector<std::string> args;
    Result<std::vector<std::string>> slaves;
    std::string error;
  };
  const Case cases[] = {
      {{"--slave", "ns2.example"}, {}, "propagation: not a slave address: \"ns2.example\""},
      {{"a.example", "b.example"}, {}, "propagation: expected at most one <zone>"},
      {{"bad zone!"}, std::vector<std::string>{"192.0.2.1"}, ""},
      {{},
       fail("fetch failed"),
       "propagation: the controller's slave list (name the slaves with --slave): fetch failed"},
      {{}, std::vector<std::string>{}, "propagation: the controller lists no slaves (name them with --slave)"},
      {{"--jsn"}, {}, "flag provided but not defined: -jsn"},
  };
  for (const auto& k : cases) {
    Command c;
    c.controllerSlaves = k.slaves;
    auto st = c.run(k.args);
    ASSERT_FALSE(st) << ::testing::PrintToString(k.args);
    if (!k.error.empty()) {
      EXPECT_EQ(st.error().message(), k.error);
    }
    // Each of these must fail before a server is asked anything.
    EXPECT_TRUE(c.asker.calls.empty());
  }
  Command help;
  EXPECT_TRUE(help.run({"--help"}));
  EXPECT_TRUE(
      help.err.str().starts_with("Usage: vodarurer dns zones propagation [<zone>] [--json] [--slave ADDR ...]\n"))
      << help.err.str();
}
