// The defaults only the engines know. pdnsutil is looked for, and where it
// was found logged, when the program may run it: the daemon and -v, not a
// zone command on a BIND server.
#include "dns/engine_defaults.h"

#include <gtest/gtest.h>

#include "logging/logging.h"
#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

using namespace vodarurer;
using namespace vodarurer::testutil;

TEST(ConfigDefaults, OnlyTheDaemonLooksForPdnsutil) {
  MemoryFiles files;
  files.files["/usr/local/bin/pdnsutil"] = "";
  files.files["/etc/bind/named.conf"] = "";
  FakeRunner runner;
  struct Case {
    dns::ConfigUse use;
    std::string pdnsutil;
    std::vector<std::string> logged;
  } cases[] = {
      {dns::ConfigUse::daemon, "/usr/local/bin/pdnsutil",
       {"[config] pdnsutil auto-detected at /usr/local/bin/pdnsutil"}},
      {dns::ConfigUse::zoneCommands, "", {}},
  };
  for (const auto& c : cases) {
    logging::Capture log;
    const config::Config cfg =
        config::parseConfig("token=t\n", dns::configDefaults(c.use, {.runner = runner, .files = files}));
    EXPECT_EQ(cfg.PDNSUtilPath, c.pdnsutil);
    EXPECT_EQ(cfg.NamedConfPath, "/etc/bind/named.conf");
    EXPECT_EQ(log.lines(), c.logged);
  }
}
