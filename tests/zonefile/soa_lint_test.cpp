/*
 * Feeds hand-made SOA values to LintSOA and compares the complete list of findings, text and order
 * included. The helper values() builds the input and marks which fields exist, as the rules must
 * tell an absent field from a zero one. Limits are tested from both sides, and a last test runs
 * the library's default policy through the same rules.
 */
#include "zonefile/soa_lint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zonefile = vodarurer::zonefile;
using zonefile::Severity;
using zonefile::SOAFinding;

namespace {

// Values with the named fields present; -1 leaves a field out.
zonefile::SOAValues values(std::int64_t ttl, std::int64_t refresh, std::int64_t retry, std::int64_t expire,
                         std::int64_t minimum) {
  zonefile::SOAValues v;
  // The serial is always there, and no expected finding concerns it.
  v.Serial = 2024010101;
  v.Present["serial"] = true;
  // Sets the member of v through a reference and marks its name present in the same call, so the
  // two agree. A negative value does neither, which leaves the member at its default.
  auto put = [&](const char* name, std::int64_t value, std::int64_t& field) {
    if (value < 0) return;
    field = value;
    v.Present[name] = true;
  };
  put("ttl", ttl, v.TTL);
  put("refresh", refresh, v.Refresh);
  put("retry", retry, v.Retry);
  put("expire", expire, v.Expire);
  put("minimum", minimum, v.Minimum);
  return v;
}

// Fits only cases with retry 3600, because a finding repeats the judged value.
const SOAFinding kRetryNotBelowRefresh = {
    "retry", 3600, Severity::danger,
    "retry >= refresh; a slave that misses a refresh keeps retrying at the wrong cadence", 7200};

}  // namespace

// A limit itself passes and one second beyond it does not: $TTL 86400 and 60 are fine, 86401 and
// 59 are reported. An expire under a week gets that finding alone, even when it is 100 and refresh
// plus retry is 200000. In the absent-value case, a missing refresh taken as 0 would trip two
// rules, since retry 604800 is not below 0 and expire equals 0 + 604800.
TEST(LintSOA, JudgesEachRuleAtItsEdges) {
  struct Case {
    const char* name;
    zonefile::SOAValues v;
    std::vector<SOAFinding> findings;
  } cases[] = {
      {"sound values", values(3600, 3600, 600, 1209600, 300), {}},
      {"edges that pass", values(86400, 1200, 60, 604800, 86400), {}},
      {"edges that pass, upper", values(60, 86400, 7200, 3600000, 900), {}},
      {"retry equal to refresh", values(3600, 3600, 3600, 1209600, 300), {kRetryNotBelowRefresh}},
      {"expire under a week: no comparison with refresh+retry", values(3600, 3600, 600, 86400, 300),
       {{"expire", 86400, Severity::danger,
         "expire < 1 week; slaves stop answering for the zone after a short master outage", 1209600}}},
      {"expire one second short of a week", values(3600, 3600, 600, 604799, 300),
       {{"expire", 604799, Severity::danger,
         "expire < 1 week; slaves stop answering for the zone after a short master outage", 1209600}}},
      {"expire not above refresh+retry, refresh high", values(3600, 1209600, 7200, 1209600, 300),
       {{"expire", 1209600, Severity::danger, "expire is not comfortably larger than refresh+retry", 1209600},
        {"refresh", 1209600, Severity::warn, "refresh is high; slaves lag if a NOTIFY is ever missed", 86400}}},
      {"TTL high", values(86401, 3600, 600, 1209600, 300),
       {{"ttl", 86401, Severity::warn, "$TTL is high; record changes take a long time to propagate", 3600}}},
      {"TTL low", values(59, 3600, 600, 1209600, 300),
       {{"ttl", 59, Severity::warn, "$TTL is very low; expect heavy query volume", 300}}},
      {"negative-cache TTL high", values(3600, 3600, 600, 1209600, 86401),
       {{"minimum", 86401, Severity::warn, "negative-cache TTL is high; NXDOMAIN/typos stay cached a long time", 900}}},
      {"refresh and retry low", values(3600, 1199, 59, 1209600, 300),
       {{"refresh", 1199, Severity::warn,
         "refresh is low; unnecessary load on the master (NOTIFY already syncs slaves quickly)", 3600},
        {"retry", 59, Severity::warn, "retry is very low", 300}}},
      {"dangers come before warnings",
       values(30, 100000, 100000, 100, 100000),
       {{"retry", 100000, Severity::danger,
         "retry >= refresh; a slave that misses a refresh keeps retrying at the wrong cadence", 7200},
        {"expire", 100, Severity::danger,
         "expire < 1 week; slaves stop answering for the zone after a short master outage", 1209600},
        {"ttl", 30, Severity::warn, "$TTL is very low; expect heavy query volume", 300},
        {"minimum", 100000, Severity::warn, "negative-cache TTL is high; NXDOMAIN/typos stay cached a long time", 900},
        {"refresh", 100000, Severity::warn, "refresh is high; slaves lag if a NOTIFY is ever missed", 86400}}},
      {"rules that compare with an absent value do not apply", values(-1, -1, 604800, 604800, -1), {}},
      {"without $TTL only the SOA is judged", values(-1, 3600, 3600, 1209600, 300), {kRetryNotBelowRefresh}},
      {"without the SOA only $TTL is judged", values(10, -1, -1, -1, -1),
       {{"ttl", 10, Severity::warn, "$TTL is very low; expect heavy query volume", 300}}},
  };
  // Vector equality also checks the order: dangers first, then warnings, with ttl, minimum and
  // refresh in that sequence. EXPECT lets the remaining cases run.
  for (const auto& c : cases) EXPECT_EQ(zonefile::LintSOA(c.v), c.findings) << c.name;
}

TEST(LintSOA, TheDefaultPolicyPasses) {
  auto p = zonefile::defaultSOAPolicy();
  // Dereferencing needs a policy that sets all five fields; an unset one would be undefined
  // behaviour, not a failed check.
  EXPECT_EQ(zonefile::LintSOA(values(*p.TTL, *p.Refresh, *p.Retry, *p.Expire, *p.Minimum)),
            std::vector<SOAFinding>{});
}
