// The SOA reader and rewriter over one zone file's text: the first line of
// the input is the request, up to five numbers for $TTL, refresh, retry,
// expire and minimum ("-" or nothing leaves one alone) and a sixth field
// "bump" to bump the serial; the rest is the zone file.
//
// Reading and locating agree; a rewrite changes only the digits of the
// values concerned, reads back as asked, and applied once more changes
// nothing; a refused rewrite comes with an error and no text; the marked
// serial bump changes only the marked digits and reads back as the next
// serial.
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "fuzz_support.h"
#include "zonefile/soa_locate.h"
#include "zonefile/soa_read.h"
#include "zonefile/soa_rewrite.h"
#include "zonefile/soa_serial.h"

using namespace vodarurer;
using namespace vodarurer::zonefile;
using fuzz::shown;

namespace {

std::optional<std::int64_t> number(std::string_view field) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

SOAParams request(std::string_view line) {
  const auto fields = fuzz::splitParts(line, ",");
  auto at = [&](std::size_t i) { return i < fields.size() ? number(fields[i]) : std::nullopt; };
  return SOAParams{.TTL = at(0), .Refresh = at(1), .Retry = at(2), .Expire = at(3), .Minimum = at(4),
                   .BumpSerial = fields.size() > 5 && fields[5] == "bump"};
}

// The text with the given ranges cut out: what a rewrite of those values
// must leave as it was.
std::string without(std::string_view text, std::vector<ZoneToken> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const ZoneToken& a, const ZoneToken& b) { return a.start < b.start; });
  std::string out;
  std::size_t from = 0;
  for (const auto& r : ranges) {
    out.append(text.substr(from, r.start - from));
    from = r.end;
  }
  out.append(text.substr(from));
  return out;
}

std::vector<ZoneToken> tokens(const SOALayout& layout) {
  std::vector<ZoneToken> out;
  if (layout.ttl) out.push_back(layout.ttl->token);
  for (const auto& n : layout.soa) out.push_back(n.token);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::asText(data, size);
  const SOAParams params = request(fuzz::takeLine(input));
  const std::string_view text = input;

  const auto layout = locateSOA(text);
  const auto values = parseSOAValues(text);
  if (!layout) {
    FUZZ_CHECK(!values, "read although it cannot be located: " + shown(text));
    FUZZ_CHECK(!applySOAChanges(text, params), "rewritten although it cannot be located");
    return 0;
  }
  if (values) {
    FUZZ_CHECK(values->has("serial") == !layout->soa.empty() && values->has(kTTLName) == layout->ttl.has_value(),
               "reading and locating disagree on what is there");
    if (!layout->soa.empty()) FUZZ_CHECK(values->Serial == layout->soa[0].value, "the serial read differs");
  }

  const auto changed = applySOAChanges(text, params);
  if (changed) {
    const auto after = locateSOA(changed->text);
    FUZZ_CHECK(after.has_value(), "a rewrite that no longer reads: " + shown(changed->text));
    FUZZ_CHECK(without(text, tokens(*layout)) == without(changed->text, tokens(*after)),
               "bytes other than the values changed:\n" + shown(changed->text));
    const std::array<std::optional<std::int64_t>, 4> timers = {params.Refresh, params.Retry, params.Expire,
                                                               params.Minimum};
    for (std::size_t i = 0; i < timers.size() && !after->soa.empty(); i++) {
      const std::int64_t want = timers[i] ? *timers[i] : layout->soa[i + 1].value;
      FUZZ_CHECK(after->soa[i + 1].value == want, "timer " + std::string(kSOANumberNames[i + 1]) + " reads back wrong");
    }
    if (params.TTL && after->ttl) FUZZ_CHECK(after->ttl->value == *params.TTL, "the TTL reads back wrong");
    if (params.BumpSerial) {
      FUZZ_CHECK(changed->oldSerial == layout->soa[0].value && changed->newSerial == nextSerial(layout->soa[0].value) &&
                     after->soa[0].value == changed->newSerial,
                 "the serial was not bumped to the next one");
    }
    SOAParams again = params;
    again.BumpSerial = false;
    const auto twice = applySOAChanges(changed->text, again);
    FUZZ_CHECK(twice && twice->text == changed->text, "the same timers set twice changed the text again");
  }

  if (const auto bumped = bumpMarkedSerial(text, "zone.db")) {
    const auto after = locateSOA(bumped->text);
    FUZZ_CHECK(after && !after->soa.empty() && after->soa[0].value == bumped->newSerial &&
                   bumped->newSerial == nextSerial(std::uint32_t(bumped->oldSerial)),
               "the marked serial does not read back as the next one:\n" + shown(bumped->text));
    FUZZ_CHECK(without(text, {layout->soa[0].token}) == without(bumped->text, {after->soa[0].token}),
               "the bump changed more than the serial's digits");
  }
  return 0;
}
