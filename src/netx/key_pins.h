#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

// Public-key pins as curl writes them (--pinnedpubkey): "sha256//" and the
// base64 of the SHA-256 digest of a key's DER SubjectPublicKeyInfo. A pin
// survives a certificate renewed on the same key, unlike a certificate
// fingerprint.
namespace vodarurer::netx {

inline constexpr std::string_view kPinPrefix = "sha256//";

// The pins checked and joined with ";", as CURLOPT_PINNEDPUBLICKEY takes
// them. Refuses a pin of another form or digest length, naming it.
Result<std::string> pinList(const std::vector<std::string>& pins);

// The pin of the public key of the first certificate in the PEM text.
std::optional<std::string> keyPinOf(std::string_view certificatePEM);

}  // namespace vodarurer::netx
