#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace vodarurer {

// An error value: a message, optionally the error it wraps, optionally the
// operating-system error number that caused it. Wrapping keeps the cause so
// that callers can ask along the whole chain whether, say, a file was missing.
class Error {
 public:
  explicit Error(std::string message, int sysErrno = 0)
      : message_(std::move(message)), errno_(sysErrno) {}

  // "<context>: <cause's message>", keeping the cause.
  static Error wrap(std::string context, const Error& cause) {
    Error e(std::move(context) + ": " + cause.message());
    e.cause_ = std::make_shared<Error>(cause);
    return e;
  }

  // A message of the caller's own wording that still keeps the cause.
  static Error withCause(std::string message, const Error& cause) {
    Error e(std::move(message));
    e.cause_ = std::make_shared<Error>(cause);
    return e;
  }

  // "<context>: <strerror(errnum)>" carrying errnum.
  static Error fromErrno(const std::string& context, int errnum);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // The first system error number found along the chain, or 0.
  int sysErrno() const {
    for (const Error* e = this; e; e = e->cause()) {
      if (e->errno_ != 0) return e->errno_;
    }
    return 0;
  }
  bool is(int errnum) const { return errnum != 0 && sysErrno() == errnum; }

 private:
  std::string message_;
  int errno_ = 0;
  std::shared_ptr<const Error> cause_;
};

// A value or the error that kept it from being made. Never to be dropped
// unread: an ignored failure is how an edit silently goes missing.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}
inline std::unexpected<Error> failWrap(std::string context, const Error& cause) {
  return std::unexpected<Error>(Error::wrap(std::move(context), cause));
}
inline std::unexpected<Error> failErrno(const std::string& context, int errnum) {
  return std::unexpected<Error>(Error::fromErrno(context, errnum));
}

}  // namespace vodarurer
