/*
 * Words a coverage verdict as log text: a summary line, then a line for each gap that the server's
 * lists do not explain, then a note on slaves let in by default. A failure replaces all of it and
 * is logged always, while the normal text is logged on change.
 */
#include "dns/bind/coverage_lines.h"

#include <fmt/format.h>

#include "support/textfmt.h"

namespace vodarurer::dns::bind {

namespace {

std::string what(const CoverageGap& gap) {
  if (gap.transfer && gap.notify) return "may not transfer and is not notified of";
  return gap.transfer ? "may not transfer" : "is not notified of";
}

// Each name brings its own leading space, so the result is appended directly to what(). Five zones
// with two named give " a.example b.example (+3 more)"; a count of 0 stands for zones yet to come.
std::string zonesOf(const CoverageGap& gap) {
  if (gap.zoneCount == 0) return gap.reason == CoverageReason::reloadPending ? "" : " any zone";
  std::string out;
  for (const auto& z : gap.zones) out += " " + z;
  if (gap.zoneCount > gap.zones.size()) out += fmt::format(" (+{} more)", gap.zoneCount - gap.zones.size());
  return out;
}

std::string gapLine(const std::string& slave, const CoverageGap& gap) {
  std::string line = fmt::format("[bind][check] named.conf NOT COVERED ({}): slave {}", coverageReasonName(gap.reason),
                                 slave);
  // A pending reload concerns the running configuration and not a zone, so sides, zones and detail
  // are left out.
  if (gap.reason == CoverageReason::reloadPending) {
    line += " — named does not run the edited configuration yet; the reload is tried again every interval";
  } else {
    line += " " + what(gap) + zonesOf(gap);
    if (!gap.detail.empty()) line += " — " + gap.detail;
  }
  return line;
}

}  // namespace

CoverageLine bindCoverageLine(const CoverageVerdict& verdict, const SlaveList& slaves) {
  if (!verdict.failure.empty()) {
    return {"[bind][check] error: " + support::logText(verdict.failure), CoverageLogRule::always};
  }
  std::vector<std::string> lines, missing, byDefault;
  // Follows the slave list's order; an address without a verdict is passed over.
  for (const auto& address : slaves.addresses()) {
    const SlaveVerdict* v = verdict.find(address.str());
    if (!v) continue;
    for (const auto& gap : v->gaps) {
      if (gap.reason == CoverageReason::serverLists) {
        missing.push_back(v->slave);
        // One such gap is enough, so that a slave is named once however many it has.
        break;
      }
    }
  }
  if (verdict.covered()) {
    lines.push_back("[bind][check] named.conf OK (all slaves present)");
  } else if (!missing.empty()) {
    lines.push_back("[bind][check] named.conf MISSING slaves: " + support::formatList(missing));
  }
  for (const auto& v : verdict.slaves) {
    if (v.state == SlaveVerdict::State::coveredByDefault) byDefault.push_back(v.slave);
    for (const auto& gap : v.gaps) {
      // Gaps of the server's lists are already summed up in the MISSING line.
      if (gap.reason != CoverageReason::serverLists) lines.push_back(gapLine(v.slave, gap));
    }
  }
  if (!byDefault.empty()) {
    lines.push_back("[bind][check] slaves " + support::formatList(byDefault) +
                    " may transfer by BIND's default allow-transfer { any; } — so may every other host");
  }
  // Zone names and view names are the configuration's text: each line is
  // made safe on its own, so that the line feeds between them stay.
  for (auto& line : lines) line = support::logText(line);
  return {support::join(lines, "\n"), CoverageLogRule::onChange};
}

}  // namespace vodarurer::dns::bind
