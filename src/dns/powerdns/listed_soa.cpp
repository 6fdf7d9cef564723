/*
 * Finds a zone's SOA record in a listing, splits it into its parts, and writes the content again
 * from changed values. The numbers array, kSOANumberNames and kSOANumberFields are walked by the
 * same index, so their orders must agree.
 */
#include "dns/powerdns/listed_soa.h"

#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "support/lines.h"
#include "support/textfmt.h"
#include "zonefile/zone_number.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::dns::powerdns {

namespace {

std::vector<std::string> fields(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string field; in >> field;) out.push_back(field);
  return out;
}

Result<std::int64_t> number(const std::string& field, std::string_view what) {
  auto value = zonefile::parsePlainNumber(field);
  if (!value) return fail(fmt::format("{} is not a plain number: {}", what, support::quote(field)));
  return std::int64_t(*value);
}

}  // namespace

Result<ListedSOA> findSOA(std::string_view listing, std::string_view zone) {
  support::LineScanner lines(listing, support::kMaxLine1MiB);
  while (auto line = lines.next()) {
    // The content, last, may hold blanks of its own.
    std::vector<std::string_view> parts;
    // Four cuts at tabs leave the content in rest: "example.org\t3600\tIN\tSOA\tns1 admin 7 10800
    // 3600 604800 300" gives parts "example.org", "3600", "IN" and "SOA", and rest starts at
    // "ns1".
    std::string_view rest = *line;
    while (parts.size() < 4) {
      auto tab = rest.find('\t');
      if (tab == std::string_view::npos) break;
      parts.push_back(rest.substr(0, tab));
      rest.remove_prefix(tab + 1);
    }
    // Lines with fewer than four tabs are passed over. The first SOA line of the zone decides: if
    // it is malformed, the search fails instead of going on.
    if (parts.size() < 4 || !zonevalidate::sameZone(parts[0], zone) || parts[3] != "SOA") continue;

    const std::string shown = support::quote(*line);
    auto ttl = number(std::string(parts[1]), "SOA TTL");
    if (!ttl) return failWrap("SOA record of " + std::string(zone) + " " + shown, ttl.error());
    const auto words = fields(rest);
    // This count also keeps words[i + 2] below within bounds.
    if (words.size() != 7) return fail(fmt::format("SOA record of {} does not have 7 fields: {}", zone, shown));
    ListedSOA soa{.ttl = *ttl, .content = std::string(rest), .primary = words[0], .mailbox = words[1]};
    for (std::size_t i = 0; i < soa.numbers.size(); i++) {
      // The two names come first, so in "ns1 admin 7 10800 3600 604800 300" index 0 reads 7 and
      // index 4 reads 300.
      auto value = number(words[i + 2], "SOA " + std::string(zonefile::kSOANumberNames[i]));
      if (!value) return failWrap("SOA record of " + std::string(zone) + " " + shown, value.error());
      soa.numbers[i] = *value;
    }
    return soa;
  }
  // The loop also ends when the scanner fails, so its error is reported before concluding that the
  // record is absent.
  if (lines.error()) return fail(*lines.error());
  return fail("no SOA record for " + std::string(zone) + " in the zone's records");
}

zonefile::SOAValues soaValues(const ListedSOA& soa) {
  zonefile::SOAValues values;
  values.TTL = soa.ttl;
  values.Present[std::string(zonefile::kTTLName)] = true;
  for (std::size_t i = 0; i < soa.numbers.size(); i++) {
    values.*zonefile::kSOANumberFields[i] = soa.numbers[i];
    values.Present[std::string(zonefile::kSOANumberNames[i])] = true;
  }
  return values;
}

// The names come from the record and the numbers from values; the TTL is not part of the content.
// Single spaces join them, so the text can differ from soa.content even with equal numbers.
std::string soaContent(const ListedSOA& soa, const zonefile::SOAValues& values) {
  std::string content = soa.primary + " " + soa.mailbox;
  for (auto field : zonefile::kSOANumberFields) content += " " + std::to_string(values.*field);
  return content;
}

}  // namespace vodarurer::dns::powerdns
