/*
 * Maps an engine to its fixed names and reads text back into an engine through one spelling table.
 * parseEngineKind does the matching; engineNamed and CanonicalType build on it and differ in what
 * an unknown text gives: an error or a tidied text.
 */
#include "dns/engine_kind.h"

#include <fmt/format.h>

#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns {

namespace {

struct Spelling {
  std::string_view upper;
  EngineKind kind;
};

// Entries must be upper case, because the text is raised before it is compared.
constexpr Spelling kSpellings[] = {
    {"BIND", EngineKind::bind},   {"BIND9", EngineKind::bind},        {"NAMED", EngineKind::bind},
    {"PDNS", EngineKind::powerdns}, {"POWERDNS", EngineKind::powerdns},
};

}  // namespace

std::string_view engineName(EngineKind kind) { return kind == EngineKind::bind ? "bind" : "powerdns"; }

std::string_view engineDisplayName(EngineKind kind) { return kind == EngineKind::bind ? "BIND" : "PowerDNS"; }

std::string_view engineProcessName(EngineKind kind) { return kind == EngineKind::bind ? "named" : "pdns_server"; }

const std::vector<std::string>& engineServerAccounts(EngineKind kind) {
  // Static, so the returned reference stays valid after the call.
  static const std::vector<std::string> bind{"bind", "named"}, powerdns{"pdns"};
  return kind == EngineKind::bind ? bind : powerdns;
}

std::string_view engineLogTag(EngineKind kind) { return kind == EngineKind::bind ? "[bind]" : "[pdns]"; }

std::optional<EngineKind> parseEngineKind(std::string_view text) {
  // " Bind9 " becomes "BIND9" and matches; "bind 9" keeps its inner blank and matches nothing.
  const std::string upper = support::toUpperASCII(support::trimUnicodeSpace(text));
  for (const auto& spelling : kSpellings) {
    if (upper == spelling.upper) return spelling.kind;
  }
  return std::nullopt;
}

Result<EngineKind> engineNamed(std::string_view name) {
  if (auto kind = parseEngineKind(name)) return *kind;
  return fail(fmt::format("unknown engine {}", support::quote(name)));
}

std::string CanonicalType(std::string_view name) {
  if (auto kind = parseEngineKind(name)) return std::string(engineName(*kind));
  return support::toLowerUnicode(support::trimUnicodeSpace(name));
}

}  // namespace vodarurer::dns
