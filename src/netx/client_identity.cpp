#include "netx/client_identity.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace vodarurer::netx {

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

Bio memory(const std::string& text) { return Bio(BIO_new_mem_buf(text.data(), int(text.size())), BIO_free); }

// Never asks for a passphrase: the daemon has no one to ask.
int noPassphrase(char*, int, int, void*) { return 0; }

}  // namespace

Status checkClientIdentity(const ClientIdentity& identity) {
  Bio certText = memory(identity.certificate);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      certText ? PEM_read_bio_X509(certText.get(), nullptr, noPassphrase, nullptr) : nullptr, X509_free);
  Bio keyText = memory(identity.key);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      keyText ? PEM_read_bio_PrivateKey(keyText.get(), nullptr, noPassphrase, nullptr) : nullptr, EVP_PKEY_free);
  // What OpenSSL queued about the failures is not needed: the texts below say it.
  ERR_clear_error();
  if (!cert) return fail("the certificate file holds no PEM certificate");
  if (!key) return fail("the key file holds no PEM private key, or one that needs a passphrase");
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return fail("the private key is not the certificate's");
  }
  return {};
}

}  // namespace vodarurer::netx
