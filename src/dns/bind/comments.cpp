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

namespace {

// Removes what the block-comment pattern matches, leftmost first, without
// running an unanchored search over the whole text for every match: a match
// can only start at a "/*", so the pattern is tried anchored there. When it
// fails at one "/*" (no "*/" follows), it fails at every later one too.
std::string withoutBlockComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t start = text.find("/*", pos);
    re2::StringPiece match;
    if (start == std::string_view::npos ||
        !patterns::blockComment().Match(whole, start, text.size(), RE2::ANCHOR_START, &match, 1)) {
      break;
    }
    out.append(text.substr(pos, start - pos));
    pos = start + match.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string stripBindComments(std::string_view text) {
  std::string uncommented;
  if (text.find("/*") != std::string_view::npos) {
    uncommented = withoutBlockComments(text);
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
