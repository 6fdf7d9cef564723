/*
 * Makes throwaway X.509 material for TLS tests: a self-signed authority, plus server and client
 * certificates signed by it, left on disk as PEM files. Data takes one path: a P-256 key is
 * generated, newCertificate fills in the common fields, extensions are added, the authority signs,
 * and writePem stores the result. Nothing is kept in memory between calls; the authority's PEM
 * files are the only link. So generateTestPKI must have written them before issueClientCertificate
 * or issueServerCertificate can read them back.
 */
#include "pki.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

namespace vodarurer::mock {

namespace {

// Deleters that let unique_ptr own OpenSSL objects, so the early error returns below release them
// too.
struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

constexpr long kDay = 24L * 3600;

// Builds the extension from OpenSSL's textual configuration syntax. The context supplies both
// certificates because some values are computed: "hash" digests the public key of cert, which must
// therefore be set already, and "keyid" is taken from the issuer. For a self-signed authority both
// arguments are the same certificate.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  // X509_add_ext stores a copy (-1 appends it), so the local extension is freed whether or not
  // this succeeds.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Returns an unsigned certificate without issuer or extensions; callers add those and sign last.
// Null means that allocation failed.
Cert newCertificate(EVP_PKEY* key, const std::string& commonName, Validity validity = Validity::current) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // The field counts from zero, so 2 means X.509 v3, the version that permits extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit, so that a first byte of 0xFF becomes 0x7F: DER integers are signed, and a
  // set bit would cost an extra leading zero byte.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  bool expired = validity == Validity::expired;
  // Offsets are seconds from now. A current certificate starts 3600 s in the past, which tolerates
  // a peer whose clock runs slightly behind; an expired one spans from 60 days ago to one day ago.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), expired ? -60 * kDay : -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), expired ? -kDay : 30 * kDay);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vodarurer test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

std::string subjectAltNames(const std::vector<std::string>& names) {
  std::string san;
  for (const std::string& n : names) {
    unsigned char buf[16];
    bool ip = inet_pton(AF_INET, n.c_str(), buf) == 1 || inet_pton(AF_INET6, n.c_str(), buf) == 1;
    san += (san.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + n;
  }
  return san;
}

// The write callback must return 1 on success, as the PEM_write functions do. The mode is passed
// to open itself, so a newly created key file is at no moment more widely readable; O_NOFOLLOW
// makes a symbolic link at the path an error.
Status writePem(const std::string& path, mode_t mode, const std::function<int(FILE*)>& write) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return failErrno("create " + path, errno);
  FILE* f = ::fdopen(fd, "w");
  if (!f) {
    ::close(fd);
    return failErrno("open " + path, errno);
  }
  bool ok = write(f) == 1;
  // fclose comes first in the expression so that it runs even after a failed write; it also closes
  // fd and reports data that could not be flushed.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return fail("write " + path + ": PEM encoding failed");
  return {};
}

// A leaf certificate signed by the authority: a server's for the names
// (usage serverAuth), or a client's (clientAuth, the names unused but the
// first as its common name).
Result<Cert> signLeafCertificate(X509* ca, EVP_PKEY* caKey, EVP_PKEY* key, const std::vector<std::string>& names,
                                 Validity validity, const std::string& usage) {
  Cert leaf = newCertificate(key, names.empty() ? "localhost" : names.front(), validity);
  if (!leaf) return fail("create " + usage + " certificate: OpenSSL failure");
  // Chain building matches this name against the authority's subject.
  X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca));
  const bool server = usage == "serverAuth";
  // The chain stops at the first failure, and signing stays last because the signature covers all
  // fields and extensions set before it. Alternative names are added only for a server with a
  // non-empty list. X509_sign returns the signature's length, hence the comparison with 0.
  bool ok = addExtension(leaf.get(), ca, NID_basic_constraints, "critical,CA:FALSE") &&
            addExtension(leaf.get(), ca, NID_key_usage, "critical,digitalSignature") &&
            addExtension(leaf.get(), ca, NID_ext_key_usage, usage) &&
            addExtension(leaf.get(), ca, NID_authority_key_identifier, "keyid") &&
            (!server || names.empty() || addExtension(leaf.get(), ca, NID_subject_alt_name, subjectAltNames(names))) &&
            X509_sign(leaf.get(), caKey, EVP_sha256()) > 0;
  if (!ok) return fail("sign " + usage + " certificate: OpenSSL failure");
  return leaf;
}

Result<Cert> signServerCertificate(X509* ca, EVP_PKEY* caKey, EVP_PKEY* serverKey,
                                   const std::vector<std::string>& names, Validity validity) {
  return signLeafCertificate(ca, caKey, serverKey, names, validity, "serverAuth");
}

Status writeKey(const std::string& path, EVP_PKEY* key) {
  // The null cipher and passphrase arguments leave the key unencrypted, so it can be loaded
  // without a prompt; access rests on mode 0600.
  return writePem(path, 0600, [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

Status writeServer(const TestPKI& pki, X509* server, EVP_PKEY* serverKey) {
  if (auto st = writePem(pki.certFile, 0644, [&](FILE* f) { return PEM_write_X509(f, server); }); !st) return st;
  return writeKey(pki.keyFile, serverKey);
}

// T is a pointer type that callers must spell out, since it cannot be deduced from a lambda. Null
// means the file could not be opened or parsed; otherwise the caller owns the object.
template <class T>
T readPem(const std::string& path, const std::function<T(FILE*)>& read) {
  FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return nullptr;
  T value = read(f);
  std::fclose(f);
  return value;
}

}  // namespace

// Both certificates are signed before the first file is written, so an OpenSSL failure up to that
// point leaves existing files in dir untouched.
Result<TestPKI> generateTestPKI(const std::string& dir, const std::vector<std::string>& names) {
  Key caKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) return fail("generate keys: OpenSSL failure");

  Cert ca = newCertificate(caKey.get(), "vodarurer test authority");
  if (!ca) return fail("create authority certificate: OpenSSL failure");
  // Issuer equals subject, and the certificate is signed below with its own key: this makes it a
  // self-signed root.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  // CA:TRUE and keyCertSign are what let verifiers accept certificates signed by this one. The
  // "hash" key identifier is the value that the leaves' "keyid" extension refers to.
  bool ok = addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") &&
            addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
            addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
            X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0;
  if (!ok) return fail("sign authority certificate: OpenSSL failure");
  auto server = signServerCertificate(ca.get(), caKey.get(), serverKey.get(), names, Validity::current);
  if (!server) return fail(server.error());

  // Aggregate initialization follows the member order of TestPKI; the members are all strings, so
  // a swapped pair would still compile.
  TestPKI pki{dir + "/ca.pem", dir + "/ca-key.pem", dir + "/server.pem", dir + "/server-key.pem"};
  if (auto st = writePem(pki.caFile, 0644, [&](FILE* f) { return PEM_write_X509(f, ca.get()); }); !st) {
    return fail(st.error());
  }
  if (auto st = writeKey(pki.caKeyFile, caKey.get()); !st) return fail(st.error());
  if (auto st = writeServer(pki, server->get(), serverKey.get()); !st) return fail(st.error());
  return pki;
}

// Reads only the authority's certificate and key files, not its server pair. The name ends up as
// the common name, because client certificates get no alternative names.
Result<ClientPKI> issueClientCertificate(const TestPKI& authority, const std::string& dir, const std::string& name) {
  Cert ca(readPem<X509*>(authority.caFile, [](FILE* f) { return PEM_read_X509(f, nullptr, nullptr, nullptr); }));
  Key caKey(readPem<EVP_PKEY*>(authority.caKeyFile,
                               [](FILE* f) { return PEM_read_PrivateKey(f, nullptr, nullptr, nullptr); }));
  if (!ca || !caKey) return fail("read authority " + authority.caFile + ": OpenSSL failure");
  Key key(EVP_EC_gen("P-256"));
  if (!key) return fail("generate keys: OpenSSL failure");
  auto client = signLeafCertificate(ca.get(), caKey.get(), key.get(), {name}, Validity::current, "clientAuth");
  if (!client) return fail(client.error());
  ClientPKI pki{dir + "/client.pem", dir + "/client-key.pem"};
  if (auto st = writePem(pki.certFile, 0644, [&](FILE* f) { return PEM_write_X509(f, client->get()); }); !st) {
    return fail(st.error());
  }
  if (auto st = writeKey(pki.keyFile, key.get()); !st) return fail(st.error());
  return pki;
}

// Unlike generateTestPKI, keeps the authority, so clients that already trust it can verify the new
// certificate. If dir is the authority's own directory, the server pair there is overwritten.
Result<TestPKI> issueServerCertificate(const TestPKI& authority, const std::string& dir,
                                       const std::vector<std::string>& names, Validity validity) {
  Cert ca(readPem<X509*>(authority.caFile, [](FILE* f) { return PEM_read_X509(f, nullptr, nullptr, nullptr); }));
  Key caKey(readPem<EVP_PKEY*>(authority.caKeyFile,
                               [](FILE* f) { return PEM_read_PrivateKey(f, nullptr, nullptr, nullptr); }));
  if (!ca || !caKey) return fail("read authority " + authority.caFile + ": OpenSSL failure");
  Key serverKey(EVP_EC_gen("P-256"));
  if (!serverKey) return fail("generate keys: OpenSSL failure");
  auto server = signServerCertificate(ca.get(), caKey.get(), serverKey.get(), names, validity);
  if (!server) return fail(server.error());
  // The authority paths are carried over unchanged and may lie outside dir; only the server paths
  // are new.
  TestPKI pki{authority.caFile, authority.caKeyFile, dir + "/server.pem", dir + "/server-key.pem"};
  if (auto st = writeServer(pki, server->get(), serverKey.get()); !st) return fail(st.error());
  return pki;
}

}  // namespace vodarurer::mock
