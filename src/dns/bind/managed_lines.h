#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one-line zone statements of the managed include file, and the texts
// that tie the include into named.conf. Lines are read with the statement
// reader, as named reads them.
namespace vodarurer::dns::bind {

// zone "<zone>" IN { type master; file "<file>"; };
std::string zoneStatementLine(const std::string& zone, const std::string& file);

// include "<path>";
std::string includeLine(const std::string& path);

// The reason a text may not stand between the quotes of a zone statement:
// "quote", "newline", "semicolon" or "backslash" (named reads it as an
// escape, and would look for another file than the one written); nothing
// when it may.
std::optional<std::string> bindStanzaUnsafeValue(std::string_view text);

// The first zone statement of a line, read as named reads it (a statement
// inside a comment is none): the zone's name as written, without quotes,
// escapes kept (zonevalidate::sameZone compares it), and its file (empty
// when it names none).
struct ManagedEntry {
  std::string name;
  std::string file;
};
std::optional<ManagedEntry> parseManagedLine(std::string_view line);

// Whether the line's zone statement declares the zone (canonical form).
bool declaresZone(std::string_view line, std::string_view zone);

}  // namespace vodarurer::dns::bind
