/*
 * Reads BIND configuration text with patterns and byte scans instead of a lexer, and compares the
 * lists found with node addresses. The patterns know nothing of comments, so blankBindComments
 * belongs before them. ACLs are read in two forms: parseBindACLs keeps only addresses and ranges,
 * which resolveBindTokens and extractBindBlockIPs expand for missingNodeIPs, while
 * parseBindACLTokens keeps whole elements, which tokensAllowWorld follows from ACL to ACL. Views
 * handed out point into the caller's text and must not outlive it.
 */
#include "dns/bind/audit_text.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "support/ipaddr.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

// Byte-wise, like the other BIND patterns: a byte that is not UTF-8 must
// not hide the statement around it.
RE2::Options byteOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

// Calls onMatch with the capture groups of each match, left to right, the
// search going on after each match (one byte on after an empty one).
void forEachMatch(std::string_view text, const RE2& re,
                  const std::function<void(const std::vector<std::string_view>& groups)>& onMatch) {
  // Slot 0 holds the whole match and is used only to move on; the callback sees the groups from
  // index 0. The vector is reused for each match, so a callback must copy what it wants to keep.
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> match(static_cast<std::size_t>(n));
  std::vector<std::string_view> groups(static_cast<std::size_t>(n - 1));
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
  // The whole text is passed with a start offset, not a cut-off rest, so that "^" and "\b" still
  // see what stands before pos.
  while (pos <= text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, match.data(), n)) {
    for (int i = 1; i < n; i++) groups[std::size_t(i - 1)] = std::string_view(match[i].data(), match[i].size());
    onMatch(groups);
    const std::size_t end = std::size_t(match[0].data() - text.data()) + match[0].size();
    // Without the extra byte an empty match would be found at the same place forever. At the end
    // of the text it moves pos past the size, which ends the loop.
    pos = match[0].empty() ? end + 1 : end;
  }
}

// Touches only A to Z; bytes outside ASCII pass through unchanged, whatever the locale.
char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerChar(c);
  return out;
}

// The next occurrence of an ASCII lower-case word in any letter case.
std::size_t findFold(std::string_view text, std::string_view lowerWord, std::size_t from) {
  // An empty word must find nothing: extractBindBlockIPs advances by the word's length and would
  // otherwise never move on.
  if (lowerWord.empty() || text.size() < lowerWord.size()) return std::string_view::npos;
  for (std::size_t at = from; at + lowerWord.size() <= text.size(); at++) {
    std::size_t i = 0;
    while (i < lowerWord.size() && lowerChar(text[at + i]) == lowerWord[i]) i++;
    if (i == lowerWord.size()) return at;
  }
  return std::string_view::npos;
}

// Pieces between any of the separators, empty ones dropped.
std::vector<std::string_view> fields(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    // "a;;b" split at ";" gives "a" and "b": the second separator is found right at the start of
    // its piece, which is then skipped.
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A carriage return is not among them, so the callers trim each piece, which takes it off in text
// with CRLF line ends.
constexpr std::string_view kBlockSeparators = " \t\n;,";

bool isAddress(std::string_view s) { return support::IPAddress::parse(s).has_value(); }
bool isRange(std::string_view s) { return support::IPNetwork::parse(s).has_value(); }

// An element as an address entry: an address in canonical form, a range as
// written, nothing for anything else.
std::optional<std::string> addressEntry(std::string_view element) {
  // Addresses are made canonical because missingNodeIPs compares them as strings. A range can stay
  // as written, since it is parsed again there.
  if (auto ip = support::canonicalIP(element)) return ip;
  if (isRange(element)) return std::string(element);
  return std::nullopt;
}

bool isBuiltinName(std::string_view s) {
  // The empty name counts as built in so that the searches for an ACL name pass over it.
  return s.empty() || s == "any" || s == "none" || s == "localhost" || s == "localnets";
}

// Makes the key under which both ACL tables store their entries: "Slaves" in quotes becomes slaves
// without them. A name of nothing but quotes gives an empty string.
std::string aclName(std::string_view raw) {
  std::string_view name = support::trimUnicodeSpace(raw);
  std::string lowered = support::toLowerUnicode(name);
  const auto first = lowered.find_first_not_of("\"'");
  if (first == std::string::npos) return "";
  const auto last = lowered.find_last_not_of("\"'");
  return lowered.substr(first, last - first + 1);
}

// The brace block after a directive found at `at`: from the next "{" to the
// "}" after it (a nested block ends it early).
std::optional<std::string_view> blockAfter(std::string_view text, std::size_t at) {
  const std::size_t open = text.find('{', at);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = text.find('}', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

bool isCommentPiece(std::string_view piece) { return piece.starts_with("//") || piece.starts_with("#"); }

void appendACLEntries(std::vector<std::string>& out, const BindACLTable& acls, std::string_view name) {
  // The name is lowered to fit the keys made by aclName. An unknown name adds nothing, and one
  // lookup is enough because the tables of parseBindACLs hold only addresses and ranges.
  auto it = acls.find(support::toLowerUnicode(name));
  if (it != acls.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

}  // namespace

// The result has the length of the input, so an offset found in one is valid in the other.
std::string blankBindComments(std::string_view text) {
  std::string out(text);
  const std::size_t n = text.size();
  auto blank = [&](std::size_t from, std::size_t to, bool keepLineFeeds) {
    for (std::size_t k = from; k < to; k++) {
      if (out[k] == '\r' || (keepLineFeeds && out[k] == '\n')) continue;
      out[k] = ' ';
    }
  };
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    // Quoted strings are stepped over whole, so a "#" or "//" inside a quoted path is not taken
    // for a comment. Without a closing quote the rest of the text is left as it is.
    if (c == '"') {
      const std::size_t close = text.find('"', i + 1);
      i = close == std::string_view::npos ? n : close + 1;
    } else if (c == '#' || (c == '/' && i + 1 < n && text[i + 1] == '/')) {
      std::size_t end = text.find('\n', i);
      if (end == std::string_view::npos) end = n;
      blank(i, end, false);
      i = end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? n : close + 2;
      blank(i, end, true);
      i = end;
    } else {
      i++;
    }
  }
  return out;
}

std::optional<std::string_view> bindOptionsBody(std::string_view text) {
  // The byte before the word may be neither a word character nor "-", so a longer name that ends
  // in "options" does not match.
  static const RE2 re(R"re((?is)(^|[^\w-])options[ \t\r\n]*\{)re", byteOptions());
  re2::StringPiece match;
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, &match, 1)) {
    return std::nullopt;
  }
  // The pattern ends with the "{", so the last byte of the match is the opening brace.
  const std::size_t open = std::size_t(match.data() - text.data()) + match.size() - 1;
  long depth = 0;
  for (std::size_t k = open; k < text.size(); k++) {
    if (text[k] == '{') depth++;
    // Counting begins at the opening brace itself. For "options { a { b; }; };" the depth goes 1,
    // 2, 1, 0, and the body is " a { b; }; ". If the braces never balance, there is no result.
    if (text[k] == '}' && --depth == 0) return text.substr(open + 1, k - open - 1);
  }
  return std::nullopt;
}

std::optional<std::string> bindOptionValue(std::string_view text, std::string_view name) {
  // QuoteMeta makes the name match literally, and the test of the byte before it keeps "notify"
  // from matching inside "also-notify".
  const RE2 re("(?i)(?:^|[^\\w-])" + RE2::QuoteMeta(re2::StringPiece(name.data(), name.size())) +
                   R"re([ \t\r\n]+([A-Za-z0-9_./-]+)[ \t\r\n]*;)re",
               byteOptions());
  std::optional<std::string> value;
  // Each match overwrites the one before, so the last setting wins: "recursion yes; recursion no;"
  // gives "no".
  forEachMatch(text, re, [&](const std::vector<std::string_view>& g) { value = lowerASCII(g[0]); });
  return value;
}

std::optional<std::vector<std::string>> bindOptionList(std::string_view text, std::string_view name) {
  const RE2 re("(?is)(?:^|[^\\w-])" + RE2::QuoteMeta(re2::StringPiece(name.data(), name.size())) +
                   R"re([ \t\r\n]*\{([^{}]*)\})re",
               byteOptions());
  std::optional<std::vector<std::string>> list;
  forEachMatch(text, re, [&](const std::vector<std::string_view>& g) {
    // Created even for an empty block, so "{ }" gives an empty list and an absent directive gives
    // nothing. Several blocks of the same name add up in one list.
    if (!list) list.emplace();
    // Splitting at ";" alone keeps an element of several words, such as a key with its name, in
    // one piece.
    for (auto piece : fields(g[0], ";")) {
      piece = support::trimUnicodeSpace(piece);
      if (!piece.empty()) list->emplace_back(piece);
    }
  });
  return list;
}

BindACLTable parseBindACLs(std::string_view text) {
  static const RE2 re(R"re((?is)\bacl\s+(\S+)\s*\{([^}]*)\})re", byteOptions());
  BindACLTable table;
  forEachMatch(text, re, [&](const std::vector<std::string_view>& g) {
    std::vector<std::string> entries;
    for (auto piece : fields(g[1], kBlockSeparators)) {
      piece = support::trimUnicodeSpace(piece);
      if (piece.empty() || isCommentPiece(piece)) continue;
      if (auto entry = addressEntry(piece)) entries.push_back(std::move(*entry));
    }
    // An ACL without a single address or range gets no entry, so a lookup treats it like an
    // unknown one. A later ACL of the same name replaces the earlier.
    if (!entries.empty()) table[aclName(g[0])] = std::move(entries);
  });
  return table;
}

// Unlike parseBindACLs it keeps each element as written, names of other ACLs and negations
// included, because tokensAllowWorld has to follow the former and pass over the latter.
BindACLTable parseBindACLTokens(std::string_view text) {
  static const RE2 re(R"re((?is)\bacl\s+(\S+)\s*\{([^{}]*)\})re", byteOptions());
  BindACLTable table;
  forEachMatch(text, re, [&](const std::vector<std::string_view>& g) {
    std::string name = aclName(g[0]);
    if (name.empty()) return;
    std::vector<std::string> elements;
    for (auto piece : fields(g[1], ";")) {
      piece = support::trimUnicodeSpace(piece);
      if (!piece.empty()) elements.emplace_back(piece);
    }
    if (!elements.empty()) table[name] = std::move(elements);
  });
  return table;
}

std::vector<std::string> resolveBindTokens(const std::vector<std::string>& list, const BindACLTable& acls) {
  std::vector<std::string> out;
  for (const auto& raw : list) {
    std::string_view element = support::trimUnicodeSpace(raw);
    if (element.empty() || element == "any") continue;
    if (auto entry = addressEntry(element)) {
      out.push_back(std::move(*entry));
    } else {
      appendACLEntries(out, acls, element);
    }
  }
  return out;
}

bool tokensAllowWorld(const std::vector<std::string>& list, const BindACLTable& tokens, int depth) {
  // ACLs that name each other in a circle would recurse without end; a branch this deep counts as
  // not open.
  if (depth > 5) return false;
  for (const auto& raw : list) {
    std::string_view element = support::trimUnicodeSpace(raw);
    while (element.starts_with('"')) element.remove_prefix(1);
    while (element.ends_with('"')) element.remove_suffix(1);
    const std::string lowered = support::toLowerUnicode(element);
    // Quotes are already gone and the case is folded here, so the element can be compared with the
    // built-in words and with the table's keys alike.
    if (lowered.empty() || lowered.starts_with('!')) continue;
    if (lowered == "any" || lowered == "0.0.0.0/0" || lowered == "::/0") return true;
    auto acl = tokens.find(lowered);
    if (acl != tokens.end() && tokensAllowWorld(acl->second, tokens, depth + 1)) return true;
  }
  return false;
}

std::vector<std::string> missingNodeIPs(const std::vector<std::string>& entries,
                                        const std::vector<std::string>& nodeIPs) {
  std::unordered_set<std::string> exact;
  std::vector<support::IPNetwork> ranges;
  for (const auto& e : entries) {
    if (e.find('/') == std::string::npos) {
      exact.insert(e);
    } else if (auto range = support::IPNetwork::parse(e)) {
      ranges.push_back(*range);
    }
  }
  std::vector<std::string> missing;
  for (const auto& node : nodeIPs) {
    auto ip = support::IPAddress::parse(support::trimUnicodeSpace(node));
    // A node that does not parse as an address is left out of the comparison and does not appear
    // in the result.
    if (!ip) continue;
    const std::string canonical = ip->str();
    if (exact.contains(canonical)) continue;
    if (std::any_of(ranges.begin(), ranges.end(), [&](const support::IPNetwork& r) { return r.contains(*ip); })) {
      continue;
    }
    missing.push_back(canonical);
  }
  return missing;
}

bool allIPsPresent(const std::vector<std::string>& entries, const std::vector<std::string>& nodeIPs) {
  // Also true for an empty list of nodes, since nothing can be missing then; callers that need a
  // node must ask for that themselves.
  return missingNodeIPs(entries, nodeIPs).empty();
}

std::string findACLNameInTokens(const std::vector<std::string>& list) {
  for (const auto& raw : list) {
    std::string_view element = support::trimUnicodeSpace(raw);
    // Whatever is neither built in, an address nor a range counts as the name, and it is returned
    // as written, without folding case.
    if (isBuiltinName(element) || isAddress(element) || isRange(element)) continue;
    return std::string(element);
  }
  return "";
}

std::string findACLNameInBlock(std::string_view text, std::string_view directive) {
  // Looks only at the first place the directive occurs, whereas extractBindBlockIPs goes through
  // them all.
  const std::size_t at = findFold(text, lowerASCII(directive), 0);
  if (at == std::string_view::npos) return "";
  auto block = blockAfter(text, at + directive.size());
  if (!block) return "";
  for (auto piece : fields(*block, kBlockSeparators)) {
    piece = support::trimUnicodeSpace(piece);
    if (isBuiltinName(piece) || isCommentPiece(piece) || isAddress(piece) || isRange(piece)) continue;
    return std::string(piece);
  }
  return "";
}

std::vector<std::string> extractBindBlockIPs(std::string_view text, std::string_view directive,
                                             const BindACLTable& acls) {
  const std::string word = lowerASCII(directive);
  std::vector<std::string> out;
  for (std::size_t at = findFold(text, word, 0); at != std::string_view::npos;
       at = findFold(text, word, at + word.size())) {
    auto block = blockAfter(text, at + word.size());
    // The loop header still moves past the word, so an occurrence without a complete block after
    // it cannot stall the search.
    if (!block) continue;
    for (auto piece : fields(*block, kBlockSeparators)) {
      piece = support::trimUnicodeSpace(piece);
      if (piece.empty() || piece == "any" || isCommentPiece(piece)) continue;
      if (auto entry = addressEntry(piece)) {
        // Duplicates are kept when blocks repeat an address; missingNodeIPs, which collects single
        // addresses in a set, is not affected by them.
        out.push_back(std::move(*entry));
      } else {
        appendACLEntries(out, acls, piece);
      }
    }
  }
  return out;
}

std::pair<std::string, std::vector<std::string>> effectiveRecursionACL(std::string_view optionsText) {
  for (const char* name : {"allow-recursion", "allow-query-cache", "allow-query"}) {
    // A directive that is set but empty also ends the search, since bindOptionList tells an empty
    // block from an absent one.
    if (auto list = bindOptionList(optionsText, name)) return {name, std::move(*list)};
  }
  return {"the built-in default", {"localnets", "localhost"}};
}

std::string formatBindEntries(const std::vector<std::string>& list) {
  constexpr std::size_t kShown = 6;
  if (list.size() <= kShown) return support::join(list, "; ");
  std::vector<std::string> shown(list.begin(), list.begin() + kShown);
  return fmt::format("{}; … +{} more", support::join(shown, "; "), list.size() - kShown);
}

// Folds case and trims by itself, so a value can be passed as it stands in the text.
bool isBindYes(std::string_view value) {
  const std::string v = lowerASCII(support::trimUnicodeSpace(value));
  return v == "yes" || v == "true" || v == "1";
}

}  // namespace vodarurer::dns::bind
