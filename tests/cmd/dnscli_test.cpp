// The dns command tree: which argument lists reach which operation with
// which arguments, which give a usage error, and what is printed.
#include "cmd/dnscli.h"

#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

#include "support/textfmt.h"

namespace manage = vodarurer::dns::manage;
namespace zonefile = vodarurer::zonefile;
using vodarurer::Error;
using vodarurer::Result;
using vodarurer::Status;
using vodarurer::cmd::printSOAResult;
using vodarurer::cmd::runDNSCommand;

namespace {

using manage::ZoneScope;

// How a recorded call names the scope.
const char* scopeName(ZoneScope scope) { return scope == ZoneScope::managed ? "managed" : "whole"; }

// Puts the six fields in a fixed order, so an expected call can be written as plain text. A timer
// that was not given shows as "-", which keeps it apart from one given as 0.
std::string describe(const zonefile::SOAParams& p) {
  auto opt = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  return fmt::format("ttl={} refresh={} retry={} expire={} minimum={} bump={}", opt(p.TTL), opt(p.Refresh),
                     opt(p.Retry), opt(p.Expire), opt(p.Minimum), p.BumpSerial);
}

// Records each call as one line and answers with what the test set up.
class RecordingService : public manage::Service {
 public:
  // One line per call, in call order. Tests compare the whole vector, so a second or unwanted call
  // fails them too. Nothing here empties it: a service used for several runs keeps the earlier
  // calls until the test clears them.
  std::vector<std::string> calls;
  std::vector<std::string> zones{"a.test", "b.test"};
  // A zone without an entry here makes ReadSOA fail, which is how a test stages an unreadable
  // zone.
  std::map<std::string, Result<zonefile::SOAValues>> soa;
  manage::SOAOutcome setOutcome;
  manage::SOAAllOutcome allOutcome;
  manage::ZoneRemoval removal;

  Status AddZone(const std::string& z, const std::string& ns, std::int64_t ttl, ZoneScope scope) override {
    return record(fmt::format("AddZone {} [{}] {} {}", z, ns, ttl, scopeName(scope)));
  }
  Result<std::int64_t> BumpSerial(const std::string& z, ZoneScope scope) override {
    calls.push_back(fmt::format("BumpSerial {} {}", z, scopeName(scope)));
    // The answer depends on the scope, so a test that sees 2024010102 printed also knows that the
    // managed scope was asked for; the whole scope would give 7.
    return scope == ZoneScope::managed ? 2024010102 : 7;
  }
  Status CheckConf() override { return record("CheckConf"); }
  // The name is recorded as it arrives, so a case such as "Example.COM." shows that the command
  // passes on letter case and the trailing dot.
  Status CheckZone(const std::string& z) override { return record("CheckZone " + z); }
  std::vector<std::string> ListZones(const manage::ProgressWatch& watch) override {
    calls.push_back("ListZones");
    // Reports progress once, when the caller set a callback. The list test expects nothing but
    // zone names on the output stream, so progress must not end up there.
    if (watch.reading) watch.reading(1, 3 << 20);
    return zones;
  }
  Status RNDC(const std::vector<std::string>& args) override {
    return record("RNDC " + vodarurer::support::formatList(args));
  }
  Result<zonefile::SOAValues> ReadSOA(const std::string& z, ZoneScope scope) override {
    calls.push_back(fmt::format("ReadSOA {} scope={}", z, scopeName(scope)));
    auto it = soa.find(z);
    if (it == soa.end()) return vodarurer::fail("no such zone here");
    return it->second;
  }
  Status Reconfig() override { return record("Reconfig"); }
  Status ReloadZone(const std::string& z) override { return record("ReloadZone " + z); }
  // The prepared removal is returned whatever zone is named; the test must keep its Zone field in
  // step with the arguments.
  Result<manage::ZoneRemoval> RemoveZone(const std::string& z, ZoneScope scope) override {
    calls.push_back(fmt::format("RemoveZone {} {}", z, scopeName(scope)));
    return removal;
  }
  manage::SOAOutcome SetSOA(const std::string& z, const zonefile::SOAParams& p, ZoneScope scope,
                            bool dryRun) override {
    // Scope and dry run are written into the call because the answer is the same prepared outcome
    // for either value; the recorded line is the one place where a test can see them.
    calls.push_back(fmt::format("SetSOA {} {} scope={} dry={}", z, describe(p), scopeName(scope), dryRun));
    return setOutcome;
  }
  manage::SOAAllOutcome SetSOAAll(const zonefile::SOAParams& p, ZoneScope scope, bool dryRun,
                                  const manage::ProgressWatch& watch) override {
    calls.push_back(fmt::format("SetSOAAll {} scope={} dry={}", describe(p), scopeName(scope), dryRun));
    // Counts up the way a pass over the zones would: two results give (1, 2) and then (2, 2), and
    // an empty outcome gives no report.
    if (watch.zones) {
      for (std::size_t i = 1; i <= allOutcome.results.size(); i++) watch.zones(i, allOutcome.results.size());
    }
    return allOutcome;
  }

 private:
  // Returns a default Status, which is a success, so the operations that go through here cannot be
  // made to fail. Failures are staged through soa, setOutcome and allOutcome instead.
  Status record(std::string call) {
    calls.push_back(std::move(call));
    return {};
  }
};

// What one command left behind. The calls are a copy, so they outlive the service, and they
// include those of earlier runs on that same service.
struct CliRun {
  Status status;
  std::vector<std::string> calls;
  std::string out, err;
};

// Runs the command with separate streams for output and errors, so a test can require that usage
// text stays out of the normal output. The calls are copied after the command has returned.
CliRun run(RecordingService& service, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Status st = runDNSCommand(service, args, out, err);
  return CliRun{st, service.calls, out.str(), err.str()};
}

// Starts from a fresh service, so the calls in the result come from this command alone. Use the
// other overload when the answers must be prepared first.
CliRun run(const std::vector<std::string>& args) {
  RecordingService service;
  return run(service, args);
}

}  // namespace

// Each case must lead to exactly one call. A --force among the optional words of "zones add" keeps
// its position: in "example.com --force 7200" it fills the address place, so the address is empty
// and 7200 is read as the ttl. Straight after "add" it is taken for the zone name. The ttl is
// trimmed before parsing, the address is not, and "--Force" does not count as the flag.
TEST(DnsCommandLine, ArgumentsReachTheirOperation) {
  // What describe gives when set-soa gets no timer flag: the full default policy. One timer flag
  // is enough to leave the other timers unset, so "--ttl 300" gives ttl=300 and "-" for the rest.
  const std::string policy = "ttl=900 refresh=86400 retry=7200 expire=3600000 minimum=900";
  struct Case {
    std::vector<std::string> args;
    std::string call;
  } cases[] = {
      {{"rndc", "status"}, "RNDC [status]"},
      {{"rndc", "reload", "x.test", "IN"}, "RNDC [reload x.test IN]"},
      {{"check", "conf"}, "CheckConf"},
      {{"check", "conf", "extra"}, "CheckConf"},
      {{"check", "zone", "Example.COM."}, "CheckZone Example.COM."},
      {{"zones", "list"}, "ListZones"},
      {{"zones", "add", "example.com"}, "AddZone example.com [] 3600 managed"},
      {{"zones", "add", "example.com", "192.0.2.1"}, "AddZone example.com [192.0.2.1] 3600 managed"},
      {{"zones", "add", "example.com", " 192.0.2.1 ", " 7200 "}, "AddZone example.com [ 192.0.2.1 ] 7200 managed"},
      {{"zones", "add", "example.com", "192.0.2.1", "-5"}, "AddZone example.com [192.0.2.1] -5 managed"},
      {{"zones", "add", "example.com", "--force", "7200"}, "AddZone example.com [] 7200 whole"},
      {{"zones", "add", "example.com", "192.0.2.1", "60", "--force"}, "AddZone example.com [192.0.2.1] 60 whole"},
      {{"zones", "add", "--force"}, "AddZone --force [] 3600 managed"},
      {{"zones", "remove", "example.com"}, "RemoveZone example.com managed"},
      {{"zones", "remove", "example.com", "extra", "--force"}, "RemoveZone example.com whole"},
      {{"zones", "remove", "example.com", "--Force"}, "RemoveZone example.com managed"},
      {{"zones", "bump-serial", "example.com"}, "BumpSerial example.com managed"},
      {{"zones", "bump-serial", "example.com", "--force"}, "BumpSerial example.com whole"},
      {{"zones", "check", "example.com"}, "CheckZone example.com"},
      {{"zones", "reload", "example.com"}, "ReloadZone example.com"},
      {{"zones", "reconfig"}, "Reconfig"},
      {{"zones", "set-soa", "example.com"}, "SetSOA example.com " + policy + " bump=true scope=managed dry=false"},
      {{"zones", "set-soa", "--ttl", "300", "example.com"},
       "SetSOA example.com ttl=300 refresh=- retry=- expire=- minimum=- bump=true scope=managed dry=false"},
      {{"zones", "set-soa", "-retry=7200", "--no-serial", "--force", "example.com"},
       "SetSOA example.com ttl=- refresh=- retry=7200 expire=- minimum=- bump=false scope=whole dry=false"},
      {{"zones", "set-soa", "--all", "--dry-run"}, "SetSOAAll " + policy + " bump=true scope=managed dry=true"},
  };
  for (const auto& c : cases) {
    // Names the argument list in a failure message, since the cases share the same assertions.
    SCOPED_TRACE(vodarurer::support::formatList(c.args));
    CliRun r = run(c.args);
    // The message after << is evaluated only when the check fails, so error() is not asked of a
    // successful status.
    EXPECT_TRUE(r.status) << r.status.error().message();
    ASSERT_EQ(r.calls, std::vector<std::string>{c.call});
  }
}

// These argument lists are refused before the service is touched. Words are matched with their
// case, so "List" is unknown. The two bad ttl values tell text that is no number from one that
// does not fit: 99999999999999999999 is above the int64 maximum of 9223372036854775807.
TEST(DnsCommandLine, UsageAndUnknownWords) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "usage: mooragent dns <zones|check|rndc> ..."},
      {{"rndc"}, "usage: mooragent dns rndc <args...>"},
      {{"check"}, "usage: mooragent dns check <conf|zone <name>>"},
      {{"check", "zone"}, "usage: mooragent dns check zone <name>"},
      {{"check", "named"}, "unknown check command: named"},
      {{"zones"},
       "usage: mooragent dns zones <list|add|remove|bump-serial|set-soa|check-soa|propagation|check|reload|reconfig>"},
      {{"zones", "add"}, "usage: mooragent dns zones add <zone> [ns_ip] [ttl] [--force]"},
      {{"zones", "remove"}, "usage: mooragent dns zones remove <zone> [--force]"},
      {{"zones", "bump-serial"}, "usage: mooragent dns zones bump-serial <zone> [--force]"},
      {{"zones", "check"}, "usage: mooragent dns zones check <zone>"},
      {{"zones", "reload"}, "usage: mooragent dns zones reload <zone>"},
      {{"zones", "List"}, "unknown zones command: List"},
      {{"zone", "list"}, "unknown dns command: zone"},
      {{"zones", "add", "example.com", "192.0.2.1", "abc"}, "invalid ttl: parsing \"abc\": invalid syntax"},
      {{"zones", "add", "example.com", "192.0.2.1", "99999999999999999999"},
       "invalid ttl: parsing \"99999999999999999999\": value out of range"},
      {{"zones", "set-soa", "--all", "example.com"}, "set-soa: cannot combine --all with a zone name"},
      {{"zones", "check-soa", "--all", "example.com"}, "check-soa: cannot combine --all with a zone name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vodarurer::support::formatList(c.args));
    CliRun r = run(c.args);
    // Must stop the test here, because the next line reads the error, which exists only on
    // failure.
    ASSERT_FALSE(r.status);
    EXPECT_EQ(r.status.error().message(), c.error);
    EXPECT_TRUE(r.calls.empty()) << vodarurer::support::formatList(r.calls);
    EXPECT_EQ(r.out, "");
  }
}

TEST(DnsCommandLine, SetSOAUsageFlagsAndHelp) {
  // A flag after the zone is not a flag: the usage is printed and nothing runs.
  CliRun late = run({"zones", "set-soa", "example.com", "--ttl", "300"});
  ASSERT_FALSE(late.status);
  // Flag parsing ends at the first word that is not a flag, so example.com, --ttl and 300 are all
  // left over as positional words: three where one is expected.
  EXPECT_EQ(late.status.error().message(), "set-soa: expected exactly one <zone>, or --all");
  EXPECT_TRUE(late.calls.empty());
  EXPECT_TRUE(late.err.starts_with("Usage: mooragent dns zones set-soa [flags] <zone> | --all\n\n"
                                   "Rewrite SOA timers (and bump the serial) on one zone or all zones,\n"))
      << late.err;
  // Flags are listed by name, and a flag that takes a value shows its type and default. This piece
  // covers the list from -all to -expire; the check on the end of the text covers -ttl, the last
  // one.
  EXPECT_NE(late.err.find("With no timer flags, the full default policy is applied:\n"
                          "  $TTL=900 refresh=86400 retry=7200 expire=3600000 minimum=900 (+serial bump)\n"
                          "Pass specific timer flags to change only those fields.\n\nFlags:\n"
                          "  -all\n    \tapply to every local zone\n"
                          "  -dry-run\n    \tvalidate and report changes without writing\n"
                          "  -expire int\n    \tSOA expire (default 3600000)\n"),
            std::string::npos)
      << late.err;
  EXPECT_TRUE(late.err.ends_with("  -ttl int\n    \t$TTL directive (default 900)\n\nExamples:\n"
                                 "  # Preview the changes without writing:\n"
                                 "  mooragent dns zones set-soa --all --dry-run\n\n"
                                 "  # Only lower the TTL on one zone (still bumps serial):\n"
                                 "  mooragent dns zones set-soa --ttl 300 example.com\n\n"
                                 "  # Change timers but keep the serial as-is:\n"
                                 "  mooragent dns zones set-soa --ttl 300 --no-serial example.com\n\n"
                                 "  # To bump only the serial, use the dedicated command:\n"
                                 "  mooragent dns zones bump-serial example.com\n"))
      << late.err;

  // Asking for help prints the same usage on the error stream as a mistake does, but the command
  // succeeds.
  for (const char* help : {"-h", "-help", "--help"}) {
    CliRun r = run({"zones", "set-soa", help});
    EXPECT_TRUE(r.status);
    EXPECT_TRUE(r.err.starts_with("Usage: mooragent dns zones set-soa")) << r.err;
    EXPECT_TRUE(r.calls.empty());
  }
  // The parse error goes to the error stream ahead of the usage and is also returned as the
  // status. It names the flag with one dash although it was typed with two.
  CliRun bad = run({"zones", "set-soa", "--ttl", "soon", "example.com"});
  ASSERT_FALSE(bad.status);
  EXPECT_EQ(bad.status.error().message(), "invalid value \"soon\" for flag -ttl: parse error");
  EXPECT_TRUE(bad.err.starts_with("invalid value \"soon\" for flag -ttl: parse error\nUsage: mooragent dns zones "
                                  "set-soa"));

  CliRun none = run({"zones", "check-soa"});
  EXPECT_EQ(none.status.error().message(), "check-soa: expected exactly one <zone>, or --all");
  EXPECT_TRUE(none.err.starts_with("Usage: mooragent dns zones check-soa [--force] [--strict] <zone> | --all\n\n"
                                   "Inspect SOA timers"));
  EXPECT_NE(none.err.find("Flags:\n  -all\n    \tcheck every local zone\n  -force\n"), std::string::npos);
}

TEST(DnsCommandLine, SetSOAPrintsResults) {
  RecordingService service;
  // "serial" is among the applied fields, so the line ends with the old and new serial and no
  // warning about a missing bump follows.
  service.setOutcome.result = {.Zone = "example.com", .File = "/var/named/example.com.zone", .OldSerial = 5,
                               .NewSerial = 6, .Applied = {"refresh", "retry", "expire", "minimum", "serial", "ttl"},
                               .Changed = true};
  CliRun one = run(service, {"zones", "set-soa", "example.com"});
  EXPECT_TRUE(one.status);
  EXPECT_EQ(one.out, "example.com: applied refresh,retry,expire,minimum,serial,ttl serial 5->6\n");

  // One zone's failure: every result is printed, then the summary error.
  RecordingService all;
  // Both results are dry runs. b.test changes its ttl without a serial bump, yet no warning is
  // expected, because nothing was written.
  all.allOutcome.results = {{.Zone = "a.test", .Changed = false, .DryRun = true},
                            {.Zone = "b.test", .Applied = {"ttl"}, .Skipped = {"refresh"}, .Changed = true,
                             .DryRun = true}};
  // The failure is set beside the results, not in place of them: c.test appears only in the error,
  // while the two finished zones are still printed.
  all.allOutcome.status = vodarurer::fail("1 of 2 zones failed:\n  c.test: boom");
  CliRun r = run(all, {"zones", "set-soa", "--all", "--dry-run", "--ttl=60"});
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message(), "1 of 2 zones failed:\n  c.test: boom");
  EXPECT_EQ(r.out, "a.test: no change [dry-run]\nb.test: applied ttl (skipped, not found in SOA: refresh) [dry-run]\n");

  // A failed single zone prints nothing.
  RecordingService failing;
  failing.setOutcome.status = vodarurer::fail("zone not found in managed include: x.test");
  CliRun f = run(failing, {"zones", "set-soa", "x.test"});
  EXPECT_EQ(f.status.error().message(), "zone not found in managed include: x.test");
  EXPECT_EQ(f.out, "");
}

// The warning needs a real change whose applied fields lack "serial". The second result, with
// nothing changed, gets the plain line alone.
TEST(PrintSOAResult, WarnsWhenTheSerialStays) {
  std::ostringstream out;
  printSOAResult(out, {.Zone = "example.com", .Applied = {"ttl"}, .Changed = true});
  EXPECT_EQ(out.str(),
            "example.com: applied ttl\n"
            "  WARNING: example.com changed without a serial bump; slaves will not pick this up until the serial "
            "increases (run: mooragent dns zones bump-serial example.com)\n");
  std::ostringstream none;
  printSOAResult(none, {.Zone = "example.com"});
  EXPECT_EQ(none.str(), "example.com: no change\n");
}

TEST(DnsCommandLine, BumpSerialPrintsTheNewSerial) {
  CliRun r = run({"zones", "bump-serial", "example.com"});
  EXPECT_TRUE(r.status);
  EXPECT_EQ(r.out, "2024010102\n");
  CliRun list = run({"zones", "list"});
  EXPECT_EQ(list.out, "a.test\nb.test\n");
}

// A removal says so when the zone file stays for other zones; otherwise it
// prints nothing.
TEST(DnsCommandLine, RemoveTellsWhenTheZoneFileStays) {
  RecordingService service;
  service.removal = {.Zone = "a.test", .File = "/var/named/a.z", .SetAside = "/var/named/a.z.deleted-x"};
  // The zone file was set aside and no other zone uses it, so nothing is printed; the new file
  // name is not reported either.
  EXPECT_EQ(run(service, {"zones", "remove", "a.test"}).out, "");
  service.removal = {.Zone = "a.test", .File = "/var/named/empty.zone", .KeptFor = {"b.test", "c.test"}};
  EXPECT_EQ(run(service, {"zones", "remove", "a.test", "--force"}).out,
            "a.test: zone file /var/named/empty.zone kept — still used by b.test, c.test\n");
}

TEST(DnsCommandLine, CheckSOAReportsFindingsAndCounts) {
  RecordingService service;
  service.zones = {"bad.test", "clean.test", "gone.test", "warn.test"};
  auto values = [](std::int64_t ttl, std::int64_t refresh, std::int64_t retry, std::int64_t expire,
                   std::int64_t minimum, const std::string& zone) {
    zonefile::SOAValues v{.Zone = zone, .TTL = ttl, .Serial = 1, .Refresh = refresh, .Retry = retry, .Expire = expire,
                        .Minimum = minimum};
    // Marks all six fields as found in the zone, so that the findings below come from the values
    // and not from absent fields.
    for (const char* f : {"ttl", "serial", "refresh", "retry", "expire", "minimum"}) v.Present[f] = true;
    return v;
  };
  // Sits on the limit of the retry rule, since 3600 equals the refresh and the rule is retry >=
  // refresh. Its expire of 86400 is one day, well under the 604800 seconds of a week.
  service.soa.emplace("bad.test", values(900, 3600, 3600, 86400, 900, "bad.test"));
  service.soa.emplace("clean.test", values(900, 86400, 7200, 3600000, 900, "clean.test"));
  // Differs from clean.test only in its ttl of 30, so it yields exactly one warning.
  service.soa.emplace("warn.test", values(30, 86400, 7200, 3600000, 900, "warn.test"));

  // Without --strict the command succeeds in spite of dangers, and the unreadable zone does not
  // keep warn.test after it from being checked.
  CliRun r = run(service, {"zones", "check-soa", "--all"});
  EXPECT_TRUE(r.status);
  EXPECT_EQ(r.out,
            "bad.test:\n"
            "  [DANGER] retry=3600 — retry >= refresh; a slave that misses a refresh keeps retrying at the wrong "
            "cadence; suggest 7200\n"
            "  [DANGER] expire=86400 — expire < 1 week; slaves stop answering for the zone after a short master "
            "outage; suggest 1209600\n"
            "gone.test: error: no such zone here\n"
            "warn.test:\n"
            "  [WARN ] ttl=30 — $TTL is very low; expect heavy query volume; suggest 300\n"
            "checked 4 zone(s): 1 clean, 1 warning(s), 3 danger(s)\n");

  RecordingService strict = service;
  strict.calls.clear();
  CliRun s = run(strict, {"zones", "check-soa", "--strict", "--all"});
  ASSERT_FALSE(s.status);
  // The number is the danger total of the summary line, the failed read included.
  EXPECT_EQ(s.status.error().message(), "3 danger-level SOA issue(s) found");

  // Warnings alone pass --strict; the zone as typed is read with force.
  RecordingService warnOnly = service;
  // The copy brings along the calls of the first run, which would break the exact comparison
  // below. That comparison also shows that naming a zone reads it directly, without listing the
  // zones.
  warnOnly.calls.clear();
  CliRun w = run(warnOnly, {"zones", "check-soa", "--strict", "--force", "warn.test"});
  EXPECT_TRUE(w.status);
  EXPECT_EQ(warnOnly.calls, std::vector<std::string>{"ReadSOA warn.test scope=whole"});

  RecordingService cleanOnly = service;
  CliRun c = run(cleanOnly, {"zones", "check-soa", "clean.test"});
  // A clean zone leaves just the summary line, also when it was named on the command line.
  EXPECT_EQ(c.out, "checked 1 zone(s): 1 clean, 0 warning(s), 0 danger(s)\n");
}
