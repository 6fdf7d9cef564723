// What the server's own user can do to a dns command root runs, done for
// real by a process of that user in the command's private namespace: the
// files it may write, the folders it may rename, the files it may put in a
// zone file's place. None of it makes root run its code, write where it
// chose, or hang.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "managed_bind.h"
#include "support/exec.h"
#include "testutil/tempdir.h"

using namespace vodarurer::testutil;

namespace {

// A shell command run as the server's user, in the test's own namespace.
std::string asBind(const std::string& command) {
  return "setpriv --reuid=bind --regid=bind --clear-groups sh -c " + shellQuote(command);
}

ProcessResult runAsBind(const std::string& command) { return runProgram({"sh", "-c", asBind(command)}); }

std::string bindIds() {
  const passwd* pw = ::getpwnam("bind");
  return std::to_string(pw->pw_uid) + " " + std::to_string(pw->pw_uid) + "\n";
}

}  // namespace

// The managed include is the server's user's to write. A plugin it names
// is loaded by named-checkconf, which runs as that user, never as root.
TEST_F(ManagedBind, APluginNamedInAFileOfTheServersUserNeverRunsAsRoot) {
  const std::string plugin = std::string(VODARURER_BINARY_DIR) + "/tests/marker_plugin.so";
  ASSERT_TRUE(std::filesystem::exists(plugin));
  const std::string marker = named->dir() + "/loaded-by";
  auto planted = runAsBind("printf 'plugin query \"%s\";\\n' " + shellQuote(plugin) + " >> " + shellQuote(include));
  ASSERT_EQ(planted.exitCode, 0) << planted.err;

  (void)dns("check conf", "VODARURER_TEST_PLUGIN_MARKER=" + shellQuote(marker));
  EXPECT_EQ(readAll(marker), bindIds()) << "the plugin ran as: " << readAll(marker);
}

// While named-checkzone judges the new SOA, the server's user moves the
// zone's folder away and puts a link to a folder of its choosing in its
// place. Root writes nothing there, and the command says why it failed.
TEST_F(ManagedBind, AFolderSwappedDuringAnSOAEditLeadsNoWriteElsewhere) {
  ASSERT_EQ(dns("zones add swap.test").exitCode, 0);
  TempDir victim;  // root's own folder, such as /etc/cron.d
  TempDir bin;
  const std::string checker = vodarurer::support::lookPath("named-checkzone").value();
  // The checker runs as the server's user; the swap comes right after its verdict.
  bin.write("named-checkzone",
            "#!/bin/sh\n" + checker + " \"$@\"; status=$?\n"
            "case \"$2\" in *.soa-check-*)\n"
            "  swap='mv \"$1\" \"$1.moved\" && ln -s \"$2\" \"$1\"'\n"
            "  as=; [ \"$(id -u)\" = 0 ] && as='setpriv --reuid=bind --regid=bind --clear-groups'\n"
            "  $as sh -c \"$swap\" sh " + shellQuote(zoneDir) + " " + shellQuote(victim.path()) + " ;;\n"
            "esac\nexit $status\n",
            0755);
  for (const std::string command : {"zones set-soa --ttl 300 swap.test", "zones bump-serial swap.test"}) {
    auto r = dns(command, "PATH=" + shellQuote(bin.path()) + ":\"$PATH\"");
    EXPECT_EQ(r.exitCode, 1) << command << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("its folder was moved or replaced while it was being changed"), std::string::npos)
        << command << "\n" << r.err;
    EXPECT_TRUE(entriesOf(victim.path()).empty()) << command;
    // The folder back in its place for the next command.
    std::filesystem::remove(zoneDir);
    std::filesystem::rename(zoneDir + ".moved", zoneDir);
  }
}

// The server's user puts something that is no zone file in a zone file's
// place: a FIFO, a link to an endless device, a sparse file far larger than
// any zone. check-soa --all reports each and goes on to the next zone.
TEST_F(ManagedBind, CheckSOAOfAllZonesReportsWhatIsNoZoneFileAndGoesOn) {
  ASSERT_EQ(dns("zones add good.test").exitCode, 0);
  const std::string file = zoneDir + "/bad.test.zone";
  struct Case {
    std::string name, plant, reason;
  };
  const Case cases[] = {
      {"fifo", "mkfifo " + shellQuote(file), "not a regular file (a FIFO)"},
      {"device", "ln -s /dev/zero " + shellQuote(file), "not a regular file (a character device)"},
      {"sparse", "truncate -s 300G " + shellQuote(file), "file too large"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(dns("zones add bad.test").exitCode, 0) << c.name;
    auto planted = runAsBind("rm -f " + shellQuote(file) + " && " + c.plant);
    ASSERT_EQ(planted.exitCode, 0) << c.name << ": " << planted.err;
    auto r = dns("zones check-soa --all --force");
    EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("bad.test: error: read " + file + ": " + c.reason + "\n"), std::string::npos)
        << c.name << "\n" << r.out;
    // The zones after it were read too.
    EXPECT_EQ(r.out.find("good.test: error"), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find("\nchecked 3 zone(s): "), std::string::npos) << c.name << "\n" << r.out;
    std::filesystem::remove(file);
    ASSERT_EQ(dns("zones remove bad.test").exitCode, 0) << c.name;
    for (const auto& e : entriesOf(zoneDir)) {
      if (e.starts_with("bad.test.zone.deleted-")) std::filesystem::remove(zoneDir + "/" + e);
    }
  }
}

// In strict mode the moved zone folder must stay below the allowed folders.
// The server's user, who may write below one of them, plants a link further
// up the moved path to a folder of its choosing: nothing is written there.
TEST_F(ManagedBind, AZoneFolderLeadingOutThroughAPlantedLinkIsRefusedInStrictMode) {
  const std::string strictConf = configDir.write("strict-named.conf", "include \"/etc/bind/zones.managed.conf\";\n");
  config = configDir.write("strict.conf",
                           "named_conf_path=" + strictConf + "\nrndc_path=" + named->wrapperDir() +
                               "/rndc\npath_strict_mode=true\n",
                           0600);
  TempDir victim;
  const std::string plant = "mount -t tmpfs tmpfs /etc/bind && mkdir /etc/bind/zones && chown bind /etc/bind/zones && " +
                            asBind("ln -s " + shellQuote(victim.path()) + " /etc/bind/zones/primary") +
                            " && exec \"$0\" \"$@\"";
  auto r = dns("zones add linked.test",
               "MOOR_MANAGED_INCLUDE=/etc/bind/zones.managed.conf MOOR_ZONE_DIR=/etc/bind/zones/primary/sub "
               "MOOR_DNS_ACTION_LOG= sh -c " + shellQuote(plant));
  EXPECT_TRUE(failedWith(r, "MOOR_ZONE_DIR leads outside allowed base directories (/var/named, /etc/bind, /var/lib/bind, "
                            "/var/cache/bind): "
                            "/etc/bind/zones/primary/sub is " + victim.path() + "/sub"));
  EXPECT_TRUE(entriesOf(victim.path()).empty());
}

// A user of the machine starts a program called named, with -t naming a
// folder of theirs that holds a named.conf of their own, where BIND's usual
// file is. The program passes it over, says why, and lists the zones of the
// machine's own file: never the planted one.
TEST_F(ManagedBind, AProcessCalledNamedOfAnotherKindNeverDecidesWhereTheProgramReads) {
  TempDir jail;
  std::filesystem::create_directories(jail.path() + "/etc/bind");
  jail.write("etc/bind/named.conf", "zone \"planted.test\" { type master; file \"/dev/null\"; };\n");
  // A script is its own process name; it runs from root's shell.
  jail.write("named", "#!/bin/sh\nwhile :; do sleep 1; done\n", 0755);
  ASSERT_EQ(runProgram({"chown", "-R", "bind:bind", jail.path()}).exitCode, 0);
  const int planted = startServer({vodarurer::support::lookPath("setpriv").value(), "--reuid=bind", "--regid=bind",
                                   "--clear-groups", jail.path() + "/named", "-t", jail.path()},
                                  "/dev/null", jail.path());
  ASSERT_GT(planted, 0);
  const std::string comm = "/proc/" + std::to_string(planted) + "/comm";
  for (int i = 0; i < 200 && readAll(comm) != "named\n"; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(readAll(comm), "named\n");

  config = configDir.write("usual.conf", "named_conf_path=/etc/bind/named.conf\nrndc_path=" + named->wrapperDir() +
                                             "/rndc\npath_strict_mode=false\n",
                           0600);
  const std::string own = "mount -t tmpfs tmpfs /etc/bind && printf 'zone \"own.test\" { type master; file "
                          "\"/dev/null\"; };\\n' > /etc/bind/named.conf && exec \"$0\" \"$@\"";
  auto r = dns("zones list", "sh -c " + shellQuote(own));
  EXPECT_EQ(r.out, "own.test\n") << r.err;
  EXPECT_NE(r.err.find("named \"named\": its -t root " + jail.path() + " is not the root it runs in (/)"),
            std::string::npos)
      << r.err;
  ::kill(planted, SIGKILL);
  ::waitpid(planted, nullptr, 0);
}
