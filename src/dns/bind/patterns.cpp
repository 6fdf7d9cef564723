#include "dns/bind/patterns.h"

#include <cstring>

namespace vodarurer::dns::bind::patterns {

namespace {

RE2::Options byteOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

bool startsWithFold(std::string_view s, std::string_view lowerWord) {
  if (s.size() < lowerWord.size()) return false;
  for (std::size_t i = 0; i < lowerWord.size(); i++) {
    if ((s[i] | 0x20) != lowerWord[i]) return false;
  }
  return true;
}

}  // namespace

bool containsFold(std::string_view text, std::string_view lowerWord) {
  if (lowerWord.empty() || text.size() < lowerWord.size()) return false;
  const std::size_t lastStart = text.size() - lowerWord.size();
  for (char first : {lowerWord[0], char(lowerWord[0] - ('a' - 'A'))}) {
    std::size_t from = 0;
    while (from <= lastStart) {
      const void* hit = std::memchr(text.data() + from, first, lastStart - from + 1);
      if (!hit) break;
      std::size_t at = std::size_t(static_cast<const char*>(hit) - text.data());
      if (startsWithFold(text.substr(at), lowerWord)) return true;
      from = at + 1;
    }
  }
  return false;
}

std::optional<std::string_view> includeLinePath(std::string_view trimmedLine) {
  // A trimmed line starts with a non-blank, so the pattern can only match
  // when the line starts with the keyword itself.
  if (!startsWithFold(trimmedLine, "include")) return std::nullopt;
  static const RE2 re(R"re((?i)^\s*include\s+"([^"]+)";)re", byteOptions());
  re2::StringPiece path;
  if (!RE2::PartialMatch(trimmedLine, re, &path)) return std::nullopt;
  return std::string_view(path.data(), path.size());
}

std::optional<std::string_view> viewLineName(std::string_view line) {
  if (!containsFold(line, "view")) return std::nullopt;
  static const RE2 re(R"re((?i)\bview\s+"([^"]+)"\s*{)re", byteOptions());
  re2::StringPiece name;
  if (!RE2::PartialMatch(line, re, &name)) return std::nullopt;
  return std::string_view(name.data(), name.size());
}

const RE2& blockComment() {
  static const RE2 re(R"re((?s)/\*.*?\*/)re", byteOptions());
  return re;
}

const RE2& includeLineLoose() {
  static const RE2 re(R"re((?i)^\s*include\s+"([^"]+)"\s*;)re", byteOptions());
  return re;
}

const RE2& includeStatementAnyLine() {
  static const RE2 re(R"re((?m)^\s*include\s+"([^"]+)"\s*;)re", byteOptions());
  return re;
}

const RE2& transferOrNotifyList() {
  static const RE2 re(R"re((?is)\ballow-(?:transfer|notify)\s*{([^}]*)};|\balso-notify\s*{([^}]*)};)re",
                      byteOptions());
  return re;
}

const RE2& addressCandidate() {
  static const RE2 re(R"re((?i)\b([0-9]{1,3}(?:\.[0-9]{1,3}){3}|[0-9a-f:]+)\b)re", byteOptions());
  return re;
}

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
    pos = match[0].empty() ? end + 1 : end;
  }
}

}  // namespace vodarurer::dns::bind::patterns
