// Where the running named reads its configuration from, and the listing
// read from there.
#include "dns/bind/named_server.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_processes.h"
#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"
#include "testutil/watch_layout.h"

namespace bind = vodarurer::dns::bind;
using namespace vodarurer::testutil;

namespace {

using Where = std::pair<std::string, std::string>;

// A process table of nameds and what /proc tells of them.
struct Host {
  FakeRunner runner;
  MemoryFiles files;
  FakeProcesses processes{runner, files};
  FakeClock clock;
  Host() {
    files.files["/var/cache/bind/db.x"] = "";
    files.files["/srv/db.y"] = "";
    files.files["/jail/etc/named.conf"] = "";
  }
  void named(int pid, std::initializer_list<std::string> args, const std::string& cwd, const std::string& root = "/") {
    processes.add("named", pid, args, cwd, root);
  }
  // Its root and where relative paths start.
  Where find(const std::string& conf = "/etc/bind/named.conf") {
    bind::NamedServer named({.runner = runner, .files = files}, conf);
    named.find();
    return {named.places().root, named.places().startDirectory};
  }
};

}  // namespace

TEST(NamedServer, RootAndStartingFolderFromTheProcessTable) {
  Host none;
  EXPECT_EQ(none.find(), (Where{"/", "/"}));

  Host service;  // where it works: the folder it reads relative paths from when it reads again
  service.named(300, {"/usr/sbin/named", "-u", "bind"}, "/var/cache/bind");
  EXPECT_EQ(service.find(), (Where{"/", "/var/cache/bind"}));
  EXPECT_EQ(service.find("/srv/test/named.conf"), (Where{"/", "/"})) << "it reads BIND's usual file";

  Host chrooted;  // its own -t: that root, and its "/"
  chrooted.named(300, {"/usr/sbin/named", "-u", "bind", "-t", "/var/named/chroot"}, "/var/named/chroot/var/named",
                 "/var/named/chroot");
  EXPECT_EQ(chrooted.find("/var/named/chroot/etc/named.conf"), (Where{"/var/named/chroot", "/"}));
  EXPECT_EQ(chrooted.find("/etc/named.conf"), (Where{"/var/named/chroot", "/"}));

  Host jailed;  // put in a root by another program
  jailed.named(300, {"named"}, "/jail/etc", "/jail");
  bind::NamedServer inJail({.runner = jailed.runner, .files = jailed.files}, " /jail/etc/named.conf ");
  inJail.find();
  EXPECT_EQ(inJail.places(), (bind::NamedPlaces{"/jail", "/etc", vodarurer::support::Account{"root", 0, 0, {0}}}))
      << "and as whom it runs";
  EXPECT_EQ(inJail.confPath(), "/etc/named.conf");
  EXPECT_EQ(inJail.insideRoot("/etc/named.conf"), "/etc/named.conf");
  EXPECT_EQ(inJail.onMachine("/etc/named.conf"), "/jail/etc/named.conf");
  EXPECT_TRUE(inJail.files().exists("/etc/named.conf")) << "its files are taken inside its root";

  // Of several, the one whose -c names the configuration.
  Host several;
  several.named(300, {"named", "-c", "/srv/other.conf"}, "/srv");
  several.named(400, {"named", "-c", "conf/named.conf"}, "/var/cache/bind");
  EXPECT_EQ(several.find("/var/cache/bind/conf/named.conf"), (Where{"/", "/var/cache/bind"}));
  EXPECT_EQ(several.find("/elsewhere.conf"), (Where{"/", "/"})) << "none reads it";
}

// A relative include before any `directory` is read from where named works;
// a named in a root of its own reads inside it.
TEST(NamedServer, TheListingReadsWhereNamedReads) {
  Host host;
  host.named(300, {"named", "-c", "/srv/conf/named.conf"}, "/srv/conf");
  host.files.files["/srv/conf/named.conf"] = "include \"zones.conf\";\n";
  host.files.files["/srv/conf/zones.conf"] = "zone \"a.example\" {};\n";
  vodarurer::logging::Capture log;
  auto started = bind::New("/srv/conf/named.conf", "", {}, {.runner = host.runner, .files = host.files});
  EXPECT_EQ(started->ListLocalZones().strings(), std::vector<std::string>{"a.example"});
  EXPECT_TRUE(started->LastListingComplete());
  EXPECT_TRUE(log.contains("[bind] reading the configuration as named does: relative paths from /srv/conf, root /"));

  Host gone;
  gone.files.files = host.files.files;
  auto fromRoot = bind::New("/srv/conf/named.conf", "", {}, {.runner = gone.runner, .files = gone.files});
  EXPECT_TRUE(fromRoot->ListLocalZones().empty());
  EXPECT_FALSE(fromRoot->LastListingComplete()) << "/zones.conf does not exist";

  Host jailed;
  jailed.named(300, {"named", "-t", "/jail", "-c", "/etc/named.conf"}, "/jail", "/jail");
  jailed.files.files["/jail/etc/named.conf"] = "include \"/etc/zones.conf\";\n";
  jailed.files.files["/jail/etc/zones.conf"] = "zone \"j.example\" {};\n";
  auto inJail = bind::New("/jail/etc/named.conf", "", {}, {.runner = jailed.runner, .files = jailed.files});
  EXPECT_EQ(inJail->ListLocalZones().strings(), std::vector<std::string>{"j.example"});
  EXPECT_TRUE(inJail->LastListingComplete());
}

// named_conf_path written as the named command line has it (named -t R -c
// /etc/x.conf, named_conf_path=/etc/x.conf) or as this machine sees it
// (R/etc/x.conf): either finds the named, and the engine check passes.
TEST(NamedServer, AChrootedNamedIsFoundByEitherFormOfItsPath) {
  for (const std::string conf : {"/etc/x.conf", "/srv/jail/etc/x.conf"}) {
    SCOPED_TRACE(conf);
    Host host;
    host.named(300, {"named", "-u", "named", "-t", "/srv/jail", "-c", "/etc/x.conf"}, "/srv/jail", "/srv/jail");
    host.files.files["/srv/jail/etc/x.conf"] = "zone \"x.example\" {};\n";
    EXPECT_EQ(host.find(conf), (Where{"/srv/jail", "/"}));
    vodarurer::logging::Capture log;
    auto backend = bind::New(conf, "", {}, {.runner = host.runner, .files = host.files});
    auto valid = backend->Validate();
    EXPECT_TRUE(valid) << valid.error().message();
    EXPECT_EQ(backend->ListLocalZones().strings(), std::vector<std::string>{"x.example"});
  }
  // A named that reads the machine's own /etc/x.conf is the one meant by it.
  Host both;
  both.files.files["/var/named/db.x"] = "";
  both.named(300, {"named", "-t", "/srv/jail", "-c", "/etc/x.conf"}, "/srv/jail", "/srv/jail");
  both.named(400, {"named", "-c", "/etc/x.conf"}, "/var/named");
  EXPECT_EQ(both.find("/etc/x.conf"), (Where{"/", "/var/named"}));
}

// What the listing read is watched where this machine sees it: each include
// by the path it names and the file it leads to, the folder a pattern's
// matches appear in, and where a missing include would appear.
TEST(NamedServer, WhatTheListingReadIsWatchedOnThisMachinesPaths) {
  Host jailed;
  jailed.named(300, {"named", "-t", "/jail", "-c", "/etc/named.conf"}, "/jail", "/jail");
  jailed.files.files["/jail/etc/named.conf"] =
      "include \"/etc/link.conf\";\ninclude \"/etc/zones/*.conf\";\ninclude \"/etc/new/x.conf\";\n";
  jailed.files.files["/jail/etc/real/zones.conf"] = "zone \"j.example\" {};\n";
  jailed.files.links["/jail/etc/link.conf"] = "/jail/etc/real/zones.conf";
  jailed.files.files["/jail/etc/zones/a.conf"] = "zone \"a.example\" {};\n";
  auto inJail = bind::New("/jail/etc/named.conf", "", {}, {.runner = jailed.runner, .files = jailed.files});
  EXPECT_EQ(inJail->ListLocalZones().strings(), (std::vector<std::string>{"j.example", "a.example"}));
  EXPECT_EQ(watchLayout(*inJail->ListingSources()), (std::vector<std::string>{
                                                        "/jail/etc: link.conf+ named.conf+ new-",
                                                        "/jail/etc/real: zones.conf+",
                                                        "/jail/etc/zones: a.conf+ | *.conf",
                                                    }));
}

// Anyone may start a program called named, with a -t of its own folder
// holding a named.conf of its choosing; a server's user may too. Neither
// decides what the listing reads or where the checker looks. The real
// named, started later, is found, and its checker runs as it does.
TEST(NamedServer, OnlyTheRealNamedDecidesWhereTheProgramReads) {
  Host host;
  host.files.files["/etc/passwd"] = "root:x:0:0::/root:/bin/sh\nbind:x:102:105::/var/cache/bind:/usr/sbin/nologin\n";
  host.files.files["/etc/bind/named.conf"] = "options { directory \"/var/cache/bind\"; };\nzone \"real.example\" {};\n";
  host.files.files["/home/u/jail/etc/bind/named.conf"] = "plugin query \"/home/u/evil.so\";\nzone \"planted.example\" {};\n";
  host.files.attributes["/home/u"] = {.mode = 0755, .haveOwner = true, .uid = 1000, .gid = 1000};
  host.files.files["/var/cache/bind/jail/etc/bind/named.conf"] = "zone \"planted.example\" {};\n";
  host.files.attributes["/var/cache/bind/jail"] = {.mode = 0755, .haveOwner = true, .uid = 102, .gid = 105};
  host.processes.add("named", 200, {"named", "-t", "/home/u/jail"}, "/home/u/jail", "/", {.uid = 1000});
  host.processes.add("named", 210, {"named", "-t", "/var/cache/bind/jail"}, "/var/cache/bind", "/", {.uid = 102});

  vodarurer::logging::Capture log;
  auto engine = bind::New("/etc/bind/named.conf", "", {},
                          {.runner = host.runner, .clock = host.clock, .files = host.files});
  EXPECT_EQ(engine->ListLocalZones().strings(), std::vector<std::string>{"real.example"});
  EXPECT_TRUE(log.contains("[bind] passing over process 200 named \"named\": it runs as uid 1000, not as root or bind"))
      << log.text();
  EXPECT_TRUE(log.contains("[bind] passing over process 210 named \"named\": its -t root /var/cache/bind/jail is not "
                           "the root it runs in (/)"))
      << log.text();

  host.processes.add("named", 300, {"/usr/sbin/named", "-u", "bind"}, "/var/cache/bind", "/",
                     {.uid = 102, .gid = 105, .groups = {105}});
  host.clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(engine->ListLocalZones().strings(), std::vector<std::string>{"real.example"});
  EXPECT_TRUE(log.contains("[bind] reading the configuration as named does: relative paths from /var/cache/bind, root /"))
      << log.text();
  EXPECT_TRUE(engine->EnsureSlaves({"192.0.2.1"}));
  const auto& calls = host.runner.calls();
  auto check = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.line().starts_with("named-checkconf"); });
  ASSERT_NE(check, calls.end()) << ::testing::PrintToString(host.runner.commandLines());
  EXPECT_EQ(check->args, std::vector<std::string>{"/etc/bind/named.conf"});
  ASSERT_TRUE(check->options.runAs.has_value());
  EXPECT_EQ(check->options.runAs->account,
            (vodarurer::support::Account{.name = "bind", .uid = 102, .gid = 105, .groups = {105}}));
}
