/*
 * Drives pdns::Backend over a real pdns.conf in a temporary directory, with its programs answered
 * by a fake runner. The fixture models the server as one optional string: a restart fills it from
 * pdns.conf if the test lets that content start, rping succeeds while it is set, and
 * current-config prints it. Most edits go through EnsureSlaves, which writes the file, and then
 * ReloadAfterEdit, which restarts onto it; the tests compare the file, the running content and the
 * exact log lines. Coverage checks only judge the settings, and a CoverageLog handed from call to
 * call decides which lines are repeated. Since logs are often compared whole, tests clear the
 * capture between steps.
 */
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "config/config.h"
#include "dns/engine_factory.h"
#include "dns/powerdns/backend.h"
#include "dns/powerdns/managed_block.h"
#include "logging/logging.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_runner.h"
#include "testutil/tempdir.h"

namespace dns = vodarurer::dns;
namespace pdns = vodarurer::dns::powerdns;
using vodarurer::testutil::exited;
using vodarurer::testutil::FakeClock;
using vodarurer::testutil::FakeRunner;
using vodarurer::testutil::readAll;
using vodarurer::testutil::TempDir;
using Lines = std::vector<std::string>;

namespace {

// It holds no transfer or notify list, so the first EnsureSlaves has something to add. primary=yes
// matters too: without it the edit also logs that the server is made a primary, and the exact log
// comparisons below would not match.
constexpr const char* kBefore = "launch=gsqlite3\nprimary=yes\n";

// A PowerDNS behind fake programs: a restart makes it run what pdns.conf
// then holds, and `pdns_control current-config` shows it (pdns.conf's own
// lines read just as the server's "key=value" lines).
struct EngineFixture : ::testing::Test {
  TempDir dir;
  std::string conf = dir.file("powerdns/pdns.conf");
  FakeRunner runner;
  FakeClock clock;
  std::optional<std::string> running;  // what the server runs; nothing while it is down
  // Decides from the content of pdns.conf at the moment of a restart whether the server comes up.
  // A test replaces it before the reload to make some contents, or all of them, fail.
  std::function<bool(const std::string&)> starts = [](const std::string&) { return true; };
  vodarurer::logging::Capture log;
  std::unique_ptr<pdns::Backend> engine;

  void SetUp() override {
    dir.write("powerdns/pdns.conf", kBefore);
    dir.write("pdnsutil", "", 0755);  // run through the fake runner
    running = kBefore;
    // The command exits 0 even when the server stays down, so a failed start can be seen only
    // through rping, not through the status of systemctl.
    auto restart = [this](const FakeRunner::Call&) {
      const std::string content = readAll(conf);
      running = starts(content) ? std::optional(content) : std::nullopt;
      return exited(0);
    };
    // Both unit names share one handler, so when the first restart is not confirmed the second
    // really restarts the fake server again.
    runner.answer("systemctl restart pdns", restart);
    runner.answer("systemctl restart pdns.service", restart);
    runner.answer("pdns_control rping", [this](const FakeRunner::Call&) {
      return running ? exited(0, "PONG\n") : exited(1, "Unable to connect to remote\n");
    });
    runner.answer("pdns_control current-config", [this](const FakeRunner::Call&) {
      std::string listing;  // every key, those left at their default commented out
      const auto defaults = pdns::ServerDefaults::builtIn();
      for (const auto& [key, value] : defaults.values()) listing += "# " + key + "=" + value + "\n";
      return exited(0, listing + *running);
    });
    // This last fallback is refused, so a test whose restarts both fail runs through every reload
    // method and reaches the final failure line.
    runner.answer("pdns_control reload", exited(1, "Unable to connect to remote\n"));
    // pdnsutil is given by path, its candidate list is empty and the only pdns.conf candidate is
    // the temporary one, so the backend does not pick up an installation on the machine that runs
    // the tests.
    engine = std::make_unique<pdns::Backend>(Lines{}, dir.file("pdnsutil"), vodarurer::support::System{runner, clock},
                                             pdns::Places{.pdnsutilCandidates = {},
                                                          .confCandidates = {conf},
                                                          .defaultConfPath = conf});
    // Drops whatever the construction logged, so a test can compare the whole log with its own
    // lines.
    log.clear();
  }
};

}  // namespace

// The plain path: edit, check, restart, confirmation. A second EnsureSlaves with the same slave
// returns false and logs nothing, which is what lets a periodic caller repeat it without further
// restarts.
TEST_F(EngineFixture, EditsAndRestartsIntoTheNewSettings) {
  ASSERT_TRUE(engine->EnsureSlaves({"192.0.2.1"}));
  engine->ReloadAfterEdit();
  // Comparing what runs, not just the file, covers two things at once: the edit was written and a
  // restart took it up.
  EXPECT_EQ(running, pdns::editedConf(kBefore, {"192.0.2.1"}, pdns::ServerDefaults::builtIn()).content);
  EXPECT_EQ(log.lines(),
            (Lines{"[pdns][ensure] updated " + conf + ": axfr/notify lists now cover slaves [192.0.2.1] (backup created)",
                   "[pdns][reload] [systemctl restart pdns] succeeded", "[pdns][reload] reloaded successfully"}));
  // Only the presence of the configuration check is asserted, not its place among the commands. It
  // is given the directory of pdns.conf, not the file.
  const Lines commands = runner.commandLines();
  EXPECT_NE(std::find(commands.begin(), commands.end(),
                      "pdns_server --config-dir=" + dir.file("powerdns") + " --config=check"),
            commands.end());

  log.clear();
  EXPECT_FALSE(engine->EnsureSlaves({"192.0.2.1"}));
  EXPECT_TRUE(log.lines().empty());
}

// The server is never left down: the previous content goes back, the server
// comes back on it, and the next tick does not try the same edit again.
TEST_F(EngineFixture, AServerThatDoesNotComeUpGetsThePreviousFileBack) {
  // Only the original content starts. The edited file therefore fails under both unit names, while
  // the restart after the rollback succeeds.
  starts = [](const std::string& content) { return content == kBefore; };
  ASSERT_TRUE(engine->EnsureSlaves({"192.0.2.1"}));
  log.clear();
  engine->ReloadAfterEdit();
  EXPECT_EQ(readAll(conf), kBefore);
  EXPECT_EQ(running, kBefore);
  const std::string down = "PowerDNS does not answer pdns_control rping (output: )";
  // The order is the sequence of attempts: each unit name, then pdns_control reload, then the
  // rollback with its own restart. The closing line still reports failure although the server is
  // up again, because the requested edit is not in effect.
  EXPECT_EQ(log.lines(),
            (Lines{"[pdns][reload] [systemctl restart pdns] failed: " + down,
                   "[pdns][reload] [systemctl restart pdns.service] failed: " + down,
                   "[pdns][reload] [pdns_control reload] failed: exit status 1 (output: Unable to connect to remote\n)",
                   "[pdns][reload] all reload methods failed; manual reload may be required",
                   "[pdns][reload] PowerDNS does not answer after the restart; putting back the previous " + conf +
                       " and restarting it",
                   "[pdns][reload] [systemctl restart pdns] succeeded",
                   "[pdns][reload] PowerDNS runs the previous " + conf + " again; the same edit is not tried again",
                   "[pdns][reload] reload failed — please check manually (e.g., systemctl reload pdns)"}));

  log.clear();
  // An unchanged call count shows that the remembered refusal is decided before any program is
  // run, the configuration check included.
  const std::size_t callsBefore = runner.calls().size();
  EXPECT_FALSE(engine->EnsureSlaves({"192.0.2.1"}));
  EXPECT_EQ(log.lines(), Lines{"[pdns][ensure] error: skipping update previously rejected by PowerDNS for " + conf});
  EXPECT_EQ(runner.calls().size(), callsBefore);
}

// A server that was down before the restart was not stopped by the edit,
// which the server's own check took: the edit stays.
TEST_F(EngineFixture, AnOutageBeforeTheEditIsNotBlamedOnIt) {
  ASSERT_TRUE(engine->EnsureSlaves({"192.0.2.1"}));
  const std::string edited = readAll(conf);
  // The server goes down after the edit but before the reload. That is the difference from the
  // rollback test, where rping still answered just before the restart and the edit could be
  // blamed.
  running.reset();
  starts = [](const std::string&) { return false; };
  log.clear();
  engine->ReloadAfterEdit();
  EXPECT_EQ(readAll(conf), edited);
  const Lines lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[pdns][reload] PowerDNS did not answer before the restart either; the checked " + conf +
                          " stays in place"),
            lines.end());

  log.clear();
  // A remembered refusal also returns false but logs the skipping line. The empty log is what
  // shows that the file was found to cover the slave already.
  EXPECT_FALSE(engine->EnsureSlaves({"192.0.2.1"}));
  EXPECT_TRUE(log.lines().empty()) << "not remembered as refused";
}

// A pdns_control older than current-config: the restart counts once the
// server answers, which is said once.
TEST_F(EngineFixture, WithoutCurrentConfigARestartIsConfirmedByRping) {
  // Replaces the answer registered in SetUp; rping keeps working, so it alone can confirm the
  // restart.
  runner.answer("pdns_control current-config", exited(1, "Unknown command: 'CURRENT-CONFIG'"));
  const std::string said =
      "[pdns][reload] this pdns_control knows no current-config: a restart is confirmed by pdns_control rping alone";
  ASSERT_TRUE(engine->EnsureSlaves({"192.0.2.1"}));
  engine->ReloadAfterEdit();
  // A different slave forces a second edit and so a second reload on the same engine. The notice
  // is counted once over both while the success line comes twice, so the engine itself has to
  // remember having said it.
  ASSERT_TRUE(engine->EnsureSlaves({"192.0.2.2"}));
  engine->ReloadAfterEdit();
  const Lines lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[pdns][reload] reloaded successfully"), 2);
}

// Each verdict's line, and which of them are said again on the next tick:
// an unchanged OK line once, a MISSING line every time (and the OK line
// after it again), an error every time without forgetting the OK line.
TEST_F(EngineFixture, CoverageLines) {
  const std::string ok = "[pdns][check] pdns.conf OK (all slaves present) at " + conf;
  const std::string missing = "[pdns][check] pdns.conf MISSING slaves: [192.0.2.1] path: " + conf;
  const std::string unreadable = "[pdns][check] error: read " + conf + ": is a directory";
  // Each file written is taken up by the server.
  auto write = [&](const std::string& content) { running = readAll(dir.write("powerdns/pdns.conf", content)); };
  auto covered = [&] { write("primary=yes\nallow-axfr-ips=192.0.2.1\nalso-notify=192.0.2.1\n"); };
  // One check: arrange changes the file, covered is the verdict expected, and logged is the
  // complete log of that check alone.
  struct Step {
    std::function<void()> arrange;
    bool covered;
    Lines logged;
  };
  // The rows depend on their order. OK is said in the first and silent in the second; MISSING
  // comes twice and makes the fifth row say OK again. The two read errors, made by putting a
  // directory in the file's place, do not reset it, so the eighth row is covered but silent. With
  // no file at all, the last row expects a MISSING line with an empty list and an empty path.
  const std::vector<Step> steps = {
      {covered, true, {ok}},
      {covered, true, {}},
      {[&] { write(kBefore); }, false, {missing}},
      {[] {}, false, {missing}},
      {covered, true, {ok}},
      {[&] { std::filesystem::remove(conf), std::filesystem::create_directories(conf); }, false, {unreadable}},
      {[] {}, false, {unreadable}},
      {[&] { std::filesystem::remove(conf), covered(); }, true, {}},
      {[&] { std::filesystem::remove(conf); }, false, {"[pdns][check] pdns.conf MISSING slaves: [] path: "}},
  };
  // Shared by all steps on purpose: a fresh one per step would make each covered step say its OK
  // line.
  dns::CoverageLog memory;
  for (std::size_t i = 0; i < steps.size(); i++) {
    steps[i].arrange();
    log.clear();
    EXPECT_EQ(engine->CheckCoverage({"192.0.2.1"}, memory).covered(), steps[i].covered) << "step " << i;
    EXPECT_EQ(log.lines(), steps[i].logged) << "step " << i;
  }
}

// Zones that cannot notify are named with their kind, on a line of its own
// that is said once per change; a slave the lists leave out is still on
// the MISSING line, every time.
TEST_F(EngineFixture, ReasonsBeyondTheListsGetLinesOfTheirOwn) {
  // The full list writes n.test with a trailing dot and the native list without one. The expected
  // line names n.test, so the two spellings have to be matched as the same zone.
  runner.answer("pdnsutil list-all-zones", exited(0, "a.test\nn.test.\n"));
  runner.answer("pdnsutil list-all-zones primary", exited(0, "a.test\n"));
  runner.answer("pdnsutil list-all-zones native", exited(0, "n.test\n"));
  const std::string serving = "primary=yes\nallow-axfr-ips=192.0.2.1\nalso-notify=192.0.2.1\n";
  dir.write("powerdns/pdns.conf", serving);
  running = serving;
  const std::string kind = "[pdns][check] not covered: 192.0.2.1: zone kind (notify) in n.test — NATIVE";
  dns::CoverageLog memory;
  // The lists already hold the slave, so the zone kind alone makes the verdict false. Two checks
  // give one line because nothing changed between them.
  EXPECT_FALSE(engine->CheckCoverage({"192.0.2.1"}, memory).covered());
  EXPECT_FALSE(engine->CheckCoverage({"192.0.2.1"}, memory).covered());
  EXPECT_EQ(log.lines(), Lines{kind});

  log.clear();
  EXPECT_FALSE(engine->CheckCoverage({"192.0.2.1", "192.0.2.2"}, memory).covered());
  EXPECT_FALSE(engine->CheckCoverage({"192.0.2.1", "192.0.2.2"}, memory).covered());
  const Lines both = {"[pdns][check] pdns.conf MISSING slaves: [192.0.2.2] path: " + conf, kind,
                      "[pdns][check] not covered: 192.0.2.2: zone kind (notify) in n.test — NATIVE"};
  Lines twice = both;
  twice.insert(twice.end(), both.begin(), both.end());
  EXPECT_EQ(log.lines(), twice) << "each line on its own, and every time";

  // With the zone kinds unknown the verdict is not covered, even though both lists hold the slave,
  // and the error line takes the place of the zone kind line.
  auto noDatabase = exited(1);
  noDatabase.errors = "no database\n";
  runner.answer("pdnsutil list-all-zones primary", noDatabase);
  log.clear();
  EXPECT_FALSE(engine->CheckCoverage({"192.0.2.1"}, memory).covered());
  EXPECT_EQ(log.lines(), Lines{"[pdns][check] error: cannot list the zones and their kinds: pdnsutil list-all-zones "
                               "failed: exit status 1: no database"});
}

// Switching transfers and the primary role on lets the slaves alone in; what
// the zones' own metadata then lets in is said.
TEST_F(EngineFixture, WhatASwitchTurnedOnLetsInIsSaid) {
  // Transfers are off and primary is not set, so one edit turns both on. That is the case in which
  // zone metadata that had no effect before starts to matter.
  dir.write("powerdns/pdns.conf", "launch=gsqlite3\ndisable-axfr=yes\n");
  runner.answer("pdnsutil list-all-zones", exited(0, "a.test\nn.test\n"));
  runner.answer("pdnsutil list-all-zones primary", exited(0, "a.test\n"));
  // a.test is listed as primary, so both its transfer hosts and its notify targets are reported.
  // Its empty TSIG-ALLOW-AXFR yields no line.
  runner.answer("pdnsutil get-meta a.test ALSO-NOTIFY ALLOW-AXFR-FROM TSIG-ALLOW-AXFR",
                exited(0, "Metadata for 'a.test'\nALSO-NOTIFY = 10.0.0.9, [2001:db8::9]:5300\n"
                          "ALLOW-AXFR-FROM = 10.0.0.0/8\nTSIG-ALLOW-AXFR = \n"));
  runner.answer("pdnsutil get-meta n.test ALSO-NOTIFY ALLOW-AXFR-FROM TSIG-ALLOW-AXFR",
                exited(0, "Metadata for 'n.test'\nALSO-NOTIFY = 10.0.0.8\nALLOW-AXFR-FROM = \n"
                          "TSIG-ALLOW-AXFR = transfer-key\n"));
  ASSERT_TRUE(engine->EnsureSlaves({"192.0.2.1"}));
  EXPECT_EQ(log.lines(),
            (Lines{"[pdns][ensure] transfers were switched off (disable-axfr): they are switched on for the slaves "
                   "alone",
                   "[pdns][ensure] PowerDNS was no primary: it is made one, notifying the slaves alone (also-notify "
                   "holds them only, only-notify is emptied)",
                   "[pdns][ensure] zone a.test now lets transfer the hosts of its ALLOW-AXFR-FROM metadata: 10.0.0.0/8",
                   "[pdns][ensure] zone a.test now sends NOTIFY to its ALSO-NOTIFY metadata's targets: 10.0.0.9, "
                   "[2001:db8::9]:5300",
                   "[pdns][ensure] zone n.test now lets transfer the holders of its TSIG-ALLOW-AXFR keys: transfer-key",
                   "[pdns][ensure] updated " + conf + ": axfr/notify lists now cover slaves [192.0.2.1] (backup "
                   "created)"}));
  const std::string edited = readAll(conf);
  // The newlines on both sides make each search match a whole line, so a list with a further
  // address in it would not pass.
  EXPECT_NE(edited.find("\nallow-axfr-ips=192.0.2.1\n"), std::string::npos) << edited;
  EXPECT_NE(edited.find("\nalso-notify=192.0.2.1\n"), std::string::npos) << edited;
  EXPECT_NE(edited.find("\nonly-notify=\n"), std::string::npos) << edited;
}

// Files from include-dir are read after pdns.conf and can change what the managed block sets, so
// the engine warns about those that touch its keys.
TEST_F(EngineFixture, NamesIncludeDirFilesThatSetManagedKeysOncePerChange) {
  dir.write("powerdns/pdns.conf", "include-dir=" + dir.file("powerdns/pdns.d") + "\n");
  // Adding with += counts as setting a key just as = does; the warning names both keys without the
  // operator.
  dir.write("powerdns/pdns.d/axfr.conf", "allow-axfr-ips=10.0.0.1\nalso-notify+=10.0.0.2\n");
  const std::string warning = "[pdns][check] include-dir file " + dir.file("powerdns/pdns.d/axfr.conf") +
                              " sets allow-axfr-ips, also-notify and is read after " + conf +
                              ": PowerDNS applies it on top of the managed block";
  // A coverage line said every time is not what the test is about.
  auto checked = [&] {
    // A new memory for each check means that the warning's once-only rule cannot come from the
    // CoverageLog; the engine has to keep it between calls.
    dns::CoverageLog memory;
    (void)engine->CheckCoverage({"10.0.0.1"}, memory);
  };
  auto warnings = [&] {
    const Lines lines = log.lines();
    return std::count(lines.begin(), lines.end(), warning);
  };
  checked();
  checked();
  EXPECT_EQ(warnings(), 1);

  // launch is not a managed key, so this check has nothing to warn about and the earlier warning
  // is forgotten. Restoring the very same text then counts as a change, which brings the total to
  // 2.
  dir.write("powerdns/pdns.d/axfr.conf", "launch+=bind\n");
  checked();
  dir.write("powerdns/pdns.d/axfr.conf", "allow-axfr-ips=10.0.0.1\nalso-notify+=10.0.0.2\n");
  checked();
  EXPECT_EQ(warnings(), 2);
  for (const auto& line : log.lines()) EXPECT_TRUE(line == warning || line.starts_with("[pdns][check] ")) << line;
}

// Goes through the factory instead of building the Backend directly, and checks that the kind
// asked for is the kind reported.
TEST(EngineFactory, BuildsPowerDNS) {
  FakeRunner runner;
  vodarurer::config::Config cfg;
  cfg.PDNSUtilPath = "/usr/bin/pdnsutil";
  auto engine = dns::NewEngine(dns::EngineKind::powerdns, cfg, {.runner = runner});
  EXPECT_EQ(engine->Kind(), dns::EngineKind::powerdns);
  EXPECT_EQ(engine->Name(), "PowerDNS");
}

// The block taken out again gives the server pdns.conf as the administrator
// wrote it, checked and backed up as the edit was, and the server restarted
// on it; a block of an earlier version, which held their entries, is left.
TEST_F(EngineFixture, TakingTheBlockOutGivesBackTheAdministratorsFile) {
  // Comparing with false requires a value to be present, so an error would fail here as well;
  // negating the result would only test for an error.
  EXPECT_EQ(engine->RemoveManagedBlock(), false) << "no block, nothing to take out";
  ASSERT_TRUE(engine->EnsureSlaves({"192.0.2.1", "2001:db8::1"}));
  engine->ReloadAfterEdit();
  const std::string managed = readAll(conf);
  ASSERT_NE(managed, kBefore);
  log.clear();
  auto removed = engine->RemoveManagedBlock();
  ASSERT_TRUE(removed.has_value()) << removed.error().message();
  EXPECT_TRUE(*removed);
  EXPECT_EQ(readAll(conf), kBefore);
  // No ReloadAfterEdit is called after the removal: RemoveManagedBlock restarts the server itself.
  EXPECT_EQ(running, kBefore) << "restarted on the file without the block";
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().front(), "[pdns][ensure] removed the managed block from " + conf + " (backup created)");
  bool backedUp = false;
  // The first edit made a backup too, so the loop looks for one that holds the managed content
  // instead of counting files.
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("powerdns"))) {
    if (entry.path().filename().string().ends_with(".bak")) backedUp = backedUp || readAll(entry.path()) == managed;
  }
  EXPECT_TRUE(backedUp) << "the file with the block is backed up before it goes";

  const std::string older = std::string(kBefore) + std::string(pdns::kManagedBegin) +
                            "\nallow-axfr-ips=10.0.0.1,192.0.2.1\n" + std::string(pdns::kManagedEnd) + "\n";
  dir.write("powerdns/pdns.conf", older);
  auto refused = engine->RemoveManagedBlock();
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("a managed block of an earlier version"), std::string::npos);
  EXPECT_EQ(readAll(conf), older);
}
