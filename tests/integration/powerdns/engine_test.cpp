// The PowerDNS engine against a real pdns_server: listing through pdnsutil,
// the pdns.conf edit, the restart and what the server then really does.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "dns/powerdns/backend.h"
#include "dns/powerdns/restart.h"
#include "logging/logging.h"
#include "testutil/pdns_sandbox.h"
#include "testutil/scoped_env.h"
#include "testutil/tempdir.h"

namespace dns = vodarurer::dns;
namespace pdns = vodarurer::dns::powerdns;
using vodarurer::testutil::PdnsSandbox;
using vodarurer::testutil::pathWithFirst;
using vodarurer::testutil::readAll;
using vodarurer::testutil::ScopedEnv;
using vodarurer::testutil::TempDir;
using Lines = std::vector<std::string>;

namespace {

void append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::app);
  out << text;
}

std::unique_ptr<pdns::Backend> engineFor(const PdnsSandbox& server, const std::string& pdnsutil = "") {
  return std::make_unique<pdns::Backend>(Lines{}, pdnsutil.empty() ? server.pdnsutilWrapper() : pdnsutil,
                                         vodarurer::support::System{},
                                         pdns::Places{.pdnsutilCandidates = {},
                                                      .confCandidates = {server.confPath()},
                                                      .defaultConfPath = server.confPath()});
}

std::string running(const PdnsSandbox& server, const std::string& key) {
  const pdns::SettingValues values = pdns::listedValues(server.control({"current-config"}).output);
  return values.contains(key) ? values.at(key) : "(unset)";
}

bool has(const Lines& lines, const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

}  // namespace

TEST(PowerDNSEngine, ListsZonesThroughPdnsutil) {
  PdnsSandbox server;
  ASSERT_TRUE(server.createZone("example.test"));
  ASSERT_TRUE(server.createZone("shop.test"));
  auto engine = engineFor(server);
  EXPECT_TRUE(engine->HealthCheck());
  auto zones = engine->ListLocalZones().strings();
  std::sort(zones.begin(), zones.end());
  EXPECT_EQ(zones, (Lines{"example.test", "shop.test"}));
  EXPECT_TRUE(engine->LastListingComplete());

  ASSERT_TRUE(server.deleteZone("shop.test"));
  EXPECT_EQ(engine->ListLocalZones(), Lines{"example.test"});

  // A pdnsutil that cannot reach its database lists nothing, and says so.
  TempDir broken;
  const std::string failing =
      broken.write("pdnsutil", "#!/bin/sh\nexec pdnsutil --config-dir=" + broken.path() + "/none \"$@\"\n", 0755);
  auto failingEngine = engineFor(server, failing);
  EXPECT_TRUE(failingEngine->ListLocalZones().empty());
  EXPECT_FALSE(failingEngine->LastListingComplete());
}

// The administrator's lines above the block (blanks around "=", "+=", a
// comment, an address with a port, a network the server cannot notify)
// are repeated in the block in a form the server starts with, and the slave ::1
// can transfer once the server has restarted, while an address the
// administrator did not allow still cannot.
TEST(PowerDNSEngine, EditAndRestartServeTheSlave) {
  PdnsSandbox server(
      "primary=yes\nallow-axfr-ips=127.0.0.1\nalso-notify = 192.0.2.9:5300 # nodes\nallow-axfr-ips += 10.0.0.6\n");
  // Another group than the server's, and readable by the server's user
  // (its check runs as that user) as any other.
  ASSERT_EQ(::chown(server.confPath().c_str(), 0, 65534), 0);
  ASSERT_EQ(::chmod(server.confPath().c_str(), 0644), 0);
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(server.createZone("example.test", "primary"));
  EXPECT_FALSE(server.axfr("example.test", "::1"));
  EXPECT_FALSE(server.axfr("example.test", "127.0.0.2", "127.0.0.1"));
  // Not yet read by the server, which would refuse to start on it.
  append(server.confPath(), "forward-notify=10.0.0.0/8, 192.0.2.5\n");

  ScopedEnv path("PATH", pathWithFirst(server.wrapperDir()));
  auto engine = engineFor(server);
  vodarurer::logging::Capture log;
  ASSERT_TRUE(engine->EnsureSlaves({"::1"})) << log.text();
  engine->ReloadAfterEdit();
  EXPECT_EQ(log.lines(), (Lines{"[pdns][ensure] updated " + server.confPath() +
                                    ": axfr/notify lists now cover slaves [::1] (backup created)",
                                "[pdns][reload] [systemctl restart pdns] succeeded",
                                "[pdns][reload] reloaded successfully"}))
      << server.log();

  auto transfer = server.axfr("example.test", "::1");
  EXPECT_TRUE(transfer) << transfer.error().message();
  EXPECT_FALSE(server.axfr("example.test", "127.0.0.2", "127.0.0.1")) << "the administrator's list is not widened";
  EXPECT_EQ(running(server, "allow-axfr-ips"), "127.0.0.1, 10.0.0.6, ::1");
  EXPECT_EQ(running(server, "also-notify"), "192.0.2.9:5300, ::1");
  EXPECT_EQ(running(server, "forward-notify"), "192.0.2.5, ::1");
  EXPECT_EQ(running(server, "primary"), "yes");

  struct stat st {};
  ASSERT_EQ(::stat(server.confPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_gid, 65534u);
  log.clear();
  dns::CoverageLog memory;
  EXPECT_TRUE(engine->CheckCoverage({"::1"}, memory).covered());
  EXPECT_EQ(log.lines(), Lines{"[pdns][check] pdns.conf OK (all slaves present) at " + server.confPath()});
}

// What the administrator refused stays refused once the server runs the
// edit, and of two entries of one address the later one still decides; a
// refusal of the slave's own address gives way, and says so. A last line
// continued into nothing stays dropped.
TEST(PowerDNSEngine, TheEditKeepsWhatTheAdministratorRefused) {
  PdnsSandbox server("allow-axfr-ips=127.0.0.0/24, !127.0.0.3, !127.0.0.2, ::ffff:127.0.1.6,\\\n"
                     "  !127.0.0.7, 127.0.0.7, 127.0.0.8, !127.0.0.8\n"
                     "primary=yes\nquery-cache-ttl=99\\");
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(server.createZone("example.test", "primary"));
  const std::map<std::string, bool> before = {{"127.0.0.2", false}, {"127.0.0.3", false}, {"127.0.0.4", true},
                                              {"127.0.1.6", false}, {"127.0.0.7", true},  {"127.0.0.8", false}};
  for (const auto& [source, allowed] : before) {
    EXPECT_EQ(bool(server.axfr("example.test", source, "127.0.0.1")), allowed) << source << " before";
  }

  ScopedEnv path("PATH", pathWithFirst(server.wrapperDir()));
  auto engine = engineFor(server);
  vodarurer::logging::Capture log;
  ASSERT_TRUE(engine->EnsureSlaves({"127.0.0.2"})) << log.text();
  engine->ReloadAfterEdit();
  EXPECT_TRUE(log.contains("[pdns][ensure] allow-axfr-ips !127.0.0.2 taken out: the controller names that address "
                           "as a slave"))
      << log.text();
  EXPECT_TRUE(log.contains("[pdns][reload] reloaded successfully")) << log.text() << server.log();
  for (auto [source, allowed] : before) {
    if (source == "127.0.0.2") allowed = true;
    EXPECT_EQ(bool(server.axfr("example.test", source, "127.0.0.1")), allowed) << source << " after";
  }
  EXPECT_EQ(running(server, "query-cache-ttl"), "0");
  dns::CoverageLog memory;
  EXPECT_TRUE(engine->CheckCoverage({"127.0.0.2"}, memory).covered());
}

// `pdns_control reload` answers "Ok" but keeps the old settings.
TEST(PowerDNSEngine, AReloadIsNotTakenForARestart) {
  PdnsSandbox server("allow-axfr-ips=127.0.0.1\n");  // the default would let ::1 transfer
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(server.createZone("example.test"));
  TempDir bin;  // pdns_control and pdns_server only: no systemctl at all
  std::filesystem::copy_file(server.wrapperDir() + "/pdns_control", bin.file("pdns_control"));
  std::filesystem::create_symlink(*vodarurer::support::lookPath("pdns_server"), bin.file("pdns_server"));
  ScopedEnv path("PATH", bin.path());

  auto engine = engineFor(server);
  vodarurer::logging::Capture log;
  ASSERT_TRUE(engine->EnsureSlaves({"::1"})) << log.text();
  log.clear();
  engine->ReloadAfterEdit();
  EXPECT_EQ(log.lines(), (Lines{"[pdns][reload] [pdns_control reload] failed: PowerDNS still runs primary=no (the "
                                "configuration sets yes) (output: Ok\n)",
                                "[pdns][reload] all reload methods failed; manual reload may be required",
                                "[pdns][reload] reload failed — please check manually (e.g., systemctl reload pdns)"}));
  EXPECT_TRUE(server.answering());
  EXPECT_FALSE(server.axfr("example.test", "::1"));
}

// pdns_server's own check catches an unknown key before anything restarts.
TEST(PowerDNSEngine, AContentTheServerRefusesIsNotWritten) {
  PdnsSandbox server;
  ASSERT_TRUE(server.start()) << server.log();
  const pid_t pid = server.serverPid();
  append(server.confPath(), "bogus-key=1\n");
  const std::string before = readAll(server.confPath());

  ScopedEnv path("PATH", pathWithFirst(server.wrapperDir()));
  auto engine = engineFor(server);
  vodarurer::logging::Capture log;
  EXPECT_FALSE(engine->EnsureSlaves({"::1"}));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with(
      "[pdns][ensure] error: pdns_server --config=check rejected update (rolled back): pdns_server failed: exit "
      "status 1: "));
  EXPECT_TRUE(log.contains("Fatal error: Trying to set unknown setting 'bogus-key'")) << log.text();
  EXPECT_EQ(readAll(server.confPath()), before);
  log.clear();
  EXPECT_FALSE(engine->EnsureSlaves({"::1"}));
  EXPECT_EQ(log.lines(),
            Lines{"[pdns][ensure] error: skipping update previously rejected by PowerDNS for " + server.confPath()});
  EXPECT_EQ(server.serverPid(), pid);
  EXPECT_TRUE(server.answering());
}

// A server that does not come back after the restart gets the previous
// pdns.conf back and is restarted on it; the same edit is not tried again
// (no restart on every tick), a different one is.
TEST(PowerDNSEngine, AServerThatDoesNotComeBackGetsThePreviousFile) {
  PdnsSandbox server("allow-axfr-ips=127.0.0.1\n");
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(server.createZone("example.test"));
  // A pending change of the administrator that the check lets through and
  // the server does not start with.
  const std::string good = readAll(server.confPath());
  append(server.confPath(), "trusted-notification-proxy=bogus\n");
  const std::string pending = readAll(server.confPath());

  ScopedEnv path("PATH", pathWithFirst(server.wrapperDir()));
  auto engine = engineFor(server);
  vodarurer::logging::Capture log;
  ASSERT_TRUE(engine->EnsureSlaves({"::1"})) << log.text();
  engine->ReloadAfterEdit();
  const Lines lines = log.lines();
  EXPECT_TRUE(has(lines, "[pdns][reload] PowerDNS does not answer after the restart; putting back the previous " +
                             server.confPath() + " and restarting it"))
      << log.text();
  EXPECT_TRUE(has(lines, "[pdns][reload] PowerDNS does not come back with the previous " + server.confPath() +
                             " either"));
  EXPECT_EQ(lines.back(), "[pdns][reload] reload failed — please check manually (e.g., systemctl reload pdns)");
  EXPECT_EQ(readAll(server.confPath()), pending);

  log.clear();
  EXPECT_FALSE(engine->EnsureSlaves({"::1"}));
  EXPECT_EQ(log.lines(),
            Lines{"[pdns][ensure] error: skipping update previously rejected by PowerDNS for " + server.confPath()});

  // The administrator mends the file: the next edit goes through.
  std::ofstream(server.confPath(), std::ios::trunc) << good;
  log.clear();
  ASSERT_TRUE(engine->EnsureSlaves({"::1"}));
  engine->ReloadAfterEdit();
  EXPECT_TRUE(log.contains("[pdns][reload] reloaded successfully")) << log.text() << server.log();
  EXPECT_TRUE(server.axfr("example.test", "::1"));
}

// include-dir files are read after pdns.conf: one that sets
// allow-axfr-ips decides, whatever the block says, and is named.
TEST(PowerDNSEngine, IncludeDirDecidesAndIsNamed) {
  PdnsSandbox server;
  const std::string included = server.dir() + "/pdns.d/axfr.conf";
  std::filesystem::create_directories(server.dir() + "/pdns.d");
  std::ofstream(included) << "allow-axfr-ips=127.0.0.1\n";
  append(server.confPath(), "include-dir=" + server.dir() + "/pdns.d\nprimary=yes\n");
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(server.createZone("example.test", "primary"));

  ScopedEnv path("PATH", pathWithFirst(server.wrapperDir()));
  auto engine = engineFor(server);
  vodarurer::logging::Capture log;
  ASSERT_TRUE(engine->EnsureSlaves({"::1"}));
  engine->ReloadAfterEdit();
  EXPECT_TRUE(log.contains("[pdns][reload] reloaded successfully")) << log.text();
  EXPECT_FALSE(server.axfr("example.test", "::1"));

  log.clear();
  dns::CoverageLog memory;
  EXPECT_FALSE(engine->CheckCoverage({"::1"}, memory).covered());
  EXPECT_EQ(log.lines(), (Lines{"[pdns][check] include-dir file " + included + " sets allow-axfr-ips and is read after " +
                                    server.confPath() + ": PowerDNS applies it on top of the managed block",
                                "[pdns][check] not covered: ::1: file overrides (transfer) — include-dir file " +
                                    included + " sets allow-axfr-ips=127.0.0.1"}));
}
