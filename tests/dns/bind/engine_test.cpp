#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/ensure.h"
#include "logging/logging.h"
#include "support/observed_file_system.h"
#include "testutil/fake_processes.h"
#include "testutil/fake_runner.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using testutil::FakeRunner;
using testutil::TempDir;

TEST(BindEngine, ValidationNeedsAConfigurationThatExists) {
  TempDir dir;
  struct Case {
    std::string path, error;
  } cases[] = {
      {" ", "named_conf_path is empty"},
      {dir.file("missing.conf"), "named conf not readable at " + dir.file("missing.conf") + ": stat " +
                                     dir.file("missing.conf") + ": no such file or directory"},
      {dir.write("named.conf", "zone \"example.com\" { type master; file \"db\"; };\n"), ""},
  };
  for (const auto& c : cases) {
    logging::Capture log;
    testutil::NoProcesses none;
    auto st = dns::bind::New(c.path, "", {}, {.runner = none.runner})->Validate();
    EXPECT_EQ(st ? "" : st.error().message(), c.error) << c.path;
  }
}

// The edit's and the check's own log lines, and how the coverage line repeats.
TEST(BindEngine, EnsureAndCoverageSpeakForThemselves) {
  TempDir dir;
  FakeRunner runner;  // named-checkconf accepts everything
  const std::string conf = dir.file("named.conf");
  auto engine = dns::bind::New(conf, "", {}, {.runner = runner});
  logging::Capture log;
  dns::CoverageLog memory;

  EXPECT_FALSE(engine->EnsureSlaves({"192.0.2.1"}));
  EXPECT_FALSE(engine->CheckCoverage({"192.0.2.1"}, memory).covered());
  const std::string unreadable = "open " + conf + ": no such file or directory";
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[bind][ensure] error: " + unreadable,
                                                   "[bind][check] error: " + unreadable}));
  log.clear();
  EXPECT_FALSE(engine->CheckCoverage({"192.0.2.1"}, memory).covered());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[bind][check] error: " + unreadable}) << "said every time";

  dir.write("named.conf", "options {\n    directory \"/var/cache/bind\";\n};\n");
  log.clear();
  EXPECT_FALSE(engine->CheckCoverage({"192.0.2.1"}, memory).covered());
  EXPECT_TRUE(engine->EnsureSlaves({"192.0.2.1"}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[bind][check] named.conf MISSING slaves: [192.0.2.1]",
                                                   "[bind][ensure] updated " + conf +
                                                       ": notify/allow-transfer/also-notify now cover slaves "
                                                       "[192.0.2.1] (backup created)"}));
  EXPECT_EQ(runner.commandLines(), (std::vector<std::string>{"named-checkconf " + conf, "named-checkconf " + conf}));
  log.clear();
  engine->ReloadAfterEdit();
  EXPECT_FALSE(engine->ReloadPending());
  log.clear();
  EXPECT_TRUE(engine->CheckCoverage({"192.0.2.1"}, memory).covered());
  EXPECT_TRUE(engine->CheckCoverage({"192.0.2.1"}, memory).covered());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[bind][check] named.conf OK (all slaves present)",
                                                   "[bind][check] slaves [192.0.2.1] may transfer by BIND's default "
                                                   "allow-transfer { any; } — so may every other host"}))
      << "an unchanged verdict is said once";

  // The line names the slaves served, not the entries passed over.
  log.clear();
  EXPECT_TRUE(engine->EnsureSlaves({"192.0.2.2", "any", "0.0.0.0/0"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[bind][ensure] updated " + conf +
                                                  ": notify/allow-transfer/also-notify now cover slaves [192.0.2.2] "
                                                  "(backup created)"});
}

// Covered means named runs the edit: while every way to reload fails, the
// slave the edit serves is "not covered (reload pending)", and the reload
// is asked for again until it succeeds.
TEST(BindEngine, AnEditNamedHasNotTakenUpCoversNobody) {
  TempDir dir;
  FakeRunner runner;
  for (const char* method : {"rndc reconfig", "rndc reload", "systemctl reload named", "systemctl reload bind9"}) {
    runner.answer(method, testutil::exited(1, "rndc: connect failed: 127.0.0.1#953: connection refused"));
  }
  const std::string conf = dir.write("named.conf", "options { allow-transfer { 192.0.2.1; }; also-notify { 192.0.2.1; }; "
                                                   "};\nzone \"a.example\" { type primary; file \"a\"; };\n");
  auto engine = dns::bind::New(conf, "", {}, {.runner = runner});
  logging::Capture log;
  dns::CoverageLog memory;
  EXPECT_TRUE(engine->CheckCoverage({"192.0.2.1"}, memory).covered());
  ASSERT_TRUE(engine->EnsureSlaves({"192.0.2.1", "192.0.2.2"}));
  engine->ReloadAfterEdit();
  EXPECT_TRUE(engine->ReloadPending());
  log.clear();
  const dns::CoverageVerdict pending = engine->CheckCoverage({"192.0.2.1", "192.0.2.2"}, memory);
  EXPECT_FALSE(pending.covered());
  EXPECT_TRUE(pending.slaves[0].served()) << "served before the edit, and still";
  EXPECT_EQ(dns::coverageGapLines(pending),
            std::vector<std::string>{"192.0.2.2: reload pending (transfer, notify)"});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[bind][check] named.conf NOT COVERED (reload pending): slave "
                                                  "192.0.2.2 — named does not run the edited configuration yet; the "
                                                  "reload is tried again every interval"});

  runner.answer("rndc reconfig", testutil::exited(0));
  engine->ReloadAfterEdit();
  EXPECT_FALSE(engine->ReloadPending());
  EXPECT_TRUE(engine->CheckCoverage({"192.0.2.1", "192.0.2.2"}, memory).covered());
  EXPECT_FALSE(engine->EnsureSlaves({"192.0.2.1", "192.0.2.2"})) << "the edit stands; nothing more to write";
}

// Taking the program's edit out takes every entry it made: the managed
// block in options and the marked entries in the lists of the zones, views
// and ACLs that decide, wherever they stand.
TEST(BindEngine, TheEditTakenOutTakesTheMarkedEntriesToo) {
  TempDir dir;
  FakeRunner runner;  // named-checkconf accepts everything, the reload succeeds
  const std::string zones = dir.write("zones.conf",
                                      "zone \"b.example\" { type primary; file \"b\"; allow-transfer { 10.0.0.2; }; };\n");
  const std::string text = "options { allow-transfer { 10.0.0.1; }; also-notify { 10.0.0.3; }; };\n"
                           "zone \"a.example\" { type primary; file \"a\"; also-notify { 10.0.0.4; }; };\n"
                           "include \"" + zones + "\";\n";
  const std::string conf = dir.write("named.conf", text);
  const std::string zonesText = testutil::readAll(zones);
  auto engine = dns::bind::New(conf, "", {}, {.runner = runner});
  logging::Capture log;
  ASSERT_TRUE(engine->EnsureSlaves({"192.0.2.1"}));
  ASSERT_NE(testutil::readAll(zones).find("192.0.2.1; /* moor:slave */"), std::string::npos) << testutil::readAll(zones);
  ASSERT_NE(testutil::readAll(conf).find("192.0.2.1; /* moor:slave */"), std::string::npos) << testutil::readAll(conf);

  log.clear();
  auto removed = engine->RemoveManagedBlock();
  ASSERT_TRUE(removed) << removed.error().message();
  EXPECT_TRUE(*removed);
  EXPECT_EQ(testutil::readAll(zones), zonesText);
  EXPECT_EQ(testutil::readAll(conf).find("moor"), std::string::npos) << testutil::readAll(conf);
  EXPECT_NE(testutil::readAll(conf).find("also-notify { 10.0.0.4; }"), std::string::npos) << testutil::readAll(conf);
  EXPECT_TRUE(log.contains("[bind][ensure] removed the marked slave entries from " + zones + " (backup created)"))
      << log.text();
  EXPECT_EQ(engine->RemoveManagedBlock(), false) << "nothing left to take out";
}

// An ACL of the administrator's that already lets the slave transfer is
// judged as the coverage check judges it: nothing is edited, backed up,
// checked or reloaded.
TEST(BindEngine, NoEditForASlaveAnAclAlreadyCovers) {
  TempDir dir;
  FakeRunner runner;
  const std::string text =
      "acl trusted { 192.0.2.1; };\n"
      "options { allow-transfer { trusted; }; also-notify { 192.0.2.1; }; };\n";
  const std::string conf = dir.write("named.conf", text);
  auto engine = dns::bind::New(conf, "", {}, {.runner = runner});
  logging::Capture log;
  dns::CoverageLog memory;
  EXPECT_FALSE(engine->EnsureSlaves({"192.0.2.1"}));
  EXPECT_TRUE(engine->CheckCoverage({"192.0.2.1"}, memory).covered());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[bind][check] named.conf OK (all slaves present)"});
  EXPECT_EQ(testutil::readAll(conf), text);
  EXPECT_TRUE(runner.calls().empty()) << runner.commandLines().front();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"named.conf"}) << "a backup or a temporary file was written";
}

// The slave list comes from the controller: whatever it holds, the edit's
// line stays one line and sends nothing to the terminal.
TEST(BindEngine, TheControllersTextNeverReachesItsLine) {
  TempDir dir;
  FakeRunner runner;
  const std::string conf = dir.write("named.conf", "options {\n    directory \"/var/cache/bind\";\n};\n");
  auto engine = dns::bind::New(conf, "", {}, {.runner = runner});
  logging::Capture log;
  ASSERT_TRUE(engine->EnsureSlaves({"192.0.2.1", "\x1b[2J\n2025/03/15 08:30:00 [bind][ensure] forged"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[bind][ensure] updated " + conf +
                                                  ": notify/allow-transfer/also-notify now cover slaves [192.0.2.1] "
                                                  "(backup created)"})
      << "an entry that is no slave is not one of the slaves covered";
}

// A steady tick does not read every zone's settings again: the reading
// stands while everything it read is the same, and any change to that is
// read; another slave list is judged on the same reading.
TEST(BindEngine, ACoverageVerdictStandsWhileNothingItReadChanged) {
  TempDir dir;
  const std::string conf =
      dir.write("named.conf",
                "options { notify yes; allow-transfer { 192.0.2.1; }; also-notify { 192.0.2.1; }; };\n"
                "include \"" + dir.file("zones") + "/*.conf\";\n"
                "include \"" + dir.file("later.conf") + "\";\n");
  dir.write("zones/a.conf", "zone \"a.example\" { type master; file \"db.a\"; };\n");
  // Files written a moment ago may be written again unseen: only settled
  // ones let a verdict stand. All get the same time, so that only a
  // change of content or of the files there tells.
  const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  const auto settle = [&] {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      std::filesystem::last_write_time(entry.path(), anHourAgo);
    }
  };
  settle();
  std::size_t reads = 0;
  const support::ObservedFileSystem files(support::systemFileSystem(), [&](std::size_t) { reads++; });
  auto engine = dns::bind::New(conf, "", {}, {.files = files});
  logging::Capture log;
  const std::string ok = "[bind][check] named.conf OK (all slaves present)";
  // The verdict's line, said whatever was said before.
  const auto check = [&](const dns::SlaveList& slaves) {
    reads = 0;
    log.clear();
    dns::CoverageLog memory;
    (void)engine->CheckCoverage(slaves, memory);
    const auto lines = log.lines();
    return lines.empty() ? std::string() : lines.back();
  };

  ASSERT_EQ(check({"192.0.2.1"}), ok);
  ASSERT_GT(reads, 0u);
  EXPECT_EQ(check({"192.0.2.1"}), ok);
  EXPECT_EQ(reads, 0u) << "nothing changed, yet the configuration was read again";

  struct Change {
    std::string what;
    std::function<void()> make;
    std::vector<std::string> slaves;
    std::string verdict;
    bool read = true;  // the configuration is read again
  };
  const std::string denied = " type master; file \"db\"; allow-transfer { none; }; };\n";
  const Change changes[] = {
      {"a new match of a pattern include",
       [&] { dir.write("zones/b.conf", "zone \"b.example\" {" + denied); },
       {"192.0.2.1"}, "[bind][check] named.conf NOT COVERED (zone lists): slave 192.0.2.1 may not transfer b.example"},
      {"a zone's own list in an included file",
       [&] { dir.write("zones/b.conf", "zone \"b.example\" { type master; file \"db.b\"; };\n"); },
       {"192.0.2.1"}, ok},
      {"a missing include that appears",
       [&] { dir.write("later.conf", "zone \"c.example\" {" + denied); },
       {"192.0.2.1"}, "[bind][check] named.conf NOT COVERED (zone lists): slave 192.0.2.1 may not transfer c.example"},
      {"an included file removed", [&] { std::filesystem::remove(dir.file("later.conf")); }, {"192.0.2.1"}, ok},
      {"another slave list", [] {}, {"192.0.2.2"}, "[bind][check] named.conf MISSING slaves: [192.0.2.2]", false},
  };
  for (const auto& change : changes) {
    change.make();
    settle();
    EXPECT_EQ(check(dns::SlaveList(change.slaves)), change.verdict) << change.what;
    EXPECT_EQ(reads > 0, change.read) << change.what << ": read again " << reads;
    EXPECT_EQ(check(dns::SlaveList(change.slaves)), change.verdict) << change.what;
    EXPECT_EQ(reads, 0u) << change.what << ": the verdict after it did not stand";
  }

  // A file written just now is read again at every check until it settles.
  dir.write("zones/a.conf", "zone \"a.example\" { type master; file \"db.a\"; notify yes; };\n");
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(check({"192.0.2.2"}), "[bind][check] named.conf MISSING slaves: [192.0.2.2]");
    EXPECT_GT(reads, 0u) << "check " << i << " trusted a file written a moment ago";
  }
}

namespace {

// The machine's files, counting what is read and how often each path's
// status is asked.
class CountingFiles final : public support::FileSystemWrapper {
 public:
  CountingFiles() : FileSystemWrapper(support::systemFileSystem()) {}
  mutable std::size_t reads = 0;
  mutable std::map<std::string, std::size_t> looks;

  support::FileRead read(const std::string& path) const override {
    reads++;
    return target().read(path);
  }
  Result<support::FileInfo> stat(const std::string& path) const override {
    looks[path]++;
    return target().stat(path);
  }
  void clear() const {
    reads = 0;
    looks.clear();
  }
};

}  // namespace

// A tick as the daemon runs it: the slave work, the listing, then where the
// propagation check asks the local named. While nothing changed, only the
// listing reads the configuration; the slave work looks at each file once;
// and a change is seen by the work that follows it.
TEST(BindEngine, ASteadyTickReadsTheConfigurationOnlyInItsListing) {
  TempDir dir;
  FakeRunner runner;  // named-checkconf accepts the edit, the reload succeeds
  const std::string conf = dir.write("named.conf",
                                     "options { notify yes; allow-transfer { 192.0.2.1; }; also-notify { 192.0.2.1; };\n"
                                     "  listen-on port 5300 { 127.0.0.1; }; listen-on-v6 { none; }; };\n"
                                     "include \"" + dir.file("zones") + "/*.conf\";\n");
  for (const char* zone : {"a", "b"}) {
    dir.write(fmt::format("zones/{}.conf", zone),
              fmt::format("zone \"{}.example\" {{ type master; file \"db.{}\"; }};\n", zone, zone));
  }
  const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  const auto settle = [&] {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      std::filesystem::last_write_time(entry.path(), anHourAgo);
    }
  };
  settle();
  const CountingFiles files;
  auto engine = dns::bind::New(conf, "", {}, {.runner = runner, .files = files});
  logging::Capture log;
  const dns::SlaveList slaves({"192.0.2.1"});
  struct Tick {
    bool edited = false;
    std::string verdict;
    std::size_t zones = 0;
    std::vector<dns::ServerAddress> listens;
    std::size_t readsBesideListing = 0;
    std::size_t mostLooksAtAFile = 0;  // in the slave work
  };
  const auto tick = [&] {
    Tick t;
    files.clear();
    t.edited = engine->EnsureSlaves(slaves);
    if (t.edited || engine->ReloadPending()) engine->ReloadAfterEdit();
    dns::CoverageLog memory;
    t.verdict = engine->CheckCoverage(slaves, memory).covered() ? "served" : "not served";
    for (const auto& [path, n] : files.looks) t.mostLooksAtAFile = std::max(t.mostLooksAtAFile, n);
    t.readsBesideListing = files.reads;
    t.zones = engine->ListLocalZones().size();
    files.reads = 0;
    t.listens = engine->OpenLocalServer()->Addresses();
    t.readsBesideListing += files.reads;
    return t;
  };
  const std::vector<dns::ServerAddress> port5300{{"127.0.0.1", 5300}};

  Tick first = tick();
  ASSERT_EQ(first.verdict, "served");
  ASSERT_EQ(first.listens, port5300);
  ASSERT_GT(first.readsBesideListing, 0u);
  for (int i = 0; i < 2; i++) {
    const Tick steady = tick();
    EXPECT_FALSE(steady.edited);
    EXPECT_EQ(steady.verdict, "served");
    EXPECT_EQ(steady.zones, 2u);
    EXPECT_EQ(steady.listens, port5300);
    EXPECT_EQ(steady.readsBesideListing, 0u) << "steady tick " << i << " read the configuration beside its listing";
    EXPECT_EQ(steady.mostLooksAtAFile, 1u) << "steady tick " << i << ": the slave work looked at a file more than once";
  }

  // Where named listens, changed in named.conf: the round after the
  // listing asks there.
  std::string text = *support::systemFileSystem().readText(conf);
  text.replace(text.find("port 5300"), 9, "port 5301");
  dir.write("named.conf", text);
  settle();
  Tick moved = tick();
  EXPECT_FALSE(moved.edited);
  EXPECT_EQ(moved.listens, (std::vector<dns::ServerAddress>{{"127.0.0.1", 5301}}));
  EXPECT_EQ(tick().readsBesideListing, 0u) << "the new reading did not stand";

  // A zone that keeps the slaves out, in a new file the pattern matches:
  // the edit lets them in.
  dir.write("zones/c.conf", "zone \"c.example\" { type master; file \"db.c\"; allow-transfer { none; }; };\n");
  settle();
  const Tick added = tick();
  EXPECT_TRUE(added.edited);
  EXPECT_EQ(added.verdict, "served");
  EXPECT_EQ(added.zones, 3u);
  EXPECT_NE(support::systemFileSystem().readText(dir.file("zones/c.conf"))->find("192.0.2.1"), std::string::npos);
  settle();
  (void)tick();
  const Tick after = tick();
  EXPECT_FALSE(after.edited);
  EXPECT_EQ(after.readsBesideListing, 0u);
}
