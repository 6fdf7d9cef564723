/*
 * Checks how tlsOptionsFor turns the config's TLS settings into client options, with certificates
 * issued into temporary directories. One accepted config is the base, and each refused case
 * changes a single setting in a copy of it, so the error, compared word for word, can come only
 * from that change.
 */
#include "controller/tls_options.h"

#include <gtest/gtest.h>

#include <functional>

#include "pki.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using testutil::TempDir;

namespace {

// Well-formed pins: "sha256//" and 44 base64 characters, the length that a 32-byte digest takes.
constexpr const char* kPinA = "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
constexpr const char* kPinB = "sha256//YLh1dUR9y6Kja30RrAn7JKnbQG/uEtLMkBgFF2Fuihg=";

}  // namespace

// Every setting the daemon cannot honour is an error naming it, so that it
// never runs with less protection than was asked for.
TEST(TLSOptionsFor, TakesWhatIsAskedOrNamesWhatCannotBe) {
  // The second certificate gets a directory of its own, which keeps its files apart from the
  // first's.
  TempDir dir, otherDir;
  auto authority = mock::generateTestPKI(dir.path());
  ASSERT_TRUE(authority);
  auto client = mock::issueClientCertificate(*authority, dir.path());
  auto other = mock::issueClientCertificate(*authority, otherDir.path());
  ASSERT_TRUE(client && other);

  config::Config good;
  good.AllowInsecureCert = true;
  good.ControllerPins = {kPinA, kPinB};
  good.ClientCert = client->certFile;
  good.ClientKey = client->keyFile;
  auto tls = controller::tlsOptionsFor(good);
  ASSERT_TRUE(tls) << tls.error().message();
  EXPECT_TRUE(tls->insecure);
  // Pins are joined with ";" in the order the config lists them.
  EXPECT_EQ(tls->pinnedKeys, std::string(kPinA) + ";" + kPinB);
  ASSERT_TRUE(tls->identity);
  // The identity carries the contents of the files, not their paths.
  EXPECT_EQ(tls->identity->certificate, testutil::readAll(client->certFile));
  EXPECT_EQ(tls->identity->key, testutil::readAll(client->keyFile));

  struct Case {
    std::string name;
    // Makes the one change. kPinA + 8 skips the 8 characters of "sha256//"; "AAAA" decodes to 3
    // bytes, not 32, and is refused even after a good pin.
    std::function<void(config::Config&)> change;
    std::string want;
  } cases[] = {
      {"a pin without its prefix", [](config::Config& c) { c.ControllerPins = {kPinA + 8}; },
       std::string("controller_pin_sha256: pin \"") + (kPinA + 8) +
           "\" is not sha256// followed by the base64 of a SHA-256 digest"},
      {"a pin of another length", [](config::Config& c) { c.ControllerPins = {kPinA, "sha256//AAAA"}; },
       "controller_pin_sha256: pin \"sha256//AAAA\" is not sha256// followed by the base64 of a SHA-256 digest"},
      {"a certificate without its key", [](config::Config& c) { c.ClientKey.clear(); },
       "client_cert and client_key go together: set both, or neither"},
      {"another certificate's key", [&](config::Config& c) { c.ClientKey = other->keyFile; },
       "client_cert \"" + client->certFile + "\" with client_key \"" + other->keyFile +
           "\": the private key is not the certificate's"},
      {"an empty key file", [&](config::Config& c) { c.ClientKey = dir.write("k.pem", "", 0600); },
       "client_cert \"" + client->certFile + "\" with client_key \"" + dir.file("k.pem") +
           "\": the key file holds no PEM private key, or one that needs a passphrase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy, so that no case inherits the change of the one before.
    config::Config cfg = good;
    c.change(cfg);
    auto refused = controller::tlsOptionsFor(cfg);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), c.want);
  }
}
