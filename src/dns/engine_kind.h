#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

// The DNS engines the program knows, and the one place where their names
// and spellings are mapped.
namespace vodarurer::dns {

enum class EngineKind { bind, powerdns };

// "bind" or "powerdns": the name in the configuration, the log and the
// controller's reports.
std::string_view engineName(EngineKind kind);

// "BIND" or "PowerDNS", as the backends call themselves.
std::string_view engineDisplayName(EngineKind kind);

// "named" or "pdns_server": the exact name its server runs under in the
// process table.
std::string_view engineProcessName(EngineKind kind);

// The account its server runs as when not as root, the first that the
// machine's account files list: Debian's "bind" and Red Hat's "named" for
// BIND, "pdns" for PowerDNS on both.
const std::vector<std::string>& engineServerAccounts(EngineKind kind);

// The tag of its lines in the log: "[bind]" or "[pdns]".
std::string_view engineLogTag(EngineKind kind);

// The engine a text names: the engine names, the display names and the
// older spellings BIND9, NAMED and PDNS, in any letter case, blanks around
// them ignored. Nothing for any other text.
std::optional<EngineKind> parseEngineKind(std::string_view text);

// The engine a configured name stands for; "unknown engine %q" with the
// name as given otherwise.
Result<EngineKind> engineNamed(std::string_view name);

// The engine name of a spelling; any other text trimmed and lower-cased.
std::string CanonicalType(std::string_view name);

}  // namespace vodarurer::dns
