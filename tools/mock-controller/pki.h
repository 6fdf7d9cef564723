#pragma once

#include <string>
#include <vector>

#include "support/error.h"

namespace vodarurer::mock {

// A private certificate authority and a server certificate it signed, as
// PEM files in one directory.
struct TestPKI {
  std::string caFile;      // <dir>/ca.pem
  std::string caKeyFile;   // <dir>/ca-key.pem (mode 0600)
  std::string certFile;    // <dir>/server.pem
  std::string keyFile;     // <dir>/server-key.pem (mode 0600)
};

enum class Validity {
  current,  // from an hour ago for 30 days
  expired,  // ended a day ago
};

// Generates a fresh authority and a server certificate for the given names
// (IP literals become IP subject names, anything else DNS names). Keys are
// ECDSA P-256.
Result<TestPKI> generateTestPKI(const std::string& dir,
                                const std::vector<std::string>& names = {"127.0.0.1", "localhost"});

// A client certificate for mutual TLS and its key, as PEM files.
struct ClientPKI {
  std::string certFile;  // <dir>/client.pem
  std::string keyFile;   // <dir>/client-key.pem (mode 0600)
};

// A client certificate (for client authentication) from the authority.
Result<ClientPKI> issueClientCertificate(const TestPKI& authority, const std::string& dir,
                                         const std::string& name = "vodarurer test client");

// Another server certificate (and key) from the same authority, written to
// <dir>/server.pem and <dir>/server-key.pem.
Result<TestPKI> issueServerCertificate(const TestPKI& authority, const std::string& dir,
                                       const std::vector<std::string>& names, Validity validity);

}  // namespace vodarurer::mock
