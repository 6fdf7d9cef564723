#pragma once

#include <string>

#include "support/error.h"

namespace vodarurer::netx {

// A client certificate and its private key, both PEM text, shown to a
// server that asks for one (mutual TLS). Held in memory from start-up:
// the key file is judged and read once, not again at every handshake.
struct ClientIdentity {
  std::string certificate;
  std::string key;
};

// Checks the pair before any connection needs it: a certificate, a private
// key that needs no passphrase, and the key belonging to the certificate.
// A mistake here would otherwise surface only as a refused handshake.
Status checkClientIdentity(const ClientIdentity& identity);

}  // namespace vodarurer::netx
