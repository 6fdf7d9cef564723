#pragma once

#include <functional>
#include <string>
#include <vector>

// Where the authorities that TLS trusts are found, as portable programs find
// them on any Linux family: the release build is one static executable
// whose TLS library knows no family's place of its own.
namespace vodarurer::netx {

// The usual bundle files, in the order they are tried: Debian and Ubuntu,
// then the EL family's (RHEL 6 on, and the extracted form of RHEL 7 on),
// then SUSE's, and the few others that Go's and curl's lists name.
inline const std::vector<std::string> kTrustBundles{
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/ssl/cert.pem",
};
// Folders of hashed certificates, tried when no bundle file is there.
inline const std::vector<std::string> kTrustDirectories{"/etc/ssl/certs", "/etc/pki/tls/certs"};

struct TrustStore {
  std::string file;  // a bundle of PEM certificates; empty: none
  std::string dir;   // a folder of hashed certificates; empty: none
};

// SSL_CERT_FILE and SSL_CERT_DIR when set, as OpenSSL reads them (each
// replaces its own kind of place only); otherwise the first bundle that
// exists, and a folder only when no bundle does.
TrustStore findTrustStore(const std::function<const char*(const char*)>& getenv,
                          const std::function<bool(const std::string&)>& exists);

// The same for this process and machine.
TrustStore systemTrustStore();

}  // namespace vodarurer::netx
