#include "dns/bind/managed_lines.h"

#include <re2/re2.h>

#include "support/utf8.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::dns::bind {

std::string zoneStatementLine(const std::string& zone, const std::string& file) {
  return "zone \"" + zone + "\" IN { type master; file \"" + file + "\"; };";
}

std::string includeLine(const std::string& path) { return "include \"" + path + "\";"; }

std::optional<std::string> bindStanzaUnsafeValue(std::string_view text) {
  if (text.find('"') != std::string_view::npos) return "quote";
  if (text.find_first_of("\r\n") != std::string_view::npos) return "newline";
  if (text.find(';') != std::string_view::npos) return "semicolon";
  return std::nullopt;
}

std::string normalizeZoneFromLine(std::string_view line) {
  static const RE2 start(R"re((?i)^zone\s+"([^"]+)"\s+IN\s*\{)re");
  std::string name;
  if (!RE2::PartialMatch(support::trimUnicodeSpace(line), start, &name)) return "";
  auto zone = zonevalidate::Normalize(name);
  return zone ? *zone : "";
}

std::optional<ManagedEntry> parseManagedLine(std::string_view line) {
  static const RE2 entry(
      R"re((?i)^\s*zone\s+"([^"]+)"\s+IN\s*\{\s*type\s+master;\s*file\s+"([^"]+)";\s*\};\s*$)re");
  ManagedEntry found;
  if (!RE2::FullMatch(support::trimUnicodeSpace(line), entry, &found.name, &found.file)) return std::nullopt;
  return found;
}

}  // namespace vodarurer::dns::bind
