/*
 * Escapes label text in a single pass over the input, so added backslashes are not escaped again.
 */
#include "metrics/families.h"

namespace vodarurer::metrics {

std::string labelValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace vodarurer::metrics
