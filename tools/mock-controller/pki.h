#pragma once

#include <string>
#include <vector>

#include "support/error.h"

namespace vodarurer::mock {

// A private certificate authority and a server certificate it signed, as
// PEM files in one directory.
struct TestPKI {
  std::string caFile;      // <dir>/ca.pem
  std::string certFile;    // <dir>/server.pem
  std::string keyFile;     // <dir>/server-key.pem (mode 0600)
};

// Generates a fresh authority and a server certificate for the given names
// (IP literals become IP subject names, anything else DNS names), valid from
// an hour ago for 30 days. Keys are ECDSA P-256.
Result<TestPKI> generateTestPKI(const std::string& dir,
                                const std::vector<std::string>& names = {"127.0.0.1", "localhost"});

}  // namespace vodarurer::mock
