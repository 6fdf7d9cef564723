/*
 * Builds, serialises and words the verdict on whether slaves are covered. Failings are recorded
 * through addGap, which merges like ones and marks the slave as not covered; the query methods
 * then read the slaves and their gaps. coverageJson and coverageFromJson carry a verdict out and
 * back through the two name tables at the top, and coverageGapLines turns it into report text. A
 * failed check has a path of its own: in the JSON its failure text stands in for the slave list.
 */
#include "dns/coverage_verdict.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace vodarurer::dns {

namespace {

// These spellings serve both the report text and the JSON, so changing one makes coverageFromJson
// refuse verdicts stored under the old name. The size follows kCoverageReasons: an entry too many
// does not compile, while one too few leaves a pair with an empty name.
constexpr std::array<std::pair<CoverageReason, std::string_view>, kCoverageReasons.size()> kReasonNames{{
    {CoverageReason::serverLists, "server lists"},
    {CoverageReason::viewLists, "view lists"},
    {CoverageReason::otherView, "other view"},
    {CoverageReason::zoneLists, "zone lists"},
    {CoverageReason::zoneNotifyOff, "zone notify off"},
    {CoverageReason::zoneKind, "zone kind"},
    {CoverageReason::fileOverrides, "file overrides"},
    {CoverageReason::reloadPending, "reload pending"},
}};

constexpr std::array<std::pair<SlaveVerdict::State, std::string_view>, 3> kStateNames{{
    {SlaveVerdict::State::covered, "covered"},
    {SlaveVerdict::State::coveredByDefault, "covered by default"},
    {SlaveVerdict::State::notCovered, "not covered"},
}};

// Gives an empty view for a key the table lacks. The views point at string literals, so they stay
// valid for the whole run.
template <class Table, class Key>
auto nameIn(const Table& table, Key key) {
  for (const auto& [k, name] : table) {
    if (k == key) return name;
  }
  return std::string_view{};
}

template <class Table>
auto keyIn(const Table& table, std::string_view name) -> std::optional<decltype(table[0].first)> {
  for (const auto& [k, n] : table) {
    if (n == name) return k;
  }
  return std::nullopt;
}

std::string_view sides(const CoverageGap& gap) {
  if (gap.transfer && gap.notify) return "transfer, notify";
  return gap.transfer ? "transfer" : "notify";
}

// The reason is required and must be a known one; absent sides, count and detail fall back to
// false, zero and empty. The count is read on its own rather than taken from the zones, because
// the list may name fewer zones than were counted.
std::optional<CoverageGap> gapFromJson(const nlohmann::json& j) {
  if (!j.is_object() || !j.contains("reason") || !j["reason"].is_string()) return std::nullopt;
  auto reason = coverageReasonNamed(j["reason"].get<std::string>());
  if (!reason) return std::nullopt;
  CoverageGap gap{.reason = *reason};
  gap.transfer = j.value("transfer", false);
  gap.notify = j.value("notify", false);
  gap.zoneCount = j.value("zone_count", std::size_t{0});
  gap.detail = j.value("detail", std::string{});
  if (auto zones = j.find("zones"); zones != j.end() && zones->is_array()) {
    for (const auto& z : *zones) {
      if (z.is_string()) gap.zones.push_back(z.get<std::string>());
    }
  }
  return gap;
}

std::optional<SlaveVerdict> slaveFromJson(const nlohmann::json& j) {
  if (!j.is_object() || !j.contains("slave") || !j["slave"].is_string() || !j.contains("verdict") ||
      !j["verdict"].is_string()) {
    return std::nullopt;
  }
  auto state = keyIn(kStateNames, j["verdict"].get<std::string>());
  if (!state) return std::nullopt;
  SlaveVerdict verdict{.slave = j["slave"].get<std::string>(), .state = *state};
  // A missing list is normal, since coverageJson leaves it out for a slave without gaps.
  if (auto gaps = j.find("gaps"); gaps != j.end() && gaps->is_array()) {
    for (const auto& g : *gaps) {
      auto gap = gapFromJson(g);
      // One unreadable gap rejects the slave, and with it the whole verdict; dropping it would
      // make the coverage look better than was recorded.
      if (!gap) return std::nullopt;
      verdict.gaps.push_back(std::move(*gap));
    }
  }
  return verdict;
}

}  // namespace

std::string_view coverageReasonName(CoverageReason reason) { return nameIn(kReasonNames, reason); }

std::optional<CoverageReason> coverageReasonNamed(std::string_view name) { return keyIn(kReasonNames, name); }

bool CoverageVerdict::covered() const {
  // With no slaves and no failure this is true, as all_of holds for an empty list.
  return failure.empty() && std::all_of(slaves.begin(), slaves.end(), [](const SlaveVerdict& s) { return s.served(); });
}

bool CoverageVerdict::reloadPending() const {
  return std::any_of(slaves.begin(), slaves.end(), [](const SlaveVerdict& slave) {
    return std::any_of(slave.gaps.begin(), slave.gaps.end(),
                       [](const CoverageGap& gap) { return gap.reason == CoverageReason::reloadPending; });
  });
}

// The pointer leads into the slaves vector, so it is good only until that vector changes or the
// verdict goes away. Names are compared exactly as written.
const SlaveVerdict* CoverageVerdict::find(std::string_view slave) const {
  auto it = std::find_if(slaves.begin(), slaves.end(), [&](const SlaveVerdict& s) { return s.slave == slave; });
  return it == slaves.end() ? nullptr : &*it;
}

void addGap(SlaveVerdict& verdict, CoverageReason reason, bool transfer, bool notify, std::string_view zone,
            std::string_view detail) {
  // An empty zone means a gap tied to no zone in particular: it is recorded with no name and adds
  // nothing to the count.
  if (zone.empty()) {
    addGap(verdict, reason, transfer, notify, {}, 0, detail);
  } else {
    addGap(verdict, reason, transfer, notify, {std::string(zone)}, 1, detail);
  }
}

void addGap(SlaveVerdict& verdict, CoverageReason reason, bool transfer, bool notify,
            const std::vector<std::string>& zones, std::size_t count, std::string_view detail) {
  // Any gap overrides an earlier covered or covered by default, and nothing here sets the state
  // back.
  verdict.state = SlaveVerdict::State::notCovered;
  // One gap per reason, detail and sides, so that its zones are exactly
  // those that fail on those sides.
  auto it = std::find_if(verdict.gaps.begin(), verdict.gaps.end(), [&](const CoverageGap& g) {
    return g.reason == reason && g.detail == detail && g.transfer == transfer && g.notify == notify;
  });
  if (it == verdict.gaps.end()) {
    verdict.gaps.push_back(CoverageGap{.reason = reason, .transfer = transfer, .notify = notify, .detail = std::string(detail)});
    // Adding an element may move the vector's storage, so the iterator is taken afresh.
    it = std::prev(verdict.gaps.end());
  }
  for (const auto& zone : zones) {
    // Names beyond the limit are dropped here while the count below still grows, which is how the
    // report knows how many more there are. Zones are not compared with those already listed, so
    // one passed twice is named and counted twice.
    if (it->zones.size() < kGapZonesNamed && !zone.empty()) it->zones.push_back(zone);
  }
  it->zoneCount += count;
}

nlohmann::json coverageJson(const CoverageVerdict& verdict) {
  if (!verdict.failure.empty()) return {{"failure", verdict.failure}};
  nlohmann::json slaves = nlohmann::json::array();
  for (const auto& s : verdict.slaves) {
    nlohmann::json one{{"slave", s.slave}, {"verdict", nameIn(kStateNames, s.state)}};
    if (!s.gaps.empty()) {
      nlohmann::json gaps = nlohmann::json::array();
      for (const auto& g : s.gaps) {
        nlohmann::json gap{{"reason", coverageReasonName(g.reason)},
                           {"transfer", g.transfer},
                           {"notify", g.notify},
                           {"zones", g.zones},
                           {"zone_count", g.zoneCount}};
        if (!g.detail.empty()) gap["detail"] = g.detail;
        gaps.push_back(std::move(gap));
      }
      one["gaps"] = std::move(gaps);
    }
    slaves.push_back(std::move(one));
  }
  return {{"slaves", std::move(slaves)}};
}

std::optional<CoverageVerdict> coverageFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  CoverageVerdict verdict;
  // A failure settles the verdict by itself, and slaves standing beside it are not read.
  if (auto failure = j.find("failure"); failure != j.end()) {
    if (!failure->is_string()) return std::nullopt;
    verdict.failure = failure->get<std::string>();
    return verdict;
  }
  auto slaves = j.find("slaves");
  if (slaves == j.end() || !slaves->is_array()) return std::nullopt;
  for (const auto& s : *slaves) {
    auto slave = slaveFromJson(s);
    if (!slave) return std::nullopt;
    verdict.slaves.push_back(std::move(*slave));
  }
  return verdict;
}

// For slave ns2, reason zoneLists, transfer only, zones a.example and b.example and a count of 5,
// the line reads "ns2: zone lists (transfer) in a.example b.example (+3 more)", followed by a dash
// and the detail if there is one.
std::string coverageGapText(std::string_view slave, const CoverageGap& g) {
  std::string line = fmt::format("{}: {} ({})", slave, coverageReasonName(g.reason), sides(g));
  if (!g.zones.empty()) {
    line += " in";
    for (const auto& z : g.zones) line += " " + z;
    if (g.zoneCount > g.zones.size()) line += fmt::format(" (+{} more)", g.zoneCount - g.zones.size());
  }
  if (!g.detail.empty()) line += " — " + g.detail;
  return line;
}

// Slaves without gaps add no line, so the result is empty when the check did not fail and no gap
// was recorded.
std::vector<std::string> coverageGapLines(const CoverageVerdict& verdict) {
  std::vector<std::string> lines;
  if (!verdict.failure.empty()) lines.push_back("check failed: " + verdict.failure);
  for (const auto& s : verdict.slaves) {
    for (const auto& g : s.gaps) lines.push_back(coverageGapText(s.slave, g));
  }
  return lines;
}

}  // namespace vodarurer::dns
