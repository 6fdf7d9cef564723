/*
 * Cuts one line per call off the front of the remaining text; the returned views point into the
 * caller's buffer, which must outlive them.
 */
#include "support/lines.h"

#include <fmt/format.h>

namespace vodarurer::support {

std::optional<std::string_view> LineScanner::next() {
  // Text ending in a line feed yields no extra empty line.
  if (rest_.empty() || error_) return std::nullopt;
  std::size_t end = rest_.find('\n');
  std::string_view line = end == std::string_view::npos ? rest_ : rest_.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > maxLine_) {
    error_ = Error(fmt::format("line too long (more than {} bytes)", maxLine_));
    rest_ = {};
    return std::nullopt;
  }
  rest_ = end == std::string_view::npos ? std::string_view{} : rest_.substr(end + 1);
  return line;
}

}  // namespace vodarurer::support
