// The PowerDNS audit beside the real server: it reads pdns.conf as
// pdns_server does, and its verdicts are what the server then does.
#include "dns/powerdns/audit.h"

#include <gtest/gtest.h>

#include "dns/powerdns/backend.h"
#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/restart.h"
#include "support/exec.h"
#include "testutil/pdns_sandbox.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using namespace vodarurer::dns;
namespace pdns = vodarurer::dns::powerdns;
using vodarurer::testutil::PdnsSandbox;
using vodarurer::testutil::TempDir;

namespace {

// Keyed by check name, so a comparison doesn't depend on the order in which the audit reports.
// Were a check reported twice, the later result would replace the earlier one.
std::map<std::string, std::string> outcomes(const HealthReport& r) {
  std::map<std::string, std::string> out;
  for (const auto& x : r.Results) out[x.Check] = (x.OK ? "pass: " : "FAIL: ") + x.Message;
  return out;
}

// The engine's audit of the sandbox's own pdns.conf.
HealthReport engineAudit(const PdnsSandbox& server, const std::vector<std::string>& nodes) {
  // The sandbox's file is both the sole candidate and the default path, and no pdnsutil candidates
  // are given beside the wrapper, so a PowerDNS configuration on the host is not named here.
  pdns::Backend engine({}, server.pdnsutilWrapper(), {},
                       pdns::Places{.pdnsutilCandidates = {},
                                    .confCandidates = {server.confPath()},
                                    .defaultConfPath = server.confPath()});
  return engine.Audit(dns::SlaveList(nodes));
}

}  // namespace

TEST(PowerDNSAuditFiles, ReadsTheValuesTheServerEndsUpWith) {
  TempDir dir;
  // Read after pdns.conf, so primary=yes here replaces the "primary = no" there, and the audit
  // must pass the primary check.
  dir.write("conf.d/role.conf", "primary=yes\nallow-unsigned-notify=off\n");
  const std::string conf = dir.write("pdns.conf",
                                     "launch=\n"
                                     "primary = no\n"
                                     "disable-axfr=NO # not the same as no\n"
                                     "allow-axfr-ips=192.0.2.1 # the first node\n"
                                     "allow-axfr-ips+=2001:db8::53\n"
                                     "also-notify=192.0.2.1, \\\n"
                                     "  2001:db8::53\n"
                                     "include-dir=" + dir.file("conf.d") + "\n");
  // The server has to accept the files first; verdicts on a configuration it refuses would prove
  // nothing.
  auto check = support::runCommand("pdns_server", {"--config-dir=" + dir.path(), "--config=check"});
  ASSERT_TRUE(check.ok()) << check.output;

  // Keys that no file sets take their value from the installed server, which is how
  // allow-notify-from passes below without being written anywhere.
  const auto defaults = pdns::askServerDefaults(support::systemRunner());
  const pdns::ServerReading reading{.files = support::systemFileSystem(), .defaults = defaults};
  auto r = pdns::checkPowerDNS({"192.0.2.1", "2001:db8::53"}, conf, reading);
  // The whole map is compared, so a check that is added, dropped or reworded fails the test too.
  EXPECT_EQ(outcomes(r), (std::map<std::string, std::string>{
                             {"config-file", "pass: " + conf},
                             {"primary", "pass: primary=yes"},
                             {"disable-axfr", "FAIL: disable-axfr is not 'no' — AXFR transfers to nodes will fail"},
                             {"allow-unsigned-notify",
                              "FAIL: allow-unsigned-notify is not 'yes' — NOTIFY to nodes may be rejected"},
                             {"allow-axfr-ips", "pass: all 2 node IPs present"},
                             {"allow-notify-from",
                              "pass: not set (defaults to 0.0.0.0/0,::/0 — all 2 node IPs present)"},
                             {"also-notify", "pass: all 2 node IPs present"},
                             {"forward-notify", "FAIL: 'forward-notify' not set in pdns.conf"},
                         }));

  // What was judged is what the server itself makes of the files.
  auto current = support::runCommand("pdns_server", {"--config-dir=" + dir.path(), "--config=current"},
                                     {.capture = support::Capture::stdoutOnly});
  // Just standard output was captured, which keeps messages on standard error from being parsed as
  // settings.
  ASSERT_TRUE(current.ok()) << current.output;
  auto settings = pdns::readEffectiveSettings(conf, reading);
  ASSERT_TRUE(settings);
  const pdns::SettingValues server = pdns::listedValues(current.output);
  // These are the keys the two files set. The values are compared as text, so blanks and
  // separators have to match the server's as well.
  for (const char* key : {"primary", "disable-axfr", "allow-unsigned-notify", "allow-axfr-ips", "also-notify"}) {
    EXPECT_EQ(server.at(key), settings->valueOf(key)) << key;
  }
}

TEST(PowerDNSAuditFiles, VerdictsAreWhatTheServerDoes) {
  // Both are loopback addresses, so one machine can ask for a transfer as either node.
  const std::vector<std::string> nodes{"127.0.0.5", "127.0.0.7"};
  {
    // Listed by blanks, one node refused by the more specific entry.
    PdnsSandbox server("primary=yes\ndisable-axfr=off\nallow-axfr-ips=127.0.0.0/24 !127.0.0.7\n");
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(server.createZone("example.test"));
    auto r = outcomes(engineAudit(server, nodes));
    EXPECT_EQ(r["disable-axfr"], "pass: disable-axfr=no");
    EXPECT_EQ(r["allow-axfr-ips"], "FAIL: MISSING node IPs: 127.0.0.7");
    EXPECT_TRUE(server.axfr("example.test", "127.0.0.5", "127.0.0.1")) << server.log();
    EXPECT_FALSE(server.axfr("example.test", "127.0.0.7", "127.0.0.1"));
  }
  {
    // The /8 admits both nodes, so a refused transfer here can be put down to the switch:
    // upper-case NO does not turn disable-axfr off.
    PdnsSandbox server("primary=yes\ndisable-axfr=NO\nallow-axfr-ips=127.0.0.0/8\n");
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(server.createZone("example.test"));
    auto r = outcomes(engineAudit(server, nodes));
    EXPECT_EQ(r["disable-axfr"], "FAIL: disable-axfr is not 'no' — AXFR transfers to nodes will fail");
    EXPECT_EQ(r["allow-axfr-ips"], "pass: all 2 node IPs present");
    EXPECT_FALSE(server.axfr("example.test", "127.0.0.5", "127.0.0.1")) << "transfers are off";
  }
}
