/*
 * Checks how the backend finds pdnsutil, reads zone names from its output and tells which
 * configuration files a listing depends on. Program files are made in a temporary folder while a
 * fake runner supplies the output, so the tests decide both what can be found and what it prints.
 * An engine searches for its program as soon as it is built, so files and environment have to be
 * in place before that. ListLocalZones then drives the rest: it sets what LastListingComplete
 * answers and fills what ListingSources returns.
 */
#include "dns/powerdns/backend.h"

#include <filesystem>
#include <map>

#include <unistd.h>

#include <gtest/gtest.h>

#include "logging/logging.h"
#include "testutil/fake_runner.h"
#include "testutil/scoped_env.h"
#include "testutil/tempdir.h"
#include "testutil/watch_layout.h"

namespace pdns = vodarurer::dns::powerdns;
using vodarurer::testutil::exited;
using vodarurer::testutil::FakeRunner;
using vodarurer::testutil::ScopedEnv;
using vodarurer::testutil::TempDir;
using vodarurer::testutil::timedOut;
using Lines = std::vector<std::string>;

namespace {

// pdnsutil is nowhere in PATH; programs given by their path are run.
struct NoPdnsutilInPath : FakeRunner {
  // This text appears word for word as the last reason in the errors compared below. Other names
  // go to the ordinary fake.
  vodarurer::Result<std::string> lookPath(const std::string& name) const override {
    if (name == "pdnsutil") return vodarurer::fail("exec: \"pdnsutil\": executable file not found in $PATH");
    return FakeRunner::lookPath(name);
  }
};

// Members are built in the order they stand, so dir has to come before places, whose paths are
// made from it. Engines are locals of the tests and end before the runner and the log they use.
struct BackendFixture : ::testing::Test {
  TempDir dir;
  // Keeps a value from the machine's own environment out of the search. A test that wants one sets
  // it with a ScopedEnv of its own.
  ScopedEnv noEnvPath{"PDNSUTIL_BINARY_PATH", ""};
  NoPdnsutilInPath runner;
  vodarurer::logging::Capture log;
  // The order of the candidates matters: usr/bin is tried before usr/sbin, and the refusal
  // messages follow the same order.
  pdns::Places places{
      .pdnsutilCandidates = {dir.file("usr/bin/pdnsutil"), dir.file("usr/sbin/pdnsutil")},
      .confCandidates = {dir.file("powerdns/pdns.conf")},
      .defaultConfPath = dir.file("powerdns/pdns.conf"),
  };

  // The script is not run, since the runner is a fake; what counts is that the file exists and
  // which mode it has.
  std::string program(const std::string& name, unsigned mode = 0755) { return dir.write(name, "#!/bin/sh\n", mode); }
  // Each call builds a new engine with a search of its own. The name internal.example is handed
  // over as one that listings leave out, which ListsZones relies on.
  std::unique_ptr<pdns::Backend> backend(const std::string& configured = "") {
    return std::make_unique<pdns::Backend>(Lines{"internal.example"}, configured,
                                           vodarurer::support::System{.runner = runner}, places);
  }
};

}  // namespace

// The configured path wins although usr/bin/pdnsutil exists as well; the environment's program
// comes next, ahead of the same candidate. The blanks around the variable's value are trimmed
// before it is used.
TEST_F(BackendFixture, FindsTheProgram) {
  const std::string configured = program("opt/pdns/bin/pdnsutil");
  program("usr/bin/pdnsutil");
  EXPECT_EQ(backend(configured)->resolveBinary(), configured);

  // A relative configured path is refused and the search goes on.
  const std::string fromEnv = program("env/pdnsutil");
  ScopedEnv env("PDNSUTIL_BINARY_PATH", " " + fromEnv + " ");
  EXPECT_EQ(backend("bin/pdnsutil")->resolveBinary(), fromEnv);
}

// A program the environment names runs as root only when nobody but root
// can change it: another user's, or one its group may write, is passed over.
TEST_F(BackendFixture, TheEnvironmentsProgramMustBeRootsAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const std::string others = program("env/others");
  ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  // Mode 0775 differs from the usual 0755 by the group's write bit, which is enough for a refusal.
  const std::string loose = program("env/loose", 0775);
  const std::string fallback = program("usr/bin/pdnsutil");
  for (const auto& [path, why] : {std::pair{others, "owner uid is 65534 (expected 0)"},
                                  std::pair{loose, "file is group/world-writable (mode 0775)"}}) {
    ScopedEnv env("PDNSUTIL_BINARY_PATH", path);
    EXPECT_EQ(backend()->resolveBinary(), fallback) << path;
    // With the fallback gone nothing is left to find, and the error gives the reasons in the order
    // of the search: the environment's program, the two candidates, then PATH. No path was
    // configured, so no line speaks of one.
    std::filesystem::remove(fallback);
    EXPECT_EQ(backend()->resolveBinary().error().message(),
              "refusing to execute \"" + path + "\": " + why + "\n"
              "not executable or missing: " + fallback + "\n"
              "not executable or missing: " + dir.file("usr/sbin/pdnsutil") + "\n"
              "exec: \"pdnsutil\": executable file not found in $PATH");
    // The next round expects to find the fallback again.
    program("usr/bin/pdnsutil");
  }
}

TEST_F(BackendFixture, NamesEveryRefusedCandidate) {
  // One candidate is a directory and the other a file without an execute bit. Both exist, yet both
  // are reported with the same words as a missing file.
  std::filesystem::create_directories(dir.file("usr/bin/pdnsutil"));
  program("usr/sbin/pdnsutil", 0644);
  auto engine = backend("bin/pdnsutil");
  const std::string reasons = "configured pdnsutil path must be absolute: bin/pdnsutil\n"
                              "not executable or missing: " + dir.file("usr/bin/pdnsutil") + "\n"
                              "not executable or missing: " + dir.file("usr/sbin/pdnsutil") + "\n"
                              "exec: \"pdnsutil\": executable file not found in $PATH";
  EXPECT_EQ(log.lines(), Lines{"[pdns] unable to resolve pdnsutil binary at startup: " + reasons});
  // The constructor has already logged its failed search; clearing that leaves the listing's own
  // line for the next comparison.
  log.clear();

  EXPECT_TRUE(engine->ListLocalZones().empty());
  EXPECT_FALSE(engine->LastListingComplete());
  EXPECT_EQ(log.lines(), Lines{"[pdns] pdnsutil binary not currently available: " + reasons});
  // A failed search does not stop the listing from trying: it runs the bare name instead of a
  // path. The listing still counts as incomplete, so its empty result is not taken for a server
  // without zones.
  EXPECT_EQ(runner.commandLines(), Lines{"pdnsutil list-all-zones"});
  EXPECT_EQ(runner.calls().at(0).program, "pdnsutil");

  auto health = engine->HealthCheck();
  ASSERT_FALSE(health);
  EXPECT_EQ(health.error().message(), "resolve pdnsutil: " + reasons);
}

// One engine is kept throughout, so the second listing has to notice that the path it held is gone
// and search again. The first find is silent; the change of program is logged.
TEST_F(BackendFixture, FindsAnotherProgramWhenTheOneInUseGoes) {
  const std::string first = program("usr/bin/pdnsutil");
  auto engine = backend();
  runner.answer("pdnsutil list-all-zones", exited(0, "example.com\n"));
  EXPECT_EQ(engine->ListLocalZones(), Lines{"example.com"});
  EXPECT_TRUE(log.lines().empty());

  std::filesystem::remove(first);
  const std::string second = program("usr/sbin/pdnsutil");
  EXPECT_EQ(engine->ListLocalZones(), Lines{"example.com"});
  EXPECT_EQ(log.lines(), Lines{"[pdns] using pdnsutil binary: " + second});
  EXPECT_EQ(runner.calls().back().program, second);
}

// Five names go in and three come out: localhost and internal.example are left out. Trailing dots,
// blanks, the carriage return and empty lines go, but Shop.Example keeps its capitals.
TEST_F(BackendFixture, ListsZones) {
  program("usr/bin/pdnsutil");
  auto engine = backend();
  runner.answer("pdnsutil list-all-zones",
                exited(0, "example.com.\n\n  example.net\r\nlocalhost.\ninternal.example\nShop.Example.\n"));
  EXPECT_EQ(engine->ListLocalZones(), (Lines{"example.com", "example.net", "Shop.Example"}));
  EXPECT_TRUE(engine->LastListingComplete());
  EXPECT_EQ(runner.calls().back().options.capture, vodarurer::support::Capture::separate);
  EXPECT_EQ(runner.calls().back().options.deadline, pdns::kPdnsutilDeadline);
}

// Anything short of a whole listing holds removals.
TEST_F(BackendFixture, AnUnreadListingIsIncomplete) {
  program("usr/bin/pdnsutil");
  auto engine = backend();
  struct Case {
    const char* name;
    vodarurer::support::CommandResult result;
    Lines zones;
  };
  // A failing exit status or a time-out discards the zones already printed, example.com included.
  // The long line has 70 << 10 = 71680 characters: the zone before it is kept, and example.net
  // after it is lost.
  const std::vector<Case> cases = {
      {"exit status", exited(1, "example.com\n"), {}},
      {"time-out", timedOut("example.com\n"), {}},
      {"over-long line", exited(0, "example.com\n" + std::string(70 << 10, 'a') + "\nexample.net\n"), {"example.com"}},
  };
  for (const auto& c : cases) {
    runner.answer("pdnsutil list-all-zones", c.result);
    EXPECT_EQ(engine->ListLocalZones(), c.zones) << c.name;
    EXPECT_FALSE(engine->LastListingComplete()) << c.name;
    // A whole listing after each failure shows that the mark belongs to the latest listing and
    // does not stick.
    runner.answer("pdnsutil list-all-zones", exited(0, "example.com\n"));
    engine->ListLocalZones();
    EXPECT_TRUE(engine->LastListingComplete()) << c.name;
  }
  EXPECT_TRUE(log.lines().empty());
}

// The error carries the path and how the run ended; the program's own output, "boom", is not part
// of it.
TEST_F(BackendFixture, HealthCheckRunsTheProgram) {
  const std::string path = program("usr/bin/pdnsutil");
  auto engine = backend();
  runner.answer("pdnsutil --version", exited(1, "boom"));
  auto health = engine->HealthCheck();
  ASSERT_FALSE(health);
  EXPECT_EQ(health.error().message(), "execute pdnsutil at \"" + path + "\": exit status 1");
  runner.answer("pdnsutil --version", timedOut());
  EXPECT_EQ(engine->HealthCheck().error().message(), "execute pdnsutil at \"" + path + "\": timed out after 2m0s");
  runner.answer("pdnsutil --version", exited(0, "pdnsutil 4.7.3\n"));
  EXPECT_TRUE(engine->HealthCheck());
}

TEST_F(BackendFixture, ValidateWarnsAboutTheConfiguredPathAndLists) {
  program("usr/bin/pdnsutil");
  const std::string configured = dir.file("opt/pdnsutil");
  auto engine = backend(configured);
  // Drops what was logged while the engine was built, so that the comparison below sees Validate's
  // warning alone.
  log.clear();
  runner.answer("pdnsutil list-all-zones", exited(0, "example.com\n"));
  // The configured file was never created, but that is no more than a warning: the program in
  // usr/bin serves instead, and Validate succeeds after one listing.
  EXPECT_TRUE(engine->Validate());
  EXPECT_EQ(log.lines(), Lines{"[dns-manager] warning: configured pdnsutil path \"" + configured +
                               "\" is not currently usable: stat " + configured + ": no such file or directory"});
  EXPECT_EQ(runner.commandLines(), Lines{"pdnsutil list-all-zones"});
}

// pdnsutil lists what pdns.conf launches: the bind backend's zones file is
// watched, with pdns.conf and its include-dir that name it; a database
// changes without a file changing, and that is said.
TEST_F(BackendFixture, WatchesTheBindBackendsFileAndSaysADatabaseIsNot) {
  // D stands for the test's folder in conf, more and layout. In a layout line, + follows a name
  // that exists and - one that does not, and a pattern for the folder comes after the bar. Where a
  // whole folder is missing, its parent is watched for it: D/other/missing.conf gives "D: other-".
  struct Case {
    std::string name;
    std::string conf;
    std::map<std::string, std::string> more;  // files below the test's folder
    Lines layout;
    std::string unwatched;
  } cases[] = {
      {"a database",
       "launch=gsqlite3\n",
       {},
       {},
       "PowerDNS keeps its zones in a database (launch=gsqlite3): nothing to watch, new zones wait for the next tick"},
      {"the bind backend, launched in the include-dir",
       "launch=\ninclude-dir=D/powerdns/pdns.d\n",
       {{"powerdns/pdns.d/bind.conf", "launch+=bind\nbind-config=D/powerdns/named.conf\n"},
        {"powerdns/named.conf", "zone \"a.example\" { file \"a\"; };\n"}},
       {"D/powerdns: named.conf+ pdns.conf+", "D/powerdns/pdns.d: bind.conf+ | *.conf"},
       ""},
      // What the zones file includes, as PowerDNS reads it: from the
      // directory it set, and further down; not what a comment names.
      {"the bind backend's includes",
       "launch=bind\nbind-config=D/powerdns/named.conf\n",
       {{"powerdns/named.conf",
         "options { directory \"D/zones\"; };\ninclude \"panel.conf\";\n"
         "// include \"commented.conf\";\ninclude \"D/other/missing.conf\";\n"},
        {"zones/panel.conf", "include \"D/zones/deeper.conf\";\nzone \"a.example\" { file \"a\"; };\n"},
        {"zones/deeper.conf", "zone \"b.example\" { file \"b\"; };\n"}},
       {"D/powerdns: named.conf+ pdns.conf+", "D/zones: deeper.conf+ panel.conf+", "D: other-"},
       ""},
      {"a named bind instance beside a database",
       "launch=bind:second,gsqlite3\nbind-second-config=D/second.conf\n",
       {},
       {"D/powerdns: pdns.conf+", "D: second.conf-"},
       "PowerDNS keeps some of its zones in a database (launch=bind:second,gsqlite3): those wait for the next tick"},
  };
  // Puts the real folder in place of each D before a slash: with /tmp/x, D/zones becomes
  // /tmp/x/zones. The position then moves past the inserted path, so a "D/" inside that path is
  // not replaced in turn.
  const auto inDir = [&](std::string text) {
    for (std::size_t at = 0; (at = text.find("D/", at)) != std::string::npos; at += dir.path().size()) {
      text.replace(at, 1, dir.path());
    }
    return text;
  };
  for (const auto& c : cases) {
    // Removes the previous case's pdns.conf and include-dir, which would otherwise be read again.
    std::filesystem::remove_all(dir.file("powerdns"));
    dir.write("powerdns/pdns.conf", inDir(c.conf));
    for (const auto& [name, content] : c.more) dir.write(name, inDir(content));
    auto engine = backend();
    EXPECT_EQ(engine->ListingSources()->folders().size(), 0u) << "nothing listed yet";
    (void)engine->ListLocalZones();
    // The listing was given no answer and its zones are ignored; the call matters because it fills
    // the sources, which are fetched anew here.
    Lines layout = vodarurer::testutil::watchLayout(*engine->ListingSources());
    // Undoes inDir for the folder at the start of a line, so the expected layouts hold wherever
    // the temporary folder lies.
    for (auto& line : layout) {
      if (line.starts_with(dir.path())) line.replace(0, dir.path().size(), "D");
    }
    EXPECT_EQ(layout, c.layout) << c.name;
    EXPECT_EQ(engine->ListingSources()->unwatched, c.unwatched) << c.name;
  }
}
