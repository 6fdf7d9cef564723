#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The records that the SOA engine reads, judges and writes: the $TTL
// directive and the five numbers of a zone's SOA record.
namespace vodarurer::zonefile {

// The SOA record's numbers in the order they are written.
inline constexpr std::array<std::string_view, 5> kSOANumberNames = {"serial", "refresh", "retry", "expire",
                                                                    "minimum"};
inline constexpr std::string_view kTTLName = "ttl";

// What a zone file says about its timers. Values are seconds (the serial a
// plain number) and zero when not found; Present names the values that were
// found, and only those may be judged.
struct SOAValues {
  std::string Zone{};
  std::string File{};
  std::int64_t TTL = 0;
  std::int64_t Serial = 0;
  std::int64_t Refresh = 0;
  std::int64_t Retry = 0;
  std::int64_t Expire = 0;
  std::int64_t Minimum = 0;
  std::map<std::string, bool> Present{};

  bool has(std::string_view field) const {
    auto it = Present.find(std::string(field));
    return it != Present.end() && it->second;
  }
};

// The members of SOAValues that hold the SOA record's numbers, in the
// order of kSOANumberNames.
inline constexpr std::array<std::int64_t SOAValues::*, 5> kSOANumberFields = {
    &SOAValues::Serial, &SOAValues::Refresh, &SOAValues::Retry, &SOAValues::Expire, &SOAValues::Minimum};

// A rewrite request: each timer that is given is set, the others stay as
// they are.
struct SOAParams {
  std::optional<std::int64_t> TTL{};
  std::optional<std::int64_t> Refresh{};
  std::optional<std::int64_t> Retry{};
  std::optional<std::int64_t> Expire{};
  std::optional<std::int64_t> Minimum{};
  bool BumpSerial = false;
};

// The timers every zone gets when the administrator names none; they pass
// every rule of LintSOA.
inline SOAParams defaultSOAPolicy() {
  return SOAParams{.TTL = 900, .Refresh = 86400, .Retry = 7200, .Expire = 3600000, .Minimum = 900,
                   .BumpSerial = true};
}

// How much a finding of LintSOA matters: a danger puts the secondaries'
// copy of the zone at risk, a warning only costs load or delay.
enum class Severity { warn, danger };

// One problem LintSOA sees in a zone's timers.
struct SOAFinding {
  std::string Field;
  std::int64_t Value = 0;
  // Qualified, since the member takes the type's name.
  zonefile::Severity Severity = zonefile::Severity::warn;
  std::string Message;
  std::int64_t Suggest = 0;

  bool operator==(const SOAFinding&) const = default;
};

}  // namespace vodarurer::zonefile
