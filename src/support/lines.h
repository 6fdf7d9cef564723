#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "support/error.h"

namespace vodarurer::support {

inline constexpr std::size_t kMaxLine1MiB = 1 << 20;
inline constexpr std::size_t kMaxLine64KiB = 64 << 10;

// Walks text line by line without copying. Lines end at a line feed; a
// carriage return right before it (or at the very end) is dropped. A line
// longer than the limit stops the walk with an error; the lines before it
// have been returned.
class LineScanner {
 public:
  LineScanner(std::string_view text, std::size_t maxLine) : rest_(text), maxLine_(maxLine) {}

  // The next line, or nothing at the end or after an over-long line.
  std::optional<std::string_view> next();

  // Set when the walk stopped at an over-long line.
  const std::optional<Error>& error() const { return error_; }

 private:
  std::string_view rest_;
  std::size_t maxLine_;
  std::optional<Error> error_;
};

}  // namespace vodarurer::support
