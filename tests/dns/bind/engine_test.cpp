#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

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

  EXPECT_FALSE(engine->EnsureSlaves({"192.0.2.1"}));
  auto coverage = engine->CheckCoverage({"192.0.2.1"});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[bind][ensure] error: open " + conf + ": no such file or directory"});
  EXPECT_EQ(coverage.text, "[bind][check] error: open " + conf + ": no such file or directory");
  EXPECT_EQ(coverage.rule, dns::CoverageLogRule::always);

  dir.write("named.conf", "options {\n    directory \"/var/cache/bind\";\n};\n");
  log.clear();
  EXPECT_EQ(engine->CheckCoverage({"192.0.2.1"}).text, "[bind][check] named.conf MISSING slaves: [192.0.2.1]");
  EXPECT_TRUE(engine->EnsureSlaves({"192.0.2.1"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[bind][ensure] updated " + conf +
                                                  ": notify/allow-transfer/also-notify now cover slaves [192.0.2.1] "
                                                  "(backup created)"});
  EXPECT_EQ(runner.commandLines(), (std::vector<std::string>{"named-checkconf " + conf, "named-checkconf " + conf}));
  coverage = engine->CheckCoverage({"192.0.2.1"});
  EXPECT_EQ(coverage.text, "[bind][check] named.conf OK (all slaves present)");
  EXPECT_EQ(coverage.rule, dns::CoverageLogRule::onChange);
}

// The slave list comes from the controller: whatever it holds, the edit's
// line stays one line and sends nothing to the terminal.
TEST(BindEngine, TheControllersTextStaysOnItsLine) {
  TempDir dir;
  FakeRunner runner;
  const std::string conf = dir.write("named.conf", "options {\n    directory \"/var/cache/bind\";\n};\n");
  auto engine = dns::bind::New(conf, "", {}, {.runner = runner});
  logging::Capture log;
  ASSERT_TRUE(engine->EnsureSlaves({"192.0.2.1", "\x1b[2J\n2025/03/15 08:30:00 [bind][ensure] forged"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[bind][ensure] updated " + conf +
                                                  ": notify/allow-transfer/also-notify now cover slaves [192.0.2.1 "
                                                  "\\x1b[2J\\n2025/03/15 08:30:00 [bind][ensure] forged] (backup "
                                                  "created)"});
}

// A steady tick does not read every zone's settings again: the verdict
// stands while the slaves and everything the check read are the same, and
// any change to those is read.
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
  const auto check = [&](const std::vector<std::string>& slaves) {
    reads = 0;
    return engine->CheckCoverage(slaves).text;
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
  };
  const std::string denied = " type master; file \"db\"; allow-transfer { none; }; };\n";
  const Change changes[] = {
      {"a new match of a pattern include",
       [&] { dir.write("zones/b.conf", "zone \"b.example\" {" + denied); },
       {"192.0.2.1"}, "[bind][check] named.conf MISSING slaves: [192.0.2.1]"},
      {"a zone's own list in an included file",
       [&] { dir.write("zones/b.conf", "zone \"b.example\" { type master; file \"db.b\"; };\n"); },
       {"192.0.2.1"}, ok},
      {"a missing include that appears",
       [&] { dir.write("later.conf", "zone \"c.example\" {" + denied); },
       {"192.0.2.1"}, "[bind][check] named.conf MISSING slaves: [192.0.2.1]"},
      {"an included file removed", [&] { std::filesystem::remove(dir.file("later.conf")); }, {"192.0.2.1"}, ok},
      {"another slave list", [] {}, {"192.0.2.2"}, "[bind][check] named.conf MISSING slaves: [192.0.2.2]"},
  };
  for (const auto& change : changes) {
    change.make();
    settle();
    EXPECT_EQ(check(change.slaves), change.verdict) << change.what;
    EXPECT_GT(reads, 0u) << change.what << ": the configuration was not read again";
    EXPECT_EQ(check(change.slaves), change.verdict) << change.what;
    EXPECT_EQ(reads, 0u) << change.what << ": the verdict after it did not stand";
  }

  // A file written just now is read again at every check until it settles.
  dir.write("zones/a.conf", "zone \"a.example\" { type master; file \"db.a\"; notify yes; };\n");
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(check({"192.0.2.2"}), "[bind][check] named.conf MISSING slaves: [192.0.2.2]");
    EXPECT_GT(reads, 0u) << "check " << i << " trusted a file written a moment ago";
  }
}
