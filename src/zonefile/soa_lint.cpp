/*
 * Compares the SOA timers and $TTL, in seconds, with fixed limits and collects one finding for
 * each rule that is met. Each rule asks has() before it uses a field, so an absent timer is never
 * judged by whatever its member holds. Findings come out in the order of the blocks, so a new
 * danger rule belongs above the first warning; an empty result means that no rule applied.
 */
#include "zonefile/soa_lint.h"

namespace vodarurer::zonefile {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kWeek = 7 * kDay;

}  // namespace

std::vector<SOAFinding> LintSOA(const SOAValues& v) {
  std::vector<SOAFinding> out;
  // The suggestion is a constant chosen for each rule, not worked out from the other timers.
  auto danger = [&](const char* field, std::int64_t value, const char* message, std::int64_t suggest) {
    out.push_back(SOAFinding{field, value, Severity::danger, message, suggest});
  };
  auto warn = [&](const char* field, std::int64_t value, const char* message, std::int64_t suggest) {
    out.push_back(SOAFinding{field, value, Severity::warn, message, suggest});
  };

  // Equal values count too: retry 3600 with refresh 3600 is a danger.
  if (v.has("retry") && v.has("refresh") && v.Retry >= v.Refresh) {
    danger("retry", v.Retry, "retry >= refresh; a slave that misses a refresh keeps retrying at the wrong cadence",
           7200);
  }
  if (v.has("expire")) {
    // The week is tested first, so expire gets at most one finding. Exactly 604800 passes here but
    // still fails below if refresh and retry add up to that much.
    if (v.Expire < kWeek) {
      danger("expire", v.Expire, "expire < 1 week; slaves stop answering for the zone after a short master outage",
             1209600);
    } else if (v.has("refresh") && v.has("retry") && v.Refresh + v.Retry >= v.Expire) {
      danger("expire", v.Expire, "expire is not comfortably larger than refresh+retry", 1209600);
    }
  }

  if (v.has("ttl")) {
    // Both limits are allowed values: 86400 and 60 give no warning.
    if (v.TTL > kDay) {
      warn("ttl", v.TTL, "$TTL is high; record changes take a long time to propagate", 3600);
    } else if (v.TTL < 60) {
      warn("ttl", v.TTL, "$TTL is very low; expect heavy query volume", 300);
    }
  }
  if (v.has("minimum") && v.Minimum > kDay) {
    warn("minimum", v.Minimum, "negative-cache TTL is high; NXDOMAIN/typos stay cached a long time", 900);
  }
  if (v.has("refresh")) {
    if (v.Refresh < 1200) {
      warn("refresh", v.Refresh, "refresh is low; unnecessary load on the master (NOTIFY already syncs slaves quickly)",
           3600);
    } else if (v.Refresh > kDay) {
      warn("refresh", v.Refresh, "refresh is high; slaves lag if a NOTIFY is ever missed", 86400);
    }
  }
  // Independent of the first rule, so retry 30 with refresh 20 is reported twice, as a danger and
  // as a warning.
  if (v.has("retry") && v.Retry < 60) warn("retry", v.Retry, "retry is very low", 300);
  return out;
}

}  // namespace vodarurer::zonefile
