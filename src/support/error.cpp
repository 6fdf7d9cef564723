#include "support/error.h"

#include <cstring>

namespace vodarurer {

Error Error::fromErrno(const std::string& context, int errnum) {
  std::string text = std::strerror(errnum);
  // Lower-case first letter, as every message of the program reads.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  Error leaf(text, errnum);
  if (context.empty()) return leaf;
  return wrap(context, leaf);
}

}  // namespace vodarurer
