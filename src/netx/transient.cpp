/*
 * Decides whether an error is worth a retry, first by the errno of each error along the cause
 * chain, then by searching the outermost message for known phrases.
 */
#include "netx/transient.h"

#include <cerrno>
#include <string>

#include "support/utf8.h"

namespace vodarurer::netx {

namespace {

bool isTemporaryErrno(int e) {
  switch (e) {
    case EINTR:
    case EMFILE:
    case ENFILE:
    case ECONNRESET:
    case ECONNABORTED:
    case EAGAIN:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsTransientNet(const Error* err) {
  if (!err) return false;
  for (const Error* e = err; e; e = e->cause()) {
    if (isTemporaryErrno(e->sysErrno())) return true;
  }
  std::string text = support::toLowerUnicode(err->message());
  // These phrases must stay in lower case, because the text is lowered before the search.
  for (const char* phrase : {"tls handshake", "connection reset", "broken pipe",
                             "read: connection reset by peer", "server misbehaving"}) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vodarurer::netx
