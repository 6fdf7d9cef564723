/*
 * Trims and lower-cases an engine name, then maps its aliases, so " PDNS " gives "powerdns"; blank
 * input gives an empty string.
 */
#include "dns/compat.h"

#include "support/utf8.h"

namespace vodarurer::dns {

std::string CanonicalType(std::string_view name) {
  std::string lower = support::toLowerUnicode(support::trimUnicodeSpace(name));
  if (lower == "bind" || lower == "bind9" || lower == "named") return "bind";
  if (lower == "pdns" || lower == "powerdns") return "powerdns";
  return lower;
}

}  // namespace vodarurer::dns
