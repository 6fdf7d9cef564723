/*
 * Holds the compiled patterns and the loop that walks their matches through a text. Each pattern
 * is compiled on first use and lives until the program ends, so callers may keep the reference.
 */
#include "dns/bind/patterns.h"

namespace vodarurer::dns::bind::patterns {

namespace {

RE2::Options byteOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

}  // namespace

const RE2& blockComment() {
  static const RE2 re(R"re((?s)/\*.*?\*/)re", byteOptions());
  return re;
}

const RE2& addressCandidate() {
  static const RE2 re(R"re((?i)\b([0-9]{1,3}(?:\.[0-9]{1,3}){3}|[0-9a-f:]+)\b)re", byteOptions());
  return re;
}

// The group views point into text, while the vector holding them is reused for the next match.
// Group 0, the whole match, is left out: groups[0] is the first capture.
void forEachMatch(std::string_view text, const RE2& re,
                  const std::function<void(const std::vector<std::string_view>& groups)>& onMatch) {
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> match(static_cast<std::size_t>(n));
  std::vector<std::string_view> groups(static_cast<std::size_t>(n - 1));
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
  while (pos <= text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, match.data(), n)) {
    for (int i = 1; i < n; i++) groups[std::size_t(i - 1)] = std::string_view(match[i].data(), match[i].size());
    onMatch(groups);
    std::size_t end = std::size_t(match[0].data() - text.data()) + match[0].size();
    // An empty match would be found again at the same place forever, so step over one byte.
    pos = match[0].empty() ? end + 1 : end;
  }
}

}  // namespace vodarurer::dns::bind::patterns
