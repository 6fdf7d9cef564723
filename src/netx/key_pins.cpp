/*
 * Checks and joins public-key pins, and computes the pin of a certificate's key. Both sides use
 * one text form, the prefix and 44 base64 characters, so what keyPinOf returns passes the check in
 * pinList and can be compared with a configured pin as plain text.
 */
#include "netx/key_pins.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>

#include "support/textfmt.h"

namespace vodarurer::netx {

namespace {

constexpr std::size_t kDigestBytes = SHA256_DIGEST_LENGTH;
// Base64 of 32 bytes: 43 characters and one "=".
constexpr std::size_t kDigestBase64 = 44;

bool isBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Whether the text is the padded base64 of exactly one SHA-256 digest.
bool isDigestBase64(std::string_view text) {
  if (text.size() != kDigestBase64 || text.back() != '=') return false;
  for (char c : text.substr(0, kDigestBase64 - 1)) {
    if (!isBase64(c)) return false;
  }
  // The last character before the padding carries two unused bits, zero in
  // a canonical encoding.
  const std::string_view last = "AEIMQUYcgkosw048";
  // The first 42 characters carry 252 of the 256 bits, leaving 4 for this one, whose 6-bit value
  // must therefore be a multiple of 4: A is 0, E is 4, 8 is 60. B, with value 1, is refused.
  return last.find(text[kDigestBase64 - 2]) != std::string_view::npos;
}

}  // namespace

// One bad pin fails the whole list. No pins give an empty string, and duplicates are kept.
Result<std::string> pinList(const std::vector<std::string>& pins) {
  std::string list;
  for (const std::string& pin : pins) {
    // The prefix test must come first, since substr throws when the text is shorter than the
    // prefix.
    if (!pin.starts_with(kPinPrefix) || !isDigestBase64(std::string_view(pin).substr(kPinPrefix.size()))) {
      return fail("pin " + support::quote(pin) + " is not sha256// followed by the base64 of a SHA-256 digest");
    }
    list += (list.empty() ? "" : ";") + pin;
  }
  return list;
}

std::optional<std::string> keyPinOf(std::string_view certificatePEM) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(certificatePEM.data(), int(certificatePEM.size())),
                                               BIO_free);
  if (!bio) return std::nullopt;
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                  X509_free);
  if (!cert) return std::nullopt;
  // Starting from a null pointer makes OpenSSL allocate the buffer, which is then ours to release
  // with OPENSSL_free.
  unsigned char* der = nullptr;
  int derLen = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
  if (derLen <= 0) return std::nullopt;
  unsigned char digest[kDigestBytes];
  SHA256(der, std::size_t(derLen), digest);
  OPENSSL_free(der);
  // EVP_EncodeBlock ends its output with a NUL, hence one byte more than the 44 characters.
  unsigned char encoded[kDigestBase64 + 1];
  EVP_EncodeBlock(encoded, digest, int(kDigestBytes));
  return std::string(kPinPrefix) + reinterpret_cast<const char*>(encoded);
}

}  // namespace vodarurer::netx
