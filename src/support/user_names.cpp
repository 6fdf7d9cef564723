/*
 * Scans password-file text line by line for a user id; userNameOf loads the file and userNameIn
 * searches it.
 */
#include "support/user_names.h"

#include <algorithm>
#include <charconv>

#include "support/files.h"

namespace vodarurer::support {

std::optional<std::string> userNameIn(std::string_view passwd, uid_t uid) {
  while (!passwd.empty()) {
    const std::size_t end = std::min(passwd.find('\n'), passwd.size());
    std::string_view line = passwd.substr(0, end);
    // The last line may lack its newline; the bound keeps the cut within the text.
    passwd.remove_prefix(std::min(end + 1, passwd.size()));
    const std::size_t nameEnd = line.find(':');
    const std::size_t uidStart = nameEnd == line.npos ? line.npos : line.find(':', nameEnd + 1);
    if (nameEnd == 0 || uidStart == line.npos) continue;
    // Without a third colon the length wraps to a huge value, and substr stops at the line's end.
    const std::string_view field = line.substr(uidStart + 1, line.find(':', uidStart + 1) - uidStart - 1);
    unsigned long long number = 0;
    auto [at, ec] = std::from_chars(field.data(), field.data() + field.size(), number);
    // The whole field must be digits, so "12x" or an empty one fails; the wide type keeps
    // 4294967296 from matching uid 0.
    if (ec == std::errc() && at == field.data() + field.size() && number == uid) {
      return std::string(line.substr(0, nameEnd));
    }
  }
  return std::nullopt;
}

std::optional<std::string> userNameOf(uid_t uid, const std::string& passwdPath) {
  auto text = readFile(passwdPath);
  if (!text) return std::nullopt;
  return userNameIn(*text, uid);
}

}  // namespace vodarurer::support
