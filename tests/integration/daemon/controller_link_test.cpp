// The link to the controller locked down as an operator would: the
// controller's key pinned, the token out of the configuration file, a client
// certificate; each on the real program against the fake controller over TLS.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include <fmt/format.h>

#include "testutil/daemon_harness.h"
#include "netx/key_pins.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::testutil;

namespace {

// Goes in as extraConfig for the tests that may meet a refused link. Each setting ends with a
// newline, so whatever addConfig appends starts on a line of its own.
constexpr const char* kShortLimits = "http_connect_timeout=1\nhttp_read_timeout=1\nhttp_write_timeout=1\n";
// A well-formed pin of no key here.
constexpr const char* kStrangerPin = "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";

// A certificate that yields no pin gives "none", which equals no real pin, so the comparison using
// it fails.
std::string pinOf(const std::string& certFile) { return netx::keyPinOf(readAll(certFile)).value_or("none"); }

// Exact equality: a zone too many fails as surely as a missing one, while the owners are left out
// of the comparison. It reads the controller anew on each call, which lets waitFor poll it.
bool holds(DaemonHarness& h, const std::set<std::string>& zones) {
  std::set<std::string> held;
  for (const auto& [zone, owner] : h.controller()->zones()) held.insert(zone);
  return held == zones;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lies inside the harness's folder, so the walk over that folder in the token test reads the
// metrics too.
std::string metricsFile(const DaemonHarness& h) { return h.dir().file("vodarurer.prom"); }

// The status file once it names a controller failure.
std::string statusFailure(DaemonHarness& h) {
  // Stays empty when the wait runs out. The result of waitFor is dropped on purpose: the caller's
  // comparison with "pin" or "client-cert" then fails and shows the empty kind.
  std::string kind;
  h.waitFor([&] {
    auto status = h.status();
    // Polled while the daemon is running: a status that is not an object yet, or names no failure
    // yet, only means another round.
    if (!status.is_object() || !status.contains("last_controller_error")) return false;
    kind = status["last_controller_error"];
    return true;
  });
  return kind;
}

// A skip in SetUp keeps the test body from running, so no harness is built and no daemon started
// without root.
class ControllerLink : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  }
};

}  // namespace

// The stranger's pin comes first in the list, so the sync succeeds only if the search goes on past
// an entry that does not match.
TEST_F(ControllerLink, AMatchingPinAmongOthersSyncsAndVerboseShowsTheServerKey) {
  DaemonHarness h(zonesConf({"a.example", "b.example"}));
  const std::string pin = pinOf(h.controller().pki().certFile);
  // Blanks around the ";" as an operator may write them.
  h.addConfig(fmt::format("controller_pin_sha256 = {} ; {}\n", kStrangerPin, pin));
  auto& daemon = h.start();
  ASSERT_TRUE(h.waitFor([&] { return holds(h, {"a.example", "b.example"}); })) << h.output();
  // A wait of 0 ms only polls: no value means the daemon is still running.
  EXPECT_FALSE(daemon.wait(0ms).has_value());

  auto v = h.verbose();
  // The count covers every configured pin, the one that matches nothing included.
  EXPECT_TRUE(contains(v.out, "\n  Pinned keys: 2, checked besides the certificate\n")) << v.out;
  EXPECT_TRUE(contains(v.out, "\n  Server key: " + pin + "\n  API: Authorized (")) << v.out;
}

TEST_F(ControllerLink, AKeyMatchingNoPinIsRefusedBeforeAnyRequestAndDiagnosed) {
  DaemonHarness h(zonesConf({"a.example"}), {.extraConfig = kShortLimits});
  // The metrics file makes the failure readable in a third place, besides the log and the status
  // file. The settings are added before the start, so the first contact already meets the pin.
  h.addConfig(fmt::format("controller_pin_sha256={}\nmetrics_file={}\n", kStrangerPin, metricsFile(h)));
  auto& daemon = h.start();
  const std::string host = h.controller().address();
  // The message has to show the key the server presented, not the configured pin, since that is
  // what an operator compares.
  const std::string serverPin = pinOf(h.controller().pki().certFile);
  const std::string want = fmt::format(
      "[heartbeat] last_seen error: [pin] the public key of {0} matches no pinned key: Get \"https://{0}/api/last_seen\": "
      "tls: server public key {1} matches no pinned key — the controller's key changed, or something in between "
      "answers for it; compare with the server key vodarurer -v shows, and change controller_pin_sha256 only for a key "
      "change you know of",
      host, serverPin);
  ASSERT_TRUE(h.waitFor([&] { return h.logged(want); })) << want << "\n" << h.output();
  EXPECT_EQ(statusFailure(h), "pin");
  // The closing brace and the blank after it pin down the whole label set: a sample with further
  // labels would not match. The value itself is left open, as the count grows with each failed
  // attempt.
  ASSERT_TRUE(h.waitFor([&] { return contains(readAll(metricsFile(h)), "vodarurer_controller_errors_total{kind=\"pin\"} "); }))
      << readAll(metricsFile(h));
  // The key is judged during the handshake, so the token, which travels in a request, never leaves
  // the daemon.
  EXPECT_TRUE(h.controller()->requests().empty()) << "no request reached the controller";
  EXPECT_FALSE(daemon.wait(0ms).has_value()) << "the loop goes on";

  // -v says why on the line after the verdict, as the daemon does.
  auto v = h.verbose();
  // The same diagnosis as in the daemon's log, but for /login, the address -v tries, where the
  // heartbeat asks for /api/last_seen. The match stops at the dash; the end of the advice is
  // checked together with the line that follows it.
  EXPECT_TRUE(contains(v.out, "\n  HTTPS: NOT reachable\n    [pin] the public key of " + host +
                                  " matches no pinned key: Get \"https://" + host + "/login\": tls: server public key " +
                                  serverPin + " matches no pinned key — "))
      << v.out;
  // The server key is shown although the link was refused: the advice tells the operator to
  // compare against exactly this line.
  EXPECT_TRUE(contains(v.out, " only for a key change you know of\n  Server key: " + serverPin + "\n")) << v.out;
}

// A certificate that no trusted authority signed: the daemon and -v both
// name the certificate problem.
TEST_F(ControllerLink, AnUntrustedCertificateIsNamedByTheDaemonAndByVerbose) {
  DaemonHarness h(zonesConf({"a.example"}), {.extraConfig = kShortLimits});
  TempDir elsewhere;
  // Makes a second authority with a server certificate of its own, unrelated to the one the
  // harness set up for its controller.
  auto stranger = mock::generateTestPKI(elsewhere.path());
  ASSERT_TRUE(stranger) << stranger.error().message();
  // Swapped in before the start, so that every handshake of the daemon meets the stranger's
  // certificate.
  ASSERT_TRUE(h.controller()->useCertificate(stranger->certFile, stranger->keyFile));
  h.start();
  const std::string host = h.controller().address();
  // Ends at the host because the two outputs go on differently: the daemon with the heartbeat's
  // path, -v with /login.
  const std::string diagnosis = "[tls] certificate error for " + host + ": Get \"https://" + host;
  ASSERT_TRUE(h.waitFor([&] { return h.loggedStartingWith("[heartbeat] last_seen error: " + diagnosis); }))
      << h.output();
  auto v = h.verbose();
  EXPECT_TRUE(contains(v.out, "\n  HTTPS: NOT reachable\n    " + diagnosis + "/login\": tls: failed to verify "
                                                                             "certificate: x509: "))
      << v.out;
  EXPECT_TRUE(contains(v.out, " should be a last resort on trusted networks only\n")) << v.out;
}

TEST_F(ControllerLink, WithVerificationOffThePinIsTheOnlyCheck) {
  DaemonHarness h(zonesConf({"a.example"}));
  // A certificate no authority the daemon trusts has signed.
  TempDir elsewhere;
  auto stranger = mock::generateTestPKI(elsewhere.path());
  ASSERT_TRUE(stranger) << stranger.error().message();
  ASSERT_TRUE(h.controller()->useCertificate(stranger->certFile, stranger->keyFile));
  // The pin is taken from the stranger's certificate, the one now presented; a pin of the
  // harness's own certificate would match nothing here.
  h.addConfig("allow_insecure_certs=yes\ncontroller_pin_sha256=" + pinOf(stranger->certFile) + "\n");
  h.start();
  // The certificate cannot be verified, so a sync shows that a matching pin is enough once
  // verification is off.
  ASSERT_TRUE(h.waitFor([&] { return holds(h, {"a.example"}); })) << h.output();
  EXPECT_TRUE(h.logged(
      "[tls][WARNING] ALLOW_INSECURE_CERTS=TRUE — TLS certificate verification is DISABLED for controller traffic; "
      "the pinned public key is the only check of the controller's identity."))
      << h.output();

  auto v = h.verbose();
  EXPECT_TRUE(
      contains(v.out, "\n  Pinned keys: 1 — certificate verification is off: the pinned key is the only check\n"))
      << v.out;
}

namespace {

struct TokenSource {
  // Becomes the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  std::string name;
  bool credential;  // a systemd credential holds the right token
  std::string wantSource;  // {file} is the token file, {credentials} the credential directory
};

// GoogleTest finds this through the type's namespace and prints the name in its messages instead
// of the bytes of the struct.
void PrintTo(const TokenSource& c, std::ostream* out) { *out << c.name; }

class TokenSources : public ::testing::TestWithParam<TokenSource> {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  }
};

// Puts the real paths in place of the placeholders: "token_file {file}" with the file /tmp/x/token
// becomes "token_file /tmp/x/token". Each search starts again from the front, so a value must not
// contain its own placeholder, or the loop would not end.
std::string filled(std::string text, const std::string& file, const std::string& credentials) {
  for (auto [key, value] : {std::pair{"{file}", file}, std::pair{"{credentials}", credentials}}) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, std::string(key).size(), value);
  }
  return text;
}

}  // namespace

// The configuration file's token is a wrong one throughout: the source that
// wins must be the one the controller accepts.
TEST_P(TokenSources, TheWinningSourceIsUsedAndNamed) {
  const TokenSource& c = GetParam();
  TempDir secrets;
  const std::string credentials = secrets.file("credentials");
  // The right token lies here in both cases, but the daemon is told of the directory only when the
  // case sets CREDENTIALS_DIRECTORY. The newline at the end must not count as part of the token.
  secrets.write("credentials/token", MockServer::kToken + std::string("\n"), 0400);
  DaemonOptions options{.tokenInConfig = false};
  if (c.credential) options.env = {"CREDENTIALS_DIRECTORY=" + credentials};
  DaemonHarness h(zonesConf({"a.example"}), options);
  // With a credential in play the token file holds a wrong token as well, so only the credential
  // can get the zones through. Without one, the token file holds the only right token the daemon
  // is pointed to.
  const std::string file =
      secrets.write("token", c.credential ? "not-the-token\n" : MockServer::kToken + std::string("\n"), 0600);
  h.addConfig("token=wrong-token\ntoken_file=" + file + "\n");
  const std::string source = filled(c.wantSource, file, credentials);

  h.start();
  ASSERT_TRUE(h.waitFor([&] { return holds(h, {"a.example"}); })) << h.output();
  EXPECT_TRUE(h.logged("[config] Token: from " + source)) << h.output();
  auto v = h.verbose();
  EXPECT_TRUE(contains(v.out, "\n  Token: from " + source + "\n")) << v.out;
  EXPECT_TRUE(contains(v.out, "\n  API: Authorized (")) << v.out;
}

INSTANTIATE_TEST_SUITE_P(
    Daemon, TokenSources,
    ::testing::Values(TokenSource{"TokenFileOverTheConfiguration", false, "token_file {file}"},
                      TokenSource{"CredentialOverTokenFile", true, "systemd credential {credentials}/token"}),
    [](const ::testing::TestParamInfo<TokenSource>& info) { return info.param.name; });

namespace {

struct OpenSecret {
  std::string name;
  std::string setting;  // the one whose file group and others may read
};

void PrintTo(const OpenSecret& c, std::ostream* out) { *out << c.name; }

class OpenSecrets : public ::testing::TestWithParam<OpenSecret> {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  }
};

}  // namespace

// Exactly one file is too open in each case: the token at 0644 beside a key at 0600, or the key at
// 0640 beside a token at 0600. The refusal can therefore only be about the setting under test.
TEST_P(OpenSecrets, StopTheDaemonBeforeItTalksToTheController) {
  const OpenSecret& c = GetParam();
  DaemonHarness h(zonesConf({"a.example"}), {.tokenInConfig = c.setting != "token_file"});
  // Issued by the controller's own authority, so that nothing but the file's mode is wrong with
  // the key.
  auto client = mock::issueClientCertificate(h.controller().pki(), h.dir().path());
  ASSERT_TRUE(client) << client.error().message();
  const std::string tokenFile = h.dir().write("token", MockServer::kToken, c.setting == "token_file" ? 0644 : 0600);
  ::chmod(client->keyFile.c_str(), c.setting == "client_key" ? 0640 : 0600);
  h.addConfig(fmt::format("token_file={}\nclient_cert={}\nclient_key={}\n", tokenFile, client->certFile,
                          client->keyFile));
  const std::string path = c.setting == "token_file" ? tokenFile : client->keyFile;
  const std::string mode = c.setting == "token_file" ? "0644" : "0640";

  // The configuration's fault: the service manager is not to start it again.
  auto& daemon = h.start();
  // A daemon still running after 20 s gives no value, which fails this comparison too.
  EXPECT_EQ(daemon.wait(20s), 78) << h.output();
  EXPECT_TRUE(h.logged(fmt::format("config: refusing {} \"{}\": mode {} lets group or others at it — chmod 600 it",
                                   c.setting, path, mode)))
      << h.output();
  EXPECT_TRUE(h.controller()->requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Daemon, OpenSecrets,
                         ::testing::Values(OpenSecret{"TokenFile", "token_file"},
                                           OpenSecret{"ClientKey", "client_key"}),
                         [](const ::testing::TestParamInfo<OpenSecret>& info) { return info.param.name; });

namespace {

struct ClientCertificate {
  std::string name;
  bool fromTheControllersAuthority;
};

void PrintTo(const ClientCertificate& c, std::ostream* out) { *out << c.name; }

class MutualTLS : public ::testing::TestWithParam<ClientCertificate> {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  }
};

}  // namespace

TEST_P(MutualTLS, AGoodCertificateSyncsARefusedOneIsDiagnosed) {
  const ClientCertificate& c = GetParam();
  DaemonHarness h(zonesConf({"a.example"}), {.extraConfig = kShortLimits});
  // From here on the controller asks each client for a certificate signed by its own authority;
  // set before the start so that no connection gets by without one.
  ASSERT_TRUE(h.controller()->requireClientCertificates(h.controller().pki().caFile));
  TempDir elsewhere;
  // The second authority is generated only for the refused case. Either way the client's
  // certificate and key are written to the other folder.
  auto authority = c.fromTheControllersAuthority ? h.controller().pki() : *mock::generateTestPKI(elsewhere.path());
  auto client = mock::issueClientCertificate(authority, elsewhere.path());
  ASSERT_TRUE(client) << client.error().message();
  h.addConfig(fmt::format("client_cert={}\nclient_key={}\n", client->certFile, client->keyFile));

  auto& daemon = h.start();
  if (c.fromTheControllersAuthority) {
    ASSERT_TRUE(h.waitFor([&] { return holds(h, {"a.example"}); })) << h.output();
    auto v = h.verbose();
    EXPECT_TRUE(contains(v.out, "\n  Client certificate: " + client->certFile + "\n")) << v.out;
    EXPECT_TRUE(contains(v.out, "\n  API: Authorized (")) << v.out;
    // What follows applies only to the certificate of the other authority.
    return;
  }
  // Under TLS 1.3 the server's alert may come before or after the client
  // thinks the handshake done: either way it is the certificate's fault.
  const std::string host = h.controller().address();
  // Stops after the address, because the TLS error that follows depends on when the alert arrives.
  const std::string want = fmt::format(
      "[heartbeat] last_seen error: [client-cert] {0} refused our client certificate: Get "
      "\"https://{0}/api/last_seen\": ",
      host);
  ASSERT_TRUE(h.waitFor([&] { return h.loggedStartingWith(want); })) << want << "\n" << h.output();
  EXPECT_EQ(statusFailure(h), "client-cert");
  EXPECT_TRUE(h.controller()->requests().empty());
  EXPECT_FALSE(daemon.wait(0ms).has_value());
}

INSTANTIATE_TEST_SUITE_P(Daemon, MutualTLS,
                         ::testing::Values(ClientCertificate{"FromTheControllersAuthority", true},
                                           ClientCertificate{"FromAnotherAuthority", false}),
                         [](const ::testing::TestParamInfo<ClientCertificate>& info) { return info.param.name; });

// Everything a run writes, read for the token: every file the daemon left
// in its folder (its output, the log and any other file of /var/log, the
// status file, the metrics) and what -v printed. The controller quotes the
// token in its refusals, which are shown without it.
TEST_F(ControllerLink, TheTokenAppearsInNoOutput) {
  DaemonHarness h(zonesConf({"a.example"}), {.tokenInConfig = false});
  // The one file meant to hold the token, and the only one left out of the search below.
  const std::string tokenFile = h.dir().write("token", MockServer::kToken, 0600);
  h.addConfig(fmt::format("token_file={}\nmetrics_file={}\n", tokenFile, metricsFile(h)));
  const std::string quoting = fmt::format("bad token {}", MockServer::kToken);
  h.controller()->script("/api/zones/bulk_insert", mock::bodyReply(quoting, 403));
  h.controller()->script("/api/zones/agent", mock::bodyReply(quoting, 500));

  auto& daemon = h.start();
  const std::string host = h.controller().address();
  ASSERT_TRUE(h.waitFor([&] { return holds(h, {"a.example"}); })) << h.output();
  ASSERT_TRUE(h.waitTicks(1)) << h.output();
  // The rest of the controller's reply is kept; only the token in it gives way to "[token]".
  EXPECT_TRUE(h.loggedStartingWith(fmt::format("[controller] SendZonesWithOwners: [auth] HTTP 403 from {}/api/zones/"
                                               "bulk_insert — access denied. Token may be wrong, or server IP not "
                                               "registered in controller. Response: bad token [token]",
                                               host)))
      << h.output();
  // Stopped before the files are read, so that they hold all of its output and no longer change.
  // It also leaves the refusal scripted next for -v alone to meet.
  daemon.signal(SIGTERM);
  ASSERT_TRUE(daemon.wait(10s).has_value()) << h.output();
  h.controller()->script("/api/last_seen", mock::bodyReply(quoting, 403));
  auto v = h.verbose();
  EXPECT_TRUE(contains(v.out, "Response: bad token [token])\n")) << v.out;

  std::map<std::string, std::string> outputs = {{"-v output", v.out}, {"-v errors", v.err}};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(h.dir().path())) {
    if (entry.is_regular_file() && entry.path() != tokenFile) outputs[entry.path()] = readAll(entry.path());
  }
  // Guards against a search that passes because there was nothing to read. Indexing the map adds
  // an empty text for a file that was not found, so a missing file fails just like an empty one.
  for (const std::string& written : {h.dir().file("daemon0.out"), h.dir().file("log/vodarurer.log"),
                                     h.dir().file("run/gridmoor/vodarurer-status.json"), metricsFile(h)}) {
    EXPECT_FALSE(outputs[written].empty()) << written << " was written";
  }
  for (const auto& [name, text] : outputs) EXPECT_FALSE(contains(text, MockServer::kToken)) << name << ":\n" << text;
}
