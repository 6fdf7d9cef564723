#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Zone statements found in the text of a BIND configuration file, with
// their exact extent, for the edits and lookups that work on named.conf
// itself. Comments are skipped, so a statement that was commented out is
// neither removed nor taken for the zone's current one.
namespace vodarurer::dns::manage {

// The text with every comment ("/* */", "//", "#"; not inside quoted
// strings) replaced by blanks, line feeds kept: same length, same offsets.
std::string blankComments(std::string_view text);

struct ZoneStanza {
  std::size_t start = 0;  // at "zone"
  std::size_t end = 0;    // just after the ";" that ends the statement
  std::string name;       // as written between the quotes
  // The statement's own file clause (not one inside a nested block).
  std::optional<std::string> file;
};

// Every statement "zone "<name>" [IN] { ... };" outside comments, in order.
// The whole statement counts, nested blocks such as allow-transfer lists
// included; a brace or semicolon inside a quoted string does not. A
// statement without its closing brace and semicolon is not one.
std::vector<ZoneStanza> findZoneStanzas(std::string_view text);

// The text without the statements of the zone whose name, compared without
// regard to letter case, is exactly `zone`: each goes with the white space
// around it and leaves one line feed. Nothing when there was none.
std::optional<std::string> removeZoneStanzas(std::string_view text, std::string_view zone);

}  // namespace vodarurer::dns::manage
