#include "dns/bind/options_text.h"

#include <re2/re2.h>

#include <memory>

#include "dns/bind/comments.h"
#include "support/ipaddr.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

std::string_view trimBlanks(std::string_view s) { return support::trimUnicodeSpace(s); }

// An entry's address: trimmed, one trailing ";" removed, trimmed again.
std::optional<std::string> entryAddress(std::string_view entry) {
  entry = trimBlanks(entry);
  if (!entry.empty() && entry.back() == ';') entry.remove_suffix(1);
  return support::canonicalIP(trimBlanks(entry));
}

std::unique_ptr<RE2> compile(const std::string& pattern) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return std::make_unique<RE2>(pattern, options);
}

std::string escaped(std::string_view directive) { return RE2::QuoteMeta(re2::StringPiece(directive.data(), directive.size())); }

std::string simpleStatementPattern(std::string_view directive) {
  return "(?is)\\b" + escaped(directive) + "\\s*\\{[^}]*\\}\\s*;";
}

int countMatches(std::string_view text, const RE2& re) {
  int count = 0;
  re2::StringPiece input(text.data(), text.size());
  std::size_t pos = 0;
  re2::StringPiece match;
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    count++;
    std::size_t end = std::size_t(match.data() - text.data()) + match.size();
    pos = match.empty() ? end + 1 : end;
  }
  return count;
}

const RE2& notifyOffPattern() {
  static const auto re = compile(R"((?im)(^|[^\w-])notify[ \t]+(?:no|false|0)[ \t]*;[ \t]*)");
  return *re;
}

}  // namespace

std::vector<std::string> parseBraceList(std::string_view text, std::string_view directive) {
  const std::string clean = stripBindComments(text);
  const auto re = compile("(?is)\\b" + escaped(directive) + "\\s*\\{([^}]*)\\}");
  std::vector<std::string> entries;
  re2::StringPiece input(clean);
  re2::StringPiece inside;
  while (RE2::FindAndConsume(&input, *re, &inside)) {
    std::string_view list(inside.data(), inside.size());
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t semi = list.find(';', start);
      if (semi == std::string_view::npos) semi = list.size();
      std::string_view piece = trimBlanks(list.substr(start, semi - start));
      if (!piece.empty()) entries.emplace_back(piece);
      start = semi + 1;
    }
  }
  return entries;
}

bool canManageDirective(std::string_view text, std::string_view directive) {
  const std::string clean = stripBindComments(text);
  const auto mentions = compile("(?i)\\b" + escaped(directive) + "\\b");
  const auto statements = compile(simpleStatementPattern(directive));
  return countMatches(clean, *mentions) == countMatches(clean, *statements);
}

AddressSet parseOwnedSlaves(std::string_view text, std::string_view tag) {
  const auto re = compile("(?m)^[ \\t]*//[ \\t]*moor:" + escaped(tag) + "=([^\\r\\n]*)");
  AddressSet owned;
  re2::StringPiece rest;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re, &rest)) return owned;
  std::string_view list(rest.data(), rest.size());
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    if (auto ip = support::canonicalIP(trimBlanks(list.substr(start, comma - start)))) owned.insert(*ip);
    start = comma + 1;
  }
  return owned;
}

std::vector<std::string> subtractOwned(const std::vector<std::string>& entries, const AddressSet& owned) {
  if (owned.empty()) return entries;
  std::vector<std::string> out;
  for (const auto& e : entries) {
    auto ip = entryAddress(e);
    if (ip && owned.count(*ip)) continue;
    out.push_back(e);
  }
  return out;
}

std::vector<std::string> mergeEntries(const std::vector<std::string>& existing,
                                      const std::vector<std::string>& additions) {
  std::vector<std::string> out;
  std::set<std::string> seenAddresses, seenVerbatim;
  auto take = [&](std::string_view raw) {
    std::string_view entry = trimBlanks(raw);
    if (!entry.empty() && entry.back() == ';') entry.remove_suffix(1);
    entry = trimBlanks(entry);
    if (entry.empty()) return;
    if (auto ip = support::canonicalIP(entry)) {
      if (seenAddresses.insert(*ip).second) out.push_back(*ip);
    } else if (seenVerbatim.emplace(entry).second) {
      out.emplace_back(entry);
    }
  };
  for (const auto& e : existing) take(e);
  for (const auto& e : additions) take(e);
  return out;
}

std::string joinEntries(const std::vector<std::string>& entries) {
  std::string out;
  for (const auto& e : entries) out += e + "; ";
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> normalizeIPs(const std::vector<std::string>& ips) { return support::canonicalIPList(ips); }

AddressSet ipMemberSet(const std::vector<std::string>& entries) {
  AddressSet set;
  for (const auto& e : entries) {
    if (auto ip = entryAddress(e)) set.insert(*ip);
  }
  return set;
}

std::string stripManagedBlock(std::string_view text) {
  std::size_t begin = text.find(kManagedBegin);
  if (begin == std::string_view::npos) return std::string(text);
  std::size_t start = begin;
  while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) start--;
  std::size_t end = text.find(kManagedEnd, begin + kManagedBegin.size());
  if (end == std::string_view::npos) return std::string(text.substr(0, start));
  end += kManagedEnd.size();
  while (end < text.size() && (text[end] == '\n' || text[end] == '\r')) end++;
  return std::string(text.substr(0, start)) + std::string(text.substr(end));
}

std::string stripOptionsDirective(std::string_view text, std::string_view directive) {
  const auto re = compile("(?is)[ \\t]*\\b" + escaped(directive) + "\\s*\\{[^}]*\\}\\s*;[ \\t]*\\n?");
  std::string out(text);
  RE2::GlobalReplace(&out, *re, "");
  return out;
}

bool notifyDisabled(std::string_view text) {
  return RE2::PartialMatch(stripBindComments(text), notifyOffPattern());
}

std::string removeNotifyDisabled(std::string_view text) {
  std::string out(text);
  RE2::GlobalReplace(&out, notifyOffPattern(), "\\1");
  return out;
}

bool optionsCoverSlaves(std::string_view inside, const std::vector<std::string>& slaves,
                        const AddressSet& ownedTransfer, const AddressSet& ownedNotify) {
  if (slaves.empty()) return false;
  const AddressSet transfer = ipMemberSet(parseBraceList(inside, "allow-transfer"));
  const AddressSet notify = ipMemberSet(parseBraceList(inside, "also-notify"));
  for (const auto& slave : slaves) {
    if (!transfer.count(slave) || !notify.count(slave)) return false;
  }
  if (notifyDisabled(inside)) return false;
  const AddressSet current(slaves.begin(), slaves.end());
  for (const auto& ip : ownedTransfer) {
    if (!current.count(ip) && transfer.count(ip)) return false;
  }
  for (const auto& ip : ownedNotify) {
    if (!current.count(ip) && notify.count(ip)) return false;
  }
  return true;
}

}  // namespace vodarurer::dns::bind
