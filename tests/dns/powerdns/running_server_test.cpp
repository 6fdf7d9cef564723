// Where the running pdns_server took a relative include-dir from, and the
// coverage read from there.
#include "dns/powerdns/running_server.h"

#include <gtest/gtest.h>

#include "dns/powerdns/backend.h"
#include "logging/logging.h"
#include "testutil/fake_processes.h"
#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

namespace pdns = vodarurer::dns::powerdns;
using namespace vodarurer::testutil;

namespace {

// A process table of pdns_servers and what /proc tells of them.
struct Host {
  FakeRunner runner;
  MemoryFiles files;
  FakeProcesses processes{runner, files};
  const pdns::ServerDefaults defaults = pdns::ServerDefaults::builtIn();

  void server(int pid, std::initializer_list<std::string> args, const std::string& cwd,
              const std::string& root = "/") {
    processes.add("pdns_server", pid, args, cwd, root);
  }
  std::string find(const std::string& conf) {
    return pdns::runningServerDirectory({.runner = runner, .files = files}, conf, defaults);
  }
};

}  // namespace

TEST(RunningServerDirectory, TheFolderOfTheServerThatReadsTheFile) {
  Host none;
  EXPECT_EQ(none.find("/etc/powerdns/pdns.conf"), "/") << "as the service manager starts it";

  Host host;
  host.files.files["/var/lib/powerdns/pdns.sqlite3"] = "";
  host.files.files["/srv/pdns/pdns.conf"] = "";
  host.files.files["/jail/var/pdns.sqlite3"] = "";
  host.server(300, {"/usr/sbin/pdns_server", "--guardian=no"}, "/var/lib/powerdns");
  host.server(400, {"pdns_server", "--config-dir=/srv/pdns/"}, "/srv");
  host.server(500, {"pdns_server", "--config-dir=/jail/etc"}, "/jail/var", "/jail");
  EXPECT_EQ(host.find("/etc/powerdns/pdns.conf"), "/var/lib/powerdns") << "its default folder";
  EXPECT_EQ(host.find("/srv/pdns/pdns.conf"), "/srv");
  EXPECT_EQ(host.find("/jail/etc/pdns.conf"), "/") << "in a root of its own it has left its first folder";
  EXPECT_EQ(host.find("/elsewhere/pdns.conf"), "/") << "none reads it";
}

TEST(RunningServerDirectory, TheCoverageReadsARelativeIncludeDirFromThere) {
  Host host;
  host.server(300, {"pdns_server", "--config-dir=/srv/pdns"}, "/srv");
  host.files.files["/srv/pdns/pdns.conf"] = "include-dir=conf.d\nalso-notify=192.0.2.1\n";
  host.files.files["/srv/conf.d/axfr.conf"] = "allow-axfr-ips=192.0.2.1\n";
  host.runner.missing("pdns_server");  // the built-in defaults
  vodarurer::logging::Capture log;
  pdns::Backend engine({}, "", {.runner = host.runner, .files = host.files},
                       pdns::Places{.pdnsutilCandidates = {},
                                    .confCandidates = {"/srv/pdns/pdns.conf"},
                                    .defaultConfPath = "/srv/pdns/pdns.conf"});
  vodarurer::dns::CoverageLog memory;
  EXPECT_TRUE(engine.CheckCoverage({"192.0.2.1"}, memory).covered()) << log.text();
}
