/*
 * Checks the verdict on whether each slave can transfer every zone and is notified of it, and the
 * reasons given when it is not. A case starts from a configuration that serves its slaves and
 * changes single facts; judge writes these as real files, reads them back as settings and passes
 * them on together with zones, metadata and the running server's values. The tests then compare
 * the reasons as text lines or look at the gaps one by one. The last test carries a verdict into a
 * health report.
 */
#include "dns/powerdns/coverage.h"

#include <map>

#include <gtest/gtest.h>

#include "dns/powerdns/audit.h"
#include "dns/powerdns/conf_syntax.h"
#include "testutil/tempdir.h"

namespace dns = vodarurer::dns;
namespace pdns = vodarurer::dns::powerdns;
using vodarurer::testutil::TempDir;
using Lines = std::vector<std::string>;

namespace {

// Built once and kept until the program ends, so nothing made from these defaults can outlive
// them.
const pdns::ServerDefaults& defaults() {
  static const auto builtIn = pdns::ServerDefaults::builtIn();
  return builtIn;
}

// What a served slave needs of pdns.conf: the server a primary, the slave
// allowed to transfer and named in also-notify.
constexpr const char* kServing = "primary=yes\nallow-axfr-ips=192.0.2.1, 2001:db8::1\n"
                                 "also-notify=192.0.2.1, 2001:db8::1\n";

struct Facts {
  std::string conf = kServing;
  std::string included;  // an include-dir file, read after pdns.conf
  std::vector<pdns::KindedZone> zones = {{"a.test", pdns::ZoneKind::primary}};
  std::map<std::string, pdns::ZoneMetadata> metadata;
  std::optional<std::string> running;  // what the running server lists, as current-config would
  std::string metadataUnread;

  Facts withConf(std::string text) const { return with(&Facts::conf, std::move(text)); }
  Facts withIncluded(std::string text) const { return with(&Facts::included, std::move(text)); }
  Facts withZones(std::vector<pdns::KindedZone> z) const { return with(&Facts::zones, std::move(z)); }
  Facts withMetadata(std::map<std::string, pdns::ZoneMetadata> m) const { return with(&Facts::metadata, std::move(m)); }
  // The text is wrapped first because with() deduces T from both the member and the value, and the
  // two have to agree.
  Facts withRunning(std::string text) const { return with(&Facts::running, std::optional(std::move(text))); }

  template <class T>
  Facts with(T Facts::*member, T value) const {
    Facts copy = *this;
    copy.*member = std::move(value);
    return copy;
  }

  // Writes the files, reads them and judges within one call, as the temporary folder goes when it
  // returns. The zones whose metadata was requested are added to asked, which is not emptied
  // first.
  dns::CoverageVerdict judge(const Lines& slaves, Lines* asked = nullptr) const {
    TempDir dir;
    std::string text = conf;
    if (!included.empty()) {
      dir.write("pdns.d/x.conf", included);
      // Added at the end of the text, so a conf has to end in a line feed. The included file is
      // read after pdns.conf and its values win.
      text += "include-dir=" + dir.file("pdns.d") + "\n";
    }
    const std::string path = dir.write("pdns.conf", text);
    const pdns::ServerReading reading{.files = vodarurer::support::systemFileSystem(), .defaults = defaults()};
    pdns::CoverageFacts facts{.files = *pdns::readEffectiveSettings(path, reading),
                              .running = std::nullopt,
                              .zones = zones,
                              .metadata = [&](const std::string& zone) -> vodarurer::Result<pdns::ZoneMetadata> {
                                // Noted before the lookup, so a zone without metadata of its own
                                // is recorded as well; for that one the answer is empty metadata,
                                // not a failure.
                                if (asked) asked->push_back(zone);
                                auto it = metadata.find(zone);
                                return it == metadata.end() ? pdns::ZoneMetadata{} : it->second;
                              },
                              .metadataUnread = metadataUnread};
    // The running text is laid over the defaults too: a key it leaves out counts with its default
    // value, not as unknown. Without such text the files alone decide.
    if (running) facts.running = pdns::settingsOf(*running, defaults()).values;
    return pdns::judgeCoverage(dns::SlaveList(slaves), facts);
  }
};

}  // namespace

// Each reason a slave is not served, as the verdict tells it.
TEST(PDNSCoverage, EveryReasonASlaveIsNotServed) {
  struct Case {
    const char* name;
    Facts facts;
    Lines slaves;
    Lines gaps;  // coverageGapLines
  };
  // Turns nested braces into a vector of zones, so that withZones can be called inside the table.
  const auto zones = [](std::initializer_list<pdns::KindedZone> z) { return std::vector<pdns::KindedZone>(z); };
  using K = pdns::ZoneKind;
  const std::vector<Case> cases = {
      {"the lists serve their slaves", Facts{}, {"192.0.2.1", "2001:DB8:0::1"}, {}},
      {"notifies accepted from everyone serve no slave",
       Facts{}.withConf(std::string(kServing) + "allow-notify-from=0.0.0.0/0\n"),
       {"192.0.2.7"},
       {"192.0.2.7: server lists (transfer, notify)"}},
      {"transfer alone is not enough; a port other than 53 misses the slave's server",
       Facts{}.withConf("primary=yes\nallow-axfr-ips=192.0.2.0/24\nalso-notify=192.0.2.1:5300, 192.0.2.2:53\n"),
       {"192.0.2.1", "192.0.2.2"},
       {"192.0.2.1: server lists (notify)"}},
      {"no primary: nothing is notified",
       Facts{}.withConf("allow-axfr-ips=192.0.2.1\nalso-notify=192.0.2.1\n"),
       {"192.0.2.1"},
       {"192.0.2.1: server lists (notify) — primary=no"}},
      {"transfers switched off",
       Facts{}.withConf(std::string(kServing) + "disable-axfr=yes\n"),
       {"192.0.2.1"},
       {"192.0.2.1: server lists (transfer) — disable-axfr=yes"}},
      {"zones of kinds that send no NOTIFY are named with their kind",
       Facts{}.withZones(zones({{"a.test", K::primary}, {"n.test", K::native}, {"s.test", K::secondary},
                                {"m.test", K::native}, {"p.test", K::producer}})),
       {"192.0.2.1"},
       {"192.0.2.1: zone kind (notify) in n.test m.test — NATIVE", "192.0.2.1: zone kind (notify) in s.test — SECONDARY"}},
      {"a zone's own metadata serves where the server-wide lists do not",
       Facts{}
           .withConf("primary=yes\nallow-axfr-ips=10.0.0.0/8\nalso-notify=\n")
           .withZones(zones({{"a.test", K::primary}, {"b.test", K::primary}}))
           .withMetadata({{"a.test",
                           {.alsoNotify = {"0177.0.0.2:0"}, .allowAXFRFrom = {"AUTO-NS", "127.0.0.0/24"}, .tsigAllowAXFR = {}}}}),
       {"127.0.0.2"},
       {"127.0.0.2: server lists (transfer, notify) in b.test"}},
  };
  for (const auto& c : cases) {
    const dns::CoverageVerdict verdict = c.facts.judge(c.slaves);
    EXPECT_TRUE(verdict.failure.empty()) << c.name;
    EXPECT_EQ(dns::coverageGapLines(verdict), c.gaps) << c.name;
    // The verdict's own answer has to agree with the lines: covered exactly when there is no gap
    // to tell.
    EXPECT_EQ(verdict.covered(), c.gaps.empty()) << c.name;
  }
}

// The reasons that name an include-dir file carry its path.
TEST(PDNSCoverage, IncludeDirFilesThatOverrideAreNamed) {
  // Both included values beat the serving ones in pdns.conf: the first stops transfers, and the
  // second replaces the notify list with 10.0.0.1. Each gives a gap of its own.
  const Facts facts = Facts{}.withIncluded("disable-axfr=yes\nalso-notify=10.0.0.1\n");
  const auto verdict = facts.judge({"192.0.2.1"});
  ASSERT_EQ(verdict.slaves.size(), 1u);
  const auto& gaps = verdict.slaves[0].gaps;
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(gaps[0].reason, dns::CoverageReason::fileOverrides);
  EXPECT_TRUE(gaps[0].transfer);
  // The folder's name differs from run to run, so only the end of the path is compared.
  EXPECT_TRUE(gaps[0].detail.ends_with("/pdns.d/x.conf sets disable-axfr=yes")) << gaps[0].detail;
  EXPECT_TRUE(gaps[0].zones.empty()) << "it holds for every zone";
  EXPECT_EQ(gaps[1].reason, dns::CoverageReason::fileOverrides);
  EXPECT_TRUE(gaps[1].notify);
  EXPECT_TRUE(gaps[1].detail.ends_with("/pdns.d/x.conf sets also-notify=10.0.0.1")) << gaps[1].detail;

  const Facts primaryOff = Facts{}.withIncluded("primary=no\n");
  const auto off = primaryOff.judge({"192.0.2.1"});
  ASSERT_EQ(off.slaves.at(0).gaps.size(), 1u);
  EXPECT_TRUE(off.slaves[0].gaps[0].detail.ends_with("/pdns.d/x.conf sets primary=no"));
}

// The server's default allow-axfr-ips lets ::1 in; the zones' metadata is
// asked only where the server-wide lists fall short.
TEST(PDNSCoverage, CoveredByTheDefaultAndMetadataAskedOnlyWhereNeeded) {
  Facts byDefault = Facts{}
                        .withConf("primary=yes\nalso-notify=::1, 192.0.2.1\n")
                        .withZones({{"a.test", pdns::ZoneKind::primary}, {"n.test", pdns::ZoneKind::native}});
  Lines asked;
  // The lists already serve ::1, and metadata could not help with n.test's kind, so no zone is
  // asked.
  auto verdict = byDefault.judge({"::1"}, &asked);
  ASSERT_EQ(verdict.slaves.size(), 1u);
  EXPECT_EQ(verdict.slaves[0].state, dns::SlaveVerdict::State::notCovered) << "n.test is never notified";
  EXPECT_TRUE(asked.empty());
  byDefault.zones.pop_back();
  verdict = byDefault.judge({"::1", "192.0.2.1"}, &asked);
  EXPECT_EQ(verdict.slaves[0].state, dns::SlaveVerdict::State::coveredByDefault);
  EXPECT_FALSE(verdict.covered());
  EXPECT_EQ(dns::coverageGapLines(verdict), Lines{"192.0.2.1: server lists (transfer)"});
  EXPECT_EQ(asked, Lines{"a.test"});

  // Too many zones to ask each: the reason says the metadata was not read.
  byDefault.metadataUnread = "the zones' own metadata is not read beyond 200 zones";
  // judge adds to the list, so a.test from the call before has to go first.
  asked.clear();
  verdict = byDefault.judge({"192.0.2.1"}, &asked);
  EXPECT_EQ(dns::coverageGapLines(verdict),
            Lines{"192.0.2.1: server lists (transfer) — the zones' own metadata is not read beyond 200 zones"});
  EXPECT_TRUE(asked.empty());
}

// A server that runs other values than the files give (a restart that did
// not take): what it runs decides, and what the files would serve waits.
TEST(PDNSCoverage, WhatTheRunningServerHoldsDecides) {
  const Facts pending = Facts{}.withRunning("allow-axfr-ips=127.0.0.0/8\nalso-notify=\n");
  auto verdict = pending.judge({"192.0.2.1"});
  EXPECT_EQ(dns::coverageGapLines(verdict),
            Lines{"192.0.2.1: reload pending (transfer, notify) — PowerDNS still runs primary=no (the configuration "
                  "sets yes)"});
  const Facts taken = Facts{}.withRunning(kServing);
  EXPECT_TRUE(taken.judge({"192.0.2.1"}).covered());
  // The older name: the server runs primary=yes for master=yes.
  const Facts master = Facts{}
                           .withConf("master=yes\nallow-axfr-ips=192.0.2.1\nalso-notify=192.0.2.1\n")
                           .withRunning("primary=yes\nmaster=yes\nallow-axfr-ips=192.0.2.1\nalso-notify=192.0.2.1\n");
  // The file says master and the running server lists primary as well; taken as two separate keys,
  // they would look like a pending reload.
  EXPECT_TRUE(master.judge({"192.0.2.1"}).covered());
}

// The audit tells the same verdict.
TEST(PDNSCoverage, TheAuditTellsTheVerdict) {
  Facts facts = Facts{}.withZones({{"a.test", pdns::ZoneKind::primary}, {"n.test", pdns::ZoneKind::native}});
  dns::HealthReport report{"powerdns", "/etc/powerdns/pdns.conf", {"192.0.2.1"}, {}, {}, true};
  // The gap line becomes the message of a single failed result, and that result makes the report
  // unhealthy.
  pdns::addCoverageResults(report, facts.judge({"192.0.2.1"}));
  ASSERT_EQ(report.Results.size(), 1u);
  EXPECT_EQ(report.Results[0].Check, "coverage");
  EXPECT_FALSE(report.Results[0].OK);
  EXPECT_EQ(report.Results[0].Message, "192.0.2.1: zone kind (notify) in n.test — NATIVE");
  EXPECT_FALSE(report.Healthy);

  facts.zones.pop_back();
  // A new report is needed, because the first one already holds the failed result.
  dns::HealthReport served{"powerdns", "/etc/powerdns/pdns.conf", {"192.0.2.1"}, {}, {}, true};
  pdns::addCoverageResults(served, facts.judge({"192.0.2.1"}));
  ASSERT_EQ(served.Results.size(), 1u);
  EXPECT_TRUE(served.Results[0].OK);
  EXPECT_EQ(served.Results[0].Message, "every zone is served to all 1 node IPs");
}
