#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The zone statements written in one BIND configuration file, with their
// exact extent, for the force removal that cuts a zone out of named.conf
// itself. The text is read by the statement reader as named reads it, so a
// statement that was commented out is not one, and neither is a brace
// inside a string.
namespace vodarurer::dns::bind {

struct ZoneStanza {
  std::size_t start = 0;  // at "zone"
  std::size_t end = 0;    // just after the ";" that ends the statement
  std::string name;       // as written, without quotes, escapes kept
};

// Every zone statement of the server (at the top level or directly inside a
// view) that this text holds whole, in order, nested blocks included.
std::vector<ZoneStanza> findZoneStanzas(std::string_view text);

// The text without the statements of the zone (canonical form; see
// zonevalidate::sameZone), each cut as statementCut cuts it: a statement
// appended at the end of the file goes without a trace. Nothing when there
// was none.
std::optional<std::string> removeZoneStanzas(std::string_view text, std::string_view zone);

}  // namespace vodarurer::dns::bind
