// Zone management on PowerDNS with pdnsutil and pdns_control answered by a
// fake runner: what is run, in which order, what is kept, and what a failure
// takes back.
#include "dns/powerdns/zone_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "dns/manage/locations.h"
#include "logging/logging.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_runner.h"
#include "testutil/scoped_env.h"
#include "testutil/tempdir.h"
#include "zonefile/zone_template.h"

using namespace vodarurer::testutil;
namespace manage = vodarurer::dns::manage;
namespace pdns = vodarurer::dns::powerdns;
using Lines = std::vector<std::string>;

namespace {

constexpr auto kAny = manage::ZoneScope::managed;

// A zone of three records in the form pdnsutil list-zone prints: absolute names without a final
// dot, fields apart by tabs. Just the SOA record and its TTL vary between tests, as those are what
// the SOA and serial commands read.
std::string listing(const std::string& soaTTL, const std::string& soa) {
  return "$ORIGIN .\n"
         "a.test\t3600\tIN\tNS\tns1.a.test.\n"
         "a.test\t" + soaTTL + "\tIN\tSOA\t" + soa + "\n"
         "ns1.a.test\t3600\tIN\tA\t127.0.0.1\n";
}

// After the two names come serial, refresh, retry, expire and minimum. The tests below count on
// these values: retry is 900, for instance, so a case that sets 600 is a real change.
const std::string kListing = listing("3600", "ns1.a.test hostmaster.a.test 2025031501 3600 900 1209600 86400");
// What the running server is told after a stored change, in this order. The $ after the name makes
// purge drop the cached entries of everything below a.test as well.
const Lines kRefresh = {"pdns_control rediscover", "pdns_control bind-reload-now a.test", "pdns_control purge a.test$"};

// pdnsutil's failure as it prints it: the reason on standard error.
vodarurer::support::CommandResult refused(const std::string& words) {
  auto r = exited(1);
  r.errors = words + "\n";
  return r;
}

// The fixture gives each test its own folder, environment, clock and runner, so no real PowerDNS
// or zone folder is touched. The members that take paths from dir must stay declared after it,
// since members are initialised in that order.
class PowerDNSZones : public ::testing::Test {
 public:
  // Commands are answered by the runner and this script is not run, but the configured path leads
  // to an executable file. Call lists show the program as plain pdnsutil, while error messages
  // carry the whole path, which is why failed() puts cfg.PDNSUtilPath in.
  PowerDNSZones() { cfg.PDNSUtilPath = dir.write("bin/pdnsutil", "#!/bin/sh\n", 0755); }

  // A new service for each call, so whatever carries over from one call to the next is in the
  // files or in the runner's answers.
  pdns::ZoneService service() { return pdns::ZoneService(cfg, {.runner = runner, .wallClock = clock}); }
  std::string actionLog() const { return readAll(dir.file("log/actions.log")); }
  Lines zoneFolder() const {
    Lines names;
    // A folder that was never made counts as empty, and directory_iterator would throw on it.
    // Tests can thus ask for "no file left" whether or not the command got as far as making the
    // folder.
    if (!std::filesystem::exists(dir.file("zones"))) return names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("zones"))) names.push_back(e.path().filename());
    // The order in which a directory is read is not defined, so the names are sorted.
    std::sort(names.begin(), names.end());
    return names;
  }
  Lines calls() const { return runner.commandLines(); }
  // A failed pdnsutil run as zone management words it.
  std::string failed(const std::string& args, const std::string& said) const {
    return "command failed: " + cfg.PDNSUtilPath + " [" + args + "]: exit status 1: " + said;
  }

  TempDir dir;
  ScopedEnv zoneDir{manage::kZoneDirEnv, dir.file("zones")};
  ScopedEnv log{manage::kActionLogEnv, dir.file("log/actions.log")};
  ScopedEnv noEnvPath{"PDNSUTIL_BINARY_PATH", ""};
  FakeRunner runner;
  // The time does not move on during a test, so file names and serials made from the date can be
  // written out in full.
  FixedWallClock clock{1742027400};  // 2025-03-15 08:30:00 UTC
  vodarurer::config::Config cfg;
  vodarurer::logging::Capture processLog;
};

}  // namespace

TEST_F(PowerDNSZones, AddClaimsTheNameLoadsTheTemplateChecksAndTellsTheServer) {
  runner.answer("pdnsutil list-all-zones", exited(0, "other.test\n"));
  std::string loaded;
  // The process id is part of the name, so the expected command has to be put together at run
  // time.
  const std::string loadFile = dir.file("zones/a.test.zone.load-" + std::to_string(::getpid()));
  // The file is read while the command runs, because it is gone once AddZone returns. This is the
  // one moment at which its content can be seen.
  runner.answer("pdnsutil load-zone a.test " + loadFile, [&](const FakeRunner::Call&) {
    loaded = readAll(loadFile);
    return exited(0);
  });
  // Name, address and TTL all need tidying: "A.Test." has to become a.test, the blanks around the
  // address go, and TTL 0 becomes 3600, as the expected commands and the log line show.
  ASSERT_TRUE(service().AddZone("A.Test.", " 192.0.2.1 ", 0, kAny));

  // The list of zones is asked for first so that an existing zone is not touched. check-zone comes
  // after the records are loaded, and the server is told last, when the zone has passed.
  Lines expected = {"pdnsutil list-all-zones", "pdnsutil create-zone a.test", "pdnsutil set-kind a.test primary",
                    "pdnsutil load-zone a.test " + loadFile, "pdnsutil check-zone a.test"};
  expected.insert(expected.end(), kRefresh.begin(), kRefresh.end());
  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(loaded, vodarurer::zonefile::renderZoneFile("a.test", "192.0.2.1", 3600, clock.now()));
  // Neither the claim on the name nor the load file stays behind.
  EXPECT_TRUE(zoneFolder().empty());
  EXPECT_NE(actionLog().find(" action=add-zone zone=a.test engine=powerdns ttl=3600 ns_ip=192.0.2.1\n"),
            std::string::npos)
      << actionLog();
}

// Lets each step fail in turn and tests that the steps before it are taken back. The error is
// pdnsutil's own, and for steps that store something it also names the likely reason.
TEST_F(PowerDNSZones, AFailedAddLeavesNoZone) {
  struct Case {
    std::string name, failing;
    std::string error;
    bool created;  // create-zone ran, so delete-zone takes the zone back
  } cases[] = {
      {"duplicate, in any spelling", "", "zone already exists in PowerDNS: a.test", false},
      {"backend stores no zones", "create-zone a.test",
       "PowerDNS did not store the change — its backend may be read-only or serve zone files as they are "
       "(launch=bind): " + failed("create-zone a.test", "Zone 'a.test' was not created!"),
       false},
      {"kind refused", "set-kind a.test primary",
       "PowerDNS did not store the change — its backend may be read-only or serve zone files as they are "
       "(launch=bind): " + failed("set-kind a.test primary", "Zone 'a.test' was not created!"),
       true},
      {"records refused", "load-zone a.test",
       "PowerDNS did not store the change — its backend may be read-only or serve zone files as they are "
       "(launch=bind): " +
           failed("load-zone a.test " + dir.file("zones/a.test.zone.load-" + std::to_string(::getpid())),
                  "Zone 'a.test' was not created!"),
       true},
      {"check refused", "check-zone a.test", failed("check-zone a.test", "Zone 'a.test' was not created!"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new runner forgets the answers and calls of the row before; without it the counts below
    // would add up over the rows. The action log is not reset, so it is looked at once, after the
    // loop.
    runner = FakeRunner();
    // A row that names no failing command is the duplicate: the zone is listed as A.TEST. and must
    // still be recognised as a.test.
    runner.answer("pdnsutil list-all-zones", exited(0, c.failing.empty() ? "A.TEST.\n" : "other.test\n"));
    const std::string loadFile = dir.file("zones/a.test.zone.load-" + std::to_string(::getpid()));
    // The load command ends in the file's name, which is known just at run time, so the table
    // holds its beginning.
    const std::string line = c.failing == "load-zone a.test" ? "load-zone a.test " + loadFile : c.failing;
    runner.answer("pdnsutil " + line, refused("Zone 'a.test' was not created!"));
    auto added = service().AddZone("a.test", "", 3600, kAny);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), c.error);
    const Lines made = calls();
    // The zone is deleted exactly once if create-zone had succeeded. Otherwise delete-zone must
    // not run: in the duplicate row it would remove a zone that was there before.
    EXPECT_EQ(std::count(made.begin(), made.end(), "pdnsutil delete-zone a.test"), c.created ? 1 : 0);
    EXPECT_EQ(std::count(made.begin(), made.end(), "pdns_control rediscover"), 0);
    EXPECT_TRUE(zoneFolder().empty());
  }
  // The undo line has for=add-zone and so does not match this search. A failed add is logged by
  // what was taken back, never as an addition.
  EXPECT_EQ(actionLog().find("action=add-zone"), std::string::npos);
  EXPECT_NE(actionLog().find(" action=undo for=add-zone zone=a.test path=powerdns:a.test err="), std::string::npos);
}

TEST_F(PowerDNSZones, RemoveSavesTheRecordsFirst) {
  runner.answer("pdnsutil list-zone a.test", exited(0, kListing));
  auto removal = service().RemoveZone("a.test", manage::ZoneScope::wholeConfiguration);
  ASSERT_TRUE(removal) << removal.error().message();
  // The time in the name is the fixed clock's, 2025-03-15 08:30:00.
  const std::string saved = dir.file("zones/a.test.zone.deleted-20250315-083000");
  EXPECT_EQ(removal->SetAside, saved);
  EXPECT_EQ(readAll(saved), kListing);
  // list-zone has to come before delete-zone, as afterwards there would be no records left to
  // save.
  Lines expected = {"pdnsutil list-zone a.test", "pdnsutil delete-zone a.test"};
  expected.insert(expected.end(), kRefresh.begin(), kRefresh.end());
  EXPECT_EQ(calls(), expected);
  EXPECT_NE(actionLog().find(" action=remove-zone zone=a.test engine=powerdns saved_to=" + saved + "\n"),
            std::string::npos);
  EXPECT_TRUE(processLog.contains("[dns-manage] a.test: records saved to " + saved + "; pdnsutil load-zone a.test " +
                                  saved + " puts them back"));

  // A second removal within the second keeps the first file.
  EXPECT_EQ(service().RemoveZone("a.test", kAny).error().message(),
            saved + " already exists: the records are not saved over it");
}

TEST_F(PowerDNSZones, AFailedRemoveKeepsTheZoneAndNoFile) {
  runner.answer("pdnsutil list-zone a.test", exited(0, kListing));
  // The records can be listed and saved, and then the deletion fails. The saved file has to go
  // again, since the zone is still there.
  runner.answer("pdnsutil delete-zone a.test", refused("Failed to delete zone 'a.test'"));
  auto removal = service().RemoveZone("a.test", kAny);
  ASSERT_FALSE(removal);
  EXPECT_EQ(removal.error().message(),
            "PowerDNS did not store the change — its backend may be read-only or serve zone files as they are "
            "(launch=bind): " + failed("delete-zone a.test", "Failed to delete zone 'a.test'"));
  EXPECT_TRUE(zoneFolder().empty());

  // A zone the backend does not hold is named as such.
  runner.answer("pdnsutil list-zone gone.test", refused("Zone 'gone.test' not found!"));
  // The list of zones tells a missing zone from another failure of list-zone: gone.test is not in
  // it, so the error says "not found" and not what pdnsutil printed.
  runner.answer("pdnsutil list-all-zones", exited(0, "a.test\n"));
  EXPECT_EQ(service().RemoveZone("gone.test", kAny).error().message(), "zone not found in PowerDNS: gone.test");
  EXPECT_EQ(actionLog().find("action=remove-zone"), std::string::npos);
}

TEST_F(PowerDNSZones, SetSOAWritesTheRecordOnceChecked) {
  runner.answer("pdnsutil list-zone a.test", exited(0, kListing));
  // The last argument is the dry run, here off.
  auto outcome = service().SetSOA("a.test", vodarurer::zonefile::defaultSOAPolicy(), kAny, false);
  ASSERT_TRUE(outcome.status) << outcome.status.error().message();
  EXPECT_TRUE(outcome.result.Changed);
  EXPECT_EQ(outcome.result.Applied, (Lines{"refresh", "retry", "expire", "minimum", "serial", "ttl"}));
  // The serial is of the clock's own day, 20250315 with the counter 01, and the new one is a
  // single step higher.
  EXPECT_EQ(outcome.result.OldSerial, 2025031501);
  EXPECT_EQ(outcome.result.NewSerial, 2025031502);
  // check-zone runs before replace-rrset, so a zone with errors is not written to. The first
  // number is the TTL, 900; after the names and the new serial follow refresh 86400, retry 7200,
  // expire 3600000 and minimum 900.
  Lines expected = {"pdnsutil list-zone a.test", "pdnsutil check-zone a.test",
                    "pdnsutil replace-rrset a.test @ SOA 900 ns1.a.test hostmaster.a.test 2025031502 86400 7200 "
                    "3600000 900"};
  expected.insert(expected.end(), kRefresh.begin(), kRefresh.end());
  EXPECT_EQ(calls(), expected);
  EXPECT_NE(actionLog().find(" action=set-soa zone=a.test engine=powerdns applied=[refresh retry expire minimum "
                             "serial ttl] old_serial=2025031501 new_serial=2025031502\n"),
            std::string::npos)
      << actionLog();
}

TEST_F(PowerDNSZones, SetSOAWritesNothingOnADryRunNoChangeOrAFailure) {
  struct Case {
    std::string name;
    vodarurer::zonefile::SOAParams params;
    bool dryRun;
    vodarurer::support::CommandResult check;
    // The full list of commands, so a replace-rrset or a message to the server that slips in fails
    // the row.
    Lines calls;
    // Tells whether the values differ from the record, not whether they were written: it is true
    // for the dry run and for the zone that the check refuses.
    bool changed;
    std::string error;
  } cases[] = {
      {"dry run", {.Retry = 600}, true, exited(0), {"pdnsutil list-zone a.test", "pdnsutil check-zone a.test"}, true,
       ""},
      {"values as they are", {.TTL = 3600, .Refresh = 3600}, false, exited(0), {"pdnsutil list-zone a.test"}, false,
       ""},
      {"zone refused by the check", {.Retry = 600}, false, refused("Checked 3 records of 'a.test', 1 errors"),
       {"pdnsutil list-zone a.test", "pdnsutil check-zone a.test"}, true,
       failed("check-zone a.test", "Checked 3 records of 'a.test', 1 errors")},
      {"value out of range", {.Expire = 4294967296}, false, exited(0), {"pdnsutil list-zone a.test"}, false,
       "expire 4294967296 is out of range (0 to 4294967295)"},
  };
  // Values equal to the record's end the work after list-zone, without a check. So does
  // 4294967296, which is one more than a 32-bit field can hold.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner = FakeRunner();
    runner.answer("pdnsutil list-zone a.test", exited(0, kListing));
    runner.answer("pdnsutil check-zone a.test", c.check);
    auto outcome = service().SetSOA("a.test", c.params, kAny, c.dryRun);
    EXPECT_EQ(outcome.status ? "" : outcome.status.error().message(), c.error);
    EXPECT_EQ(outcome.result.Changed, c.changed);
    EXPECT_EQ(outcome.result.DryRun, c.dryRun);
    EXPECT_EQ(calls(), c.calls);
  }
  // Looked at after all the rows: none of them may have left a line.
  EXPECT_EQ(actionLog(), "");
}

TEST_F(PowerDNSZones, ReadSOAGivesTheRecordsTimers) {
  // The SOA record's TTL, 30, differs from its minimum, 900, so a mix-up of the two would show.
  runner.answer("pdnsutil list-zone a.test",
                exited(0, listing("30", "ns1.a.test hostmaster.a.test 7 3600 3600 86400 900")));
  auto values = service().ReadSOA("a.test.", kAny);
  ASSERT_TRUE(values) << values.error().message();
  EXPECT_EQ(values->Zone, "a.test");
  EXPECT_EQ(values->TTL, 30);
  EXPECT_EQ(values->Serial, 7);
  EXPECT_EQ(values->Retry, 3600);
  EXPECT_EQ(values->Present.size(), 6u);
}

TEST_F(PowerDNSZones, BumpSerialGivesPowerDNSsNewSerial) {
  int listed = 0;
  // The runner does not change any zone, so the counter plays the increase: the first listing has
  // the old serial and later ones the new.
  runner.answer("pdnsutil list-zone a.test", [&](const FakeRunner::Call&) {
    return exited(0, listed++ == 0 ? kListing
                                   : listing("3600", "ns1.a.test hostmaster.a.test 2025031502 3600 900 1209600 86400"));
  });
  auto serial = service().BumpSerial("a.test", kAny);
  ASSERT_TRUE(serial) << serial.error().message();
  EXPECT_EQ(*serial, 2025031502);
  // The serial is read back after the server was told. The number returned is the one PowerDNS
  // stored and not one worked out beforehand.
  Lines expected = {"pdnsutil list-zone a.test", "pdnsutil increase-serial a.test"};
  expected.insert(expected.end(), kRefresh.begin(), kRefresh.end());
  expected.push_back("pdnsutil list-zone a.test");
  EXPECT_EQ(calls(), expected);
  EXPECT_NE(actionLog().find(" action=bump-serial zone=a.test engine=powerdns old=2025031501 new=2025031502\n"),
            std::string::npos);

  // A serial increased but not read back is still a change in the log.
  listed = 0;
  runner.answer("pdnsutil list-zone a.test", [&](const FakeRunner::Call&) {
    return listed++ == 0 ? exited(0, kListing) : refused("database is locked");
  });
  // With a.test in this list the failed list-zone is not taken for a missing zone, and its own
  // words reach the message.
  runner.answer("pdnsutil list-all-zones", exited(0, "a.test\n"));
  EXPECT_EQ(service().BumpSerial("a.test", kAny).error().message(),
            "the serial of a.test is increased, but reading it back failed: " +
                failed("list-zone a.test", "database is locked"));
  EXPECT_NE(actionLog().find(" action=bump-serial zone=a.test engine=powerdns old=2025031501 new=unknown\n"),
            std::string::npos);
}

TEST_F(PowerDNSZones, TheRunningServerIsToldOrTheOperatorIsWarned) {
  // A server that cannot be told does not undo a change that is stored.
  runner.answer("pdnsutil list-zone a.test", exited(0, kListing));
  // The first of the three commands to the server fails, after the change is already stored.
  runner.answer("pdns_control rediscover", exited(1, "Fatal error: Unable to connect to remote socket"));
  EXPECT_TRUE(service().BumpSerial("a.test", kAny));
  EXPECT_TRUE(processLog.contains(
      "[dns-manage] a.test: changed in PowerDNS, but the running server was not told (it takes the change up at its "
      "next zone cache refresh or restart): command failed: pdns_control [rediscover]: exit status 1: Fatal error: "
      "Unable to connect to remote socket"));

  // reload is that telling itself: its failure is the command's. A server
  // without the bind backend does not know bind-reload-now.
  EXPECT_EQ(service().ReloadZone("a.test").error().message(),
            "command failed: pdns_control [rediscover]: exit status 1: Fatal error: Unable to connect to remote "
            "socket");
  // Each answer here replaces the one given before for the same command, so the failures are tried
  // one after the other.
  runner.answer("pdns_control rediscover", exited(0, "Ok\n"));
  // This failure is passed over, whereas the failing purge below is reported.
  runner.answer("pdns_control bind-reload-now a.test", exited(1, "Unknown command: 'BIND-RELOAD-NOW'\n"));
  EXPECT_TRUE(service().ReloadZone("a.test"));
  runner.answer("pdns_control purge a.test$", exited(1, "denied\n"));
  EXPECT_EQ(service().ReloadZone("a.test").error().message(),
            "command failed: pdns_control [purge a.test$]: exit status 1: denied");
}

TEST_F(PowerDNSZones, CommandsOnlyBINDHasAreRefused) {
  EXPECT_EQ(service().RNDC({"status"}).error().message(),
            "rndc controls BIND, and this server runs PowerDNS (dns_server=powerdns): use pdns_control");
  // The refusal comes before any command is run.
  EXPECT_TRUE(calls().empty());
}
