#include "zonefile/soa_locate.h"

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "support/textfmt.h"
#include "zonefile/soa_types.h"
#include "zonefile/zone_number.h"

namespace vodarurer::zonefile {

namespace {

// Owner, TTL, class, type, two names, five numbers and one more to notice
// extra input: all that is needed of any record.
constexpr std::size_t kKeptTokens = 12;

// Values come from the file; keep a runaway one from flooding the message.
std::string shown(std::string_view token) {
  constexpr std::size_t kMaxShown = 40;
  if (token.size() <= kMaxShown) return support::quote(token);
  return support::quote(token.substr(0, kMaxShown)) + "...";
}

Error numberError(std::string_view what, std::string_view token, ZoneNumberError e, bool plain) {
  if (e == ZoneNumberError::outOfRange) return Error(fmt::format("{} is out of range: {}", what, shown(token)));
  if (plain) return Error(fmt::format("{} is not a plain number: {}", what, shown(token)));
  return Error(fmt::format("{} is not a valid time value: {}", what, shown(token)));
}

bool isClass(std::string_view token) {
  for (std::string_view c : {"in", "ch", "chaos", "hs", "hesiod"}) {
    if (tokenIs(token, c)) return true;
  }
  if (token.size() <= 5 || !tokenIs(token.substr(0, 5), "class")) return false;
  return parsePlainNumber(token.substr(5)).has_value();
}

bool isTTL(std::string_view token) { return parseTimeValue(token).has_value(); }

Result<SOANumber> readDollarTTL(std::string_view text, const ZoneRecord& record) {
  if (record.tokenCount < 2) return fail("$TTL directive has no value");
  const ZoneToken& token = record.tokens[1];
  auto value = parseTimeValue(token.in(text));
  if (!value) return fail(numberError("$TTL", token.in(text), value.error(), false));
  return SOANumber{token, *value};
}

// The five numbers of an SOA record whose type token is at typeAt.
Result<std::vector<SOANumber>> readSOANumbers(std::string_view text, const ZoneRecord& record,
                                              std::size_t typeAt) {
  if (record.unclosed) return fail("SOA record has an unclosed parenthesis");
  static constexpr std::string_view kParts[] = {"name server", "mailbox", "serial", "refresh",
                                                "retry",       "expire",  "minimum"};
  constexpr std::size_t kPartCount = std::size(kParts);
  const std::size_t given = record.tokenCount - typeAt - 1;
  if (given < kPartCount) {
    std::vector<std::string> missing(std::begin(kParts) + given, std::end(kParts));
    return fail("SOA record is incomplete: missing " + support::join(missing, ", "));
  }
  if (given > kPartCount) {
    return fail("SOA record has extra input after the minimum: " +
                shown(record.tokens[typeAt + 1 + kPartCount].in(text)));
  }
  std::vector<SOANumber> numbers;
  for (std::size_t i = 0; i < kSOANumberNames.size(); i++) {
    const ZoneToken& token = record.tokens[typeAt + 3 + i];
    // The serial is a plain number to BIND; only the timers take units.
    const bool plain = i == 0;
    auto value = plain ? parsePlainNumber(token.in(text)) : parseTimeValue(token.in(text));
    if (!value) {
      return fail(numberError("SOA " + std::string(kSOANumberNames[i]), token.in(text), value.error(), plain));
    }
    numbers.push_back(SOANumber{token, *value});
  }
  return numbers;
}

// Where the type of a record stands: after the owner, if any, and at most a
// TTL and a class in either order. Nothing when the record is too short.
std::optional<std::size_t> typePosition(std::string_view text, const ZoneRecord& record) {
  std::size_t at = record.ownerGiven ? 1 : 0;
  bool ttlSeen = false, classSeen = false;
  while (at < record.tokens.size()) {
    std::string_view token = record.tokens[at].in(text);
    if (!ttlSeen && isTTL(token)) {
      ttlSeen = true;
    } else if (!classSeen && isClass(token)) {
      classSeen = true;
    } else {
      return at;
    }
    at++;
  }
  return std::nullopt;
}

}  // namespace

Result<SOALayout> locateSOA(std::string_view text) {
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    return fail(fmt::format("not a zone file: binary data (a NUL byte at offset {})",
                            static_cast<const char*>(nul) - text.data()));
  }
  SOALayout layout;
  bool soaFound = false;
  ZoneRecordScanner scanner(text, kKeptTokens);
  while (auto record = scanner.next()) {
    std::string_view first = record->tokens[0].in(text);
    if (record->ownerGiven && first.starts_with('$')) {
      if (tokenIs(first, "$include")) layout.hasInclude = true;
      if (!layout.ttl && tokenIs(first, "$ttl")) {
        auto ttl = readDollarTTL(text, *record);
        if (!ttl) return fail(ttl.error());
        layout.ttl = *ttl;
      }
    } else if (!soaFound) {
      auto typeAt = typePosition(text, *record);
      if (typeAt && tokenIs(record->tokens[*typeAt].in(text), "soa")) {
        auto numbers = readSOANumbers(text, *record, *typeAt);
        if (!numbers) return fail(numbers.error());
        layout.soa = std::move(*numbers);
        soaFound = true;
      }
    }
    if (soaFound && layout.ttl) break;
  }
  return layout;
}

}  // namespace vodarurer::zonefile
