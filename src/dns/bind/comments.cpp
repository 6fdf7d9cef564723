#include "dns/bind/comments.h"

#include "dns/bind/patterns.h"
#include "logging/logging.h"
#include "support/lines.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

std::string_view stripLineComments(std::string_view line) {
  if (auto cut = line.find("//"); cut != std::string_view::npos) line = line.substr(0, cut);
  if (auto cut = line.find('#'); cut != std::string_view::npos) line = line.substr(0, cut);
  return line;
}

std::string stripBindComments(std::string_view text) {
  // Only a text that holds a "/*" is worth the pattern and its copy.
  std::string uncommented;
  if (text.find("/*") != std::string_view::npos) {
    uncommented = text;
    RE2::GlobalReplace(&uncommented, patterns::blockComment(), "");
    text = uncommented;
  }
  std::string out;
  out.reserve(text.size());
  support::LineScanner lines(text, support::kMaxLine1MiB);
  while (auto line = lines.next()) {
    std::string_view trimmed = support::trimUnicodeSpace(*line);
    if (trimmed.starts_with("//") || trimmed.starts_with("#")) continue;
    out += stripLineComments(*line);
    out.push_back('\n');
  }
  if (lines.error()) logging::print("[bind][parse_error] parser=strip_comments err={}", lines.error()->message());
  return out;
}

}  // namespace vodarurer::dns::bind
