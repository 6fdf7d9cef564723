#include <gtest/gtest.h>

#include "dns/bind/backend.h"
#include "dns/bind/ensure.h"
#include "logging/logging.h"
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
    auto st = dns::bind::New(c.path, "", {})->Validate();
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
