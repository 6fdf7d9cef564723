#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one-line zone statements of the managed include file, and the texts
// that tie the include into named.conf.
namespace vodarurer::dns::bind {

// zone "<zone>" IN { type master; file "<file>"; };
std::string zoneStatementLine(const std::string& zone, const std::string& file);

// include "<path>";
std::string includeLine(const std::string& path);

// The reason a text may not stand between the quotes of a zone statement:
// "quote", "newline" or "semicolon"; nothing when it may.
std::optional<std::string> bindStanzaUnsafeValue(std::string_view text);

// The canonical zone of the zone statement that begins the (trimmed) line;
// empty when the line is no such statement or its name is not a valid zone.
std::string normalizeZoneFromLine(std::string_view line);

// A line written as zoneStatementLine writes it (any spacing, keywords in
// any case): the zone's name as written and its file.
struct ManagedEntry {
  std::string name;
  std::string file;
};
std::optional<ManagedEntry> parseManagedLine(std::string_view line);

}  // namespace vodarurer::dns::bind
