// The daemon against a controller that misbehaves in one way at a time.
// For every fault: the loop goes on, the diagnosis logged is the one for
// that fault, no zone is removed or uploaded twice by the controller's
// count (a full re-upload after a failed heartbeat is the one designed
// exception), and once the controller behaves again the sync carries on.
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "controller/zone_list.h"
#include "http2_frontend.h"
#include "testutil/daemon_harness.h"
#include "testutil/free_port.h"
#include "testutil/net_fixtures.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::testutil;

namespace {

// Every limit at 1s, so that a fault that runs into limits costs seconds.
constexpr const char* kShortLimits = "http_connect_timeout=1\nhttp_read_timeout=1\nhttp_write_timeout=1\n";

// What makes the daemon use the path the fault is on.
enum class Trigger {
  none,        // every tick uses it
  addZone,     // d.example appears: an upload
  removeZone,  // b.example goes: a removal
};

struct Fault {
  std::string name;
  std::function<void(DaemonHarness&)> inject;
  Trigger trigger;
  // The beginning of the diagnosis line; {host} is the controller's address,
  // {port} its port.
  std::string want;
  // Scripted faults wear off by themselves; the others are lifted here.
  std::function<void(DaemonHarness&)> heal = nullptr;
  // The heartbeat fails, so recovery brings one full re-upload.
  bool heartbeatFails = false;
};

// Test names say which fault; gtest would print the bytes of the record.
void PrintTo(const Fault& f, std::ostream* out) { *out << f.name; }

std::string replaced(std::string text, const std::string& host) {
  for (std::size_t at; (at = text.find("{host}")) != std::string::npos;) text.replace(at, 6, host);
  const std::string port = host.substr(host.rfind(':') + 1);
  for (std::size_t at; (at = text.find("{port}")) != std::string::npos;) text.replace(at, 6, port);
  return text;
}

auto scripted(const std::string& path, mock::ScriptedReply reply, int times = 1) {
  return [=](DaemonHarness& h) { h.controller()->script(path, reply, times); };
}

mock::ScriptedReply stopping(mock::Cut how) {
  std::string list = R"([{"zone":"a.example"},{"zone":"b.example"},{"zone":"c.example"}])";
  mock::ScriptedReply r = mock::cutReply(list, 20, how);
  r.stall = 3s;
  return r;
}

// A certificate the fake controller switches to, and back from.
auto servingCertificate(const std::string& kind) {
  return [=](DaemonHarness& h) {
    std::string dir = h.dir().file("cert-" + kind);
    std::filesystem::create_directories(dir);
    Result<mock::TestPKI> pki;
    if (kind == "expired") {
      pki = mock::issueServerCertificate(h.controller().pki(), dir, {"127.0.0.1"}, mock::Validity::expired);
    } else if (kind == "other-name") {
      pki = mock::issueServerCertificate(h.controller().pki(), dir, {"localhost"}, mock::Validity::current);
    } else {
      pki = mock::generateTestPKI(dir);
    }
    ASSERT_TRUE(pki) << pki.error().message();
    ASSERT_TRUE(h.controller()->useCertificate(pki->certFile, pki->keyFile));
  };
}

void servingOwnCertificate(DaemonHarness& h) {
  ASSERT_TRUE(h.controller()->useCertificate(h.controller().pki().certFile, h.controller().pki().keyFile));
}

std::vector<Fault> faults() {
  const std::string tls = "[heartbeat] last_seen error: [tls] certificate error for {host}: Get "
                          "\"https://{host}/api/last_seen\": tls: failed to verify certificate: x509: ";
  mock::ScriptedReply redirect = mock::bodyReply("moved", 302);
  redirect.headers["Location"] = "https://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/api/zones/agent";
  mock::ScriptedReply silentUpload = mock::bodyReply("{}");
  silentUpload.delay = 3s;
  const std::size_t limit = controller::zoneListLimit(3);
  return {
      {"ConnectionRefused", [](DaemonHarness& h) { h.controller()->refuseConnections(); }, Trigger::none,
       // A path with "dns" in it is no DNS failure.
       "[controller] SendDNSServerType: [connect] {host} refused connection on port {port} — is the controller running?",
       [](DaemonHarness& h) { ASSERT_TRUE(h.controller()->acceptConnections()); }, true},
      {"ResetInTheMiddleOfTheBody", scripted("/api/zones/agent", stopping(mock::Cut::reset), 4), Trigger::none,
       "[zones] FetchControllerZones error: [network] connection to {host} reset on GET /api/zones/agent — possible "
       "firewall/MTU issue or controller rejected the request"},
      {"BodyStopsArriving", scripted("/api/zones/agent", stopping(mock::Cut::stall), 4), Trigger::none,
       "[zones] FetchControllerZones error: [timeout] request to {host} GET /api/zones/agent timed out — slow "
       "controller, network congestion, or MTU issue on large payloads"},
      {"HeadersNeverCome", scripted("/api/zones/bulk_insert", silentUpload, 4), Trigger::addZone,
       "[controller] SendZonesWithOwners: [timeout] request to {host} POST /api/zones/bulk_insert timed out — slow "
       "controller, network congestion, or MTU issue on large payloads"},
      {"OversizedBody", scripted("/api/zones/agent", mock::bodyReply(std::string(limit + 1, 'x')), 4), Trigger::none,
       fmt::format("[zones] FetchControllerZones error: response body exceeded limit for https://{{host}}/api/zones/agent "
                   "(limit={} bytes)",
                   limit)},
      {"TruncatedJSON", scripted("/api/last_seen", mock::bodyReply(R"({"message":"o)")), Trigger::none,
       "[heartbeat] last_seen error: decode reply: [json.exception.parse_error.101] parse error at line 1, column 14",
       nullptr, true},
      {"InvalidJSON", scripted("/api/zones/agent", mock::bodyReply("<html>maintenance</html>")), Trigger::none,
       "[zones] FetchControllerZones error: decode reply: unexpected character '<' at line 1, column 1"},
      {"InvalidUTF8", scripted("/api/zones/bulk_insert", mock::bodyReply("{\"message\":\"quota exceeded \xff\"}")),
       Trigger::addZone, "[controller] SendZonesWithOwners: bulk_insert message: quota exceeded \xEF\xBF\xBD"},
      {"ExpiredCertificate", servingCertificate("expired"), Trigger::none, tls + "certificate has expired",
       servingOwnCertificate, true},
      {"CertificateForAnotherName", servingCertificate("other-name"), Trigger::none,
       tls + "certificate is not valid for 127.0.0.1", servingOwnCertificate, true},
      {"CertificateFromAnUnknownAuthority", servingCertificate("unknown"), Trigger::none,
       tls + "certificate signed by unknown authority", servingOwnCertificate, true},
      {"RedirectElsewhere", scripted("/api/zones/agent", redirect), Trigger::none,
       "[zones] FetchControllerZones error: [http] HTTP 302 from {host}/api/zones/agent: moved"},
      {"Status401", scripted("/api/zones/bulk_insert", mock::statusReply(401)), Trigger::addZone,
       "[controller] SendZonesWithOwners: [auth] HTTP 401 from {host}/api/zones/bulk_insert — TOKEN is invalid or "
       "missing. Check TOKEN in config"},
      {"Status403", scripted("/api/zones/delete", mock::bodyReply("forbidden", 403)), Trigger::removeZone,
       "[controller] SendZonesRemoval: [auth] HTTP 403 from {host}/api/zones/delete — access denied. Token may be "
       "wrong, or server IP not registered in controller. Response: forbidden"},
      {"Status404", scripted("/api/zones/agent", mock::statusReply(404)), Trigger::none,
       "[zones] FetchControllerZones error: [api] HTTP 404 from {host}/api/zones/agent — endpoint not found. "
       "Controller version mismatch?"},
      {"Status429", scripted("/api/zones/delete", mock::statusReply(429), 4), Trigger::removeZone,
       "[controller] SendZonesRemoval: controller http 429"},
      {"Status500", scripted("/api/zones/bulk_insert", mock::bodyReply("oops", 500)), Trigger::addZone,
       "[controller] SendZonesWithOwners: [server] HTTP 500 from {host}/api/zones/bulk_insert — controller internal "
       "error. Check controller logs. Response: oops"},
      {"Status502", scripted("/api/zones/agent", mock::statusReply(502), 4), Trigger::none,
       "[zones] FetchControllerZones error: controller http 502"},
      {"Status503", scripted("/api/last_seen", mock::statusReply(503), 4), Trigger::none,
       "[heartbeat] last_seen error: controller http 503", nullptr, true},
  };
}

std::size_t countOf(const DaemonHarness& h, const std::string& line) {
  auto lines = h.logLines();
  return std::size_t(std::count(lines.begin(), lines.end(), line));
}

// How often the controller took each zone by a request it carried out.
std::map<std::string, int> taken(DaemonHarness& h, const std::string& path) {
  std::map<std::string, int> count;
  for (const auto& r : h.controller()->requests()) {
    if (r["path"] != path || r["status"] != 200 || r["scripted"].get<bool>()) continue;
    for (const auto& [key, value] : r["form"].items()) {
      if (key == "zone" || key.starts_with("zone[")) count[value.get<std::string>()]++;
    }
  }
  return count;
}

bool holds(DaemonHarness& h, const std::set<std::string>& zones) {
  std::set<std::string> held;
  for (const auto& [zone, owner] : h.controller()->zones()) held.insert(zone);
  return held == zones;
}

class ControllerFault : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  }
};

}  // namespace

TEST_P(ControllerFault, TheLoopSurvivesWithTheRightDiagnosisAndResumes) {
  const Fault& f = GetParam();
  DaemonHarness h(zonesConf({"a.example", "b.example", "c.example"}), {.extraConfig = kShortLimits});
  const std::string conf = h.dir().file("named/named.conf");
  auto& daemon = h.start();
  ASSERT_TRUE(h.waitFor([&] { return holds(h, {"a.example", "b.example", "c.example"}); })) << h.output();
  // The controller holds the zones before the daemon has read its answer.
  // A fault that drops connections in between would lose that answer: the
  // daemon, rightly, would not count the zones as its own, and never remove
  // them as stale. The next heartbeat comes after the tick has ended.
  ASSERT_TRUE(h.waitTicks(1)) << h.output();

  f.inject(h);
  if (f.trigger == Trigger::addZone) replaceFile(conf, zonesConf({"a.example", "b.example", "c.example", "d.example"}));
  if (f.trigger == Trigger::removeZone) replaceFile(conf, zonesConf({"a.example", "c.example"}));
  const std::string want = replaced(f.want, h.controller().address());
  ASSERT_TRUE(h.waitFor([&] { return h.loggedStartingWith(want); })) << want << "\n" << h.output();
  if (f.heal) f.heal(h);

  // Back to normal: one zone comes, the others go.
  replaceFile(conf, zonesConf({"a.example", "e.example"}));
  ASSERT_TRUE(h.waitFor([&] { return holds(h, {"a.example", "e.example"}); })) << h.output();
  ASSERT_TRUE(h.waitTicks(1)) << h.output();
  EXPECT_FALSE(daemon.wait(0ms).has_value()) << "the loop goes on";
  EXPECT_EQ(h.status()["local_zones"], 2);

  for (const auto& [zone, times] : taken(h, "/api/zones/bulk_insert")) {
    EXPECT_LE(times, f.heartbeatFails ? 2 : 1) << zone << " uploaded again";
  }
  for (const auto& [zone, times] : taken(h, "/api/zones/delete")) EXPECT_EQ(times, 1) << zone;
  EXPECT_EQ(countOf(h, "[heartbeat] previous heartbeat failed — forcing full sync on recovery"),
            f.heartbeatFails ? 1u : 0u);
  for (const auto& r : h.controller()->requests()) EXPECT_EQ(r["via"], "") << "HTTP/1.1, straight to the controller";
}

INSTANTIATE_TEST_SUITE_P(Daemon, ControllerFault, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<Fault>& info) { return info.param.name; });

namespace {

struct ResolverFault {
  std::string name;
  FakeDNSServer::Answer answer;
  std::string want;  // {host} is the controller's name and port
};

void PrintTo(const ResolverFault& f, std::ostream* out) { *out << f.name; }

class NameServerFault : public ::testing::TestWithParam<ResolverFault> {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  }
};

}  // namespace

// The daemon's own system resolver (getaddrinfo through a resolv.conf of
// the test's) asking a name server on loopback: a name that does not exist
// is said to be missing, a name server failing for now is said to fail and
// is asked again, and once it answers the sync goes on. (How many attempts
// each makes is counted by the client's own tests.)
TEST_P(NameServerFault, IsToldApartAndTheSyncResumes) {
  const ResolverFault& f = GetParam();
  FakeDNSServer dns(f.answer, "127.0.0.1", true);
  DaemonHarness h(zonesConf({"a.example", "b.example"}),
                  {.extraConfig = kShortLimits,
                   .etcFiles = {{"resolv.conf", "nameserver " + dns.ip() + "\noptions attempts:1 timeout:1\n"},
                                {"nsswitch.conf", "passwd: files\ngroup: files\nshadow: files\nhosts: files dns\n"}},
                   .certificateNames = {"127.0.0.1", "controller.test"}});
  const std::string name = "controller.test:" + std::to_string(h.controller()->port());
  h.setControllerAddress(name);
  auto& daemon = h.start();

  const std::string want = replaced(f.want, name);
  ASSERT_TRUE(h.waitFor([&] { return h.loggedStartingWith(want); })) << want << "\n" << h.output();
  if (f.answer == FakeDNSServer::Answer::servfail) {
    EXPECT_GE(dns.queries(), 4) << "each attempt asked again";
  }
  EXPECT_TRUE(h.controller()->requests().empty());

  dns.setAnswer(FakeDNSServer::Answer::address);
  ASSERT_TRUE(h.waitFor([&] { return holds(h, {"a.example", "b.example"}); })) << h.output();
  EXPECT_FALSE(daemon.wait(0ms).has_value());
  // A tick whose heartbeat failed but whose upload went through once the
  // name server answered again is followed by the full re-upload that a
  // failed heartbeat calls for: twice, never more.
  for (const auto& [zone, times] : taken(h, "/api/zones/bulk_insert")) EXPECT_LE(times, 2) << zone;
}

INSTANTIATE_TEST_SUITE_P(
    Daemon, NameServerFault,
    ::testing::Values(
        ResolverFault{"NoSuchName", FakeDNSServer::Answer::nxdomain,
                      "[controller] SendVersion: [dns] cannot resolve {host} (NXDOMAIN) — check DNS or SERVER_HOSTNAME "
                      "in config"},
        ResolverFault{"ServerFailing", FakeDNSServer::Answer::servfail,
                      "[controller] SendVersion: [dns] DNS lookup failed for {host}: Post \"https://{host}/api/version\": "
                      "dial tcp: lookup controller.test: server misbehaving: temporary failure in name resolution — "
                      "try setting DNS_SERVER_TYPE or check /etc/resolv.conf"}),
    [](const ::testing::TestParamInfo<ResolverFault>& info) { return info.param.name; });

TEST(DaemonOverHTTP2, SyncsAndRetriesThroughAnHTTP2Controller) {
  if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  if (!HTTP2Frontend::available()) GTEST_SKIP() << "nghttpx is not installed (scripts/setup installs it)";
  DaemonHarness h(zonesConf({"a.example", "b.example", "c.example"}), {.extraConfig = kShortLimits});
  HTTP2Frontend front(h.controller());
  ASSERT_TRUE(front.ready()) << front.log();
  h.setControllerAddress(front.address());
  auto& daemon = h.start();
  ASSERT_TRUE(h.waitFor([&] { return holds(h, {"a.example", "b.example", "c.example"}); })) << h.output();

  h.controller()->script("/api/zones/bulk_insert", mock::statusReply(503), 2);
  replaceFile(h.dir().file("named/named.conf"), zonesConf({"a.example", "c.example", "d.example"}));
  ASSERT_TRUE(h.waitFor([&] { return holds(h, {"a.example", "c.example", "d.example"}); })) << h.output();
  EXPECT_FALSE(daemon.wait(0ms).has_value());
  EXPECT_EQ(h.requestsTo("/api/zones/bulk_insert"), 4u) << "the first upload, then two 503s and the retry";
  for (const auto& line : h.logLines()) EXPECT_FALSE(line.starts_with("[controller]")) << line;
  for (const auto& r : h.controller()->requests()) EXPECT_EQ(r["via"], "2 nghttpx") << r.dump();
}
