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
  // Declared after runner and files because it is built from both, and members are initialised in
  // the order of their declaration.
  FakeProcesses processes{runner, files};
  const pdns::ServerDefaults defaults = pdns::ServerDefaults::builtIn();

  // A root other than "/" stands for a server that has changed its root after the start.
  void server(int pid, std::initializer_list<std::string> args, const std::string& cwd,
              const std::string& root = "/") {
    processes.add("pdns_server", pid, args, cwd, root);
  }
  std::string find(const std::string& conf) {
    // The lookup is made anew for each call, so a test can add a process between two calls and
    // have it counted.
    vodarurer::dns::ServerLookup lookup({.runner = runner, .files = files}, vodarurer::dns::EngineKind::powerdns);
    return pdns::runningServer(lookup, conf, defaults).directory;
  }
};

}  // namespace

TEST(RunningServer, TheFolderOfTheServerThatReadsTheFile) {
  Host none;
  EXPECT_EQ(none.find("/etc/powerdns/pdns.conf"), "/") << "as the service manager starts it";

  Host host;
  host.files.files["/var/lib/powerdns/pdns.sqlite3"] = "";
  host.files.files["/srv/pdns/pdns.conf"] = "";
  host.files.files["/jail/var/pdns.sqlite3"] = "";
  // Without --config-dir the server reads its default folder, so this one answers for
  // /etc/powerdns/pdns.conf. The slash at the end of the next server's --config-dir must not keep
  // it from matching /srv/pdns/pdns.conf.
  host.server(300, {"/usr/sbin/pdns_server", "--guardian=no"}, "/var/lib/powerdns");
  host.server(400, {"pdns_server", "--config-dir=/srv/pdns/"}, "/srv");
  host.server(500, {"pdns_server", "--config-dir=/jail/etc"}, "/jail/var", "/jail");
  EXPECT_EQ(host.find("/etc/powerdns/pdns.conf"), "/var/lib/powerdns") << "its default folder";
  EXPECT_EQ(host.find("/srv/pdns/pdns.conf"), "/srv");
  EXPECT_EQ(host.find("/jail/etc/pdns.conf"), "/") << "in a root of its own it has left its first folder";
  EXPECT_EQ(host.find("/elsewhere/pdns.conf"), "/") << "none reads it";
}

TEST(RunningServer, TheCoverageReadsARelativeIncludeDirFromThere) {
  Host host;
  host.server(300, {"pdns_server", "--config-dir=/srv/pdns"}, "/srv");
  host.files.files["/srv/pdns/pdns.conf"] = "include-dir=conf.d\nprimary=yes\nalso-notify=192.0.2.1\n";
  // conf.d is taken from the server's working folder /srv, not from /srv/pdns, where pdns.conf
  // lies.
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

// A process called pdns_server that is not the real server (another user's,
// working in a folder of its own) decides nothing; the real one, PowerDNS's
// own user's, is found and its configuration is checked as it runs.
TEST(RunningServer, OnlyTheRealServerCounts) {
  Host host;
  // This line makes uid 104 the account pdns, which is how the process added later is told from
  // the one of uid 1000.
  host.files.files["/etc/passwd"] = "pdns:x:104:107::/var/spool/powerdns:/bin/false\n";
  host.files.files["/etc/powerdns/pdns.conf"] = "launch=gsqlite3\n";
  host.files.attributes["/home/u"] = {.mode = 0755, .haveOwner = true, .uid = 1000, .gid = 1000};
  host.files.attributes["/var/lib/powerdns"] = {.mode = 0755, .haveOwner = true, .uid = 104, .gid = 107};
  // It has the right name and the right --config-dir, so the user it runs as is what rules it out.
  // Were it accepted, the answer below would be /home/u/conf.
  host.processes.add("pdns_server", 200, {"pdns_server", "--config-dir=/etc/powerdns"}, "/home/u/conf", "/",
                     {.uid = 1000});
  vodarurer::logging::Capture log;
  EXPECT_EQ(host.find("/etc/powerdns/pdns.conf"), "/");
  EXPECT_TRUE(log.contains("[pdns] passing over process 200 named \"pdns_server\": it runs as uid 1000, not as root "
                           "or pdns"))
      << log.text();

  // The first process is still in the table, so the real server must be found beside it and not
  // merely in its absence.
  host.processes.add("pdns_server", 300, {"pdns_server", "--config-dir=/etc/powerdns"}, "/var/lib/powerdns", "/",
                     {.uid = 104, .gid = 107});
  EXPECT_EQ(host.find("/etc/powerdns/pdns.conf"), "/var/lib/powerdns");
  pdns::Backend engine({}, "", {.runner = host.runner, .files = host.files});
  EXPECT_TRUE(engine.checkConf("/etc/powerdns/pdns.conf"));
  // The last command run is the check; others may have gone through the runner before it.
  const auto& check = host.runner.calls().back();
  // The check gets the configuration folder of the running server and, as the lines below test,
  // runs under its account, so that it meets the same files with the same rights.
  EXPECT_EQ(check.line(), "pdns_server --config-dir=/etc/powerdns --config=check");
  // ASSERT, because the next line reads the account out of the optional.
  ASSERT_TRUE(check.options.runAs.has_value());
  EXPECT_EQ(check.options.runAs->account,
            (vodarurer::support::Account{.name = "pdns", .uid = 104, .gid = 107, .groups = {107}}));
}
