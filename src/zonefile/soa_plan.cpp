/*
 * Turns the current values and a request into a plan without touching any text. Every requested
 * timer and TTL is range-checked before the plan is built, so a bad value is refused even when the
 * field is absent and would only be skipped. The stages then run as timers, serial, TTL, which
 * fixes the order of the names in applied and skipped.
 */
#include "zonefile/soa_plan.h"

#include <optional>

#include <fmt/format.h>

#include "zonefile/soa_serial.h"

namespace vodarurer::zonefile {

namespace {

// BIND loads a larger $TTL but silently uses 0 instead.
constexpr std::int64_t kMaxTTL = 0x7FFFFFFF;
constexpr std::int64_t kMaxTimer = 0xFFFFFFFF;

Status checkRange(std::string_view field, const std::optional<std::int64_t>& value, std::int64_t max) {
  if (value && (*value < 0 || *value > max)) {
    return fail(fmt::format("{} {} is out of range (0 to {})", field, *value, max));
  }
  return {};
}

}  // namespace

Result<SOAPlan> planSOAChanges(const SOAValues& current, const SOAParams& params) {
  // Entry i pairs with index i + 1 of kSOANumberNames and kSOANumberFields, because index 0 there
  // is the serial: Refresh, at 0, meets "refresh" at 1. Reordering one without the others would
  // set the wrong timer.
  const std::optional<std::int64_t>* timers[] = {&params.Refresh, &params.Retry, &params.Expire, &params.Minimum};
  for (std::size_t i = 0; i < std::size(timers); i++) {
    if (auto st = checkRange(kSOANumberNames[i + 1], *timers[i], kMaxTimer); !st) return fail(st.error());
  }
  if (auto st = checkRange(kTTLName, params.TTL, kMaxTTL); !st) return fail(st.error());

  SOAPlan plan{.values = current};
  for (std::size_t i = 0; i < std::size(timers); i++) {
    if (!*timers[i]) continue;
    std::string name(kSOANumberNames[i + 1]);
    if (!current.has(name)) {
      plan.skipped.push_back(std::move(name));
      continue;
    }
    plan.values.*kSOANumberFields[i + 1] = **timers[i];
    plan.applied.push_back(std::move(name));
  }
  if (params.BumpSerial) {
    if (!current.has(kSOANumberNames[0])) return fail("unable to locate SOA serial");
    plan.oldSerial = current.Serial;
    // The step is taken in 32 bits, so 4294967295 gives 1 here, not 4294967296.
    plan.newSerial = nextSerial(std::uint32_t(current.Serial));
    plan.values.Serial = plan.newSerial;
    plan.applied.push_back(std::string(kSOANumberNames[0]));
  }
  if (params.TTL) {
    if (current.has(kTTLName)) {
      plan.values.TTL = *params.TTL;
      plan.applied.push_back(std::string(kTTLName));
    } else {
      plan.skipped.push_back(std::string(kTTLName));
    }
  }
  return plan;
}

}  // namespace vodarurer::zonefile
