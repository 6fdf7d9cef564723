/*
 * Checks which certificate file or folder is picked as the trust store, with a map in place of the
 * environment and a set in place of the file system. The variables come first, whether or not
 * their paths exist, then the known bundle files in a fixed order, and a folder last.
 */
#include "netx/trust_store.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

using namespace vodarurer;

TEST(TrustStore, TheVariablesFirstThenEachFamilysBundle) {
  const std::string debian = "/etc/ssl/certs/ca-certificates.crt", el = "/etc/pki/tls/certs/ca-bundle.crt",
                    el7 = "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::set<std::string> present;
    // Empty means not set. A folder is wanted beside a file only where both variables are given.
    std::string file, dir;
  } cases[] = {
      {"Debian", {}, {debian, "/etc/ssl/certs"}, debian, ""},
      {"EL", {}, {el, el7, "/etc/pki/tls/certs"}, el, ""},
      {"EL with only the extracted bundle", {}, {el7}, el7, ""},
      {"a file from the environment wins, present or not", {{"SSL_CERT_FILE", "/opt/ca.pem"}}, {debian}, "/opt/ca.pem", ""},
      {"a folder from the environment alone", {{"SSL_CERT_DIR", "/opt/certs"}}, {debian}, "", "/opt/certs"},
      {"both", {{"SSL_CERT_FILE", "/a.pem"}, {"SSL_CERT_DIR", "/d"}}, {}, "/a.pem", "/d"},
      {"no bundle: a folder", {}, {"/etc/pki/tls/certs"}, "", "/etc/pki/tls/certs"},
      {"nothing", {}, {}, "", ""},
  };
  for (const auto& c : cases) {
    const auto store = netx::findTrustStore(
        [&](const char* name) {
          auto it = c.env.find(name);
          // Like getenv, null for an unset variable; the pointer leads into the case's map, which
          // outlives the call.
          return it == c.env.end() ? nullptr : it->second.c_str();
        },
        [&](const std::string& path) { return c.present.contains(path); });
    EXPECT_EQ(store.file, c.file) << c.name;
    EXPECT_EQ(store.dir, c.dir) << c.name;
  }
}
