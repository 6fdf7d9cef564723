#pragma once

#include "support/error.h"

namespace vodarurer::netx {

// Whether a failed request is worth repeating: a time-out or a temporary
// socket condition anywhere along the error's chain (the client marks its
// time-outs with ETIMEDOUT and temporary name-server failures with EAGAIN),
// or one of the texts of a dropped TLS handshake or connection. A name that
// does not exist is never transient. No error (nullptr) is not transient.
bool IsTransientNet(const Error* err);

}  // namespace vodarurer::netx
