#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// What the DNS server does for each of the controller's slaves: the one
// verdict of a coverage check. The log lines, "slaves_covered" and its
// detail in the status file, the metrics, `status --check` and the -v audit
// all tell this verdict, so that none of them can say another thing. It
// tells what the running server does: a configuration the server has not
// taken up yet covers nobody.
//
// How an engine fills it, on every check:
// - One SlaveVerdict per distinct slave address, in the order the
//   controller first sent each (entries that are no address serve no
//   slave and get none).
// - `covered`: for every zone the daemon uploads, the server lets the slave
//   transfer it by a list that names the slave (an address, a network, an
//   ACL holding it) and sends it NOTIFY.
// - `coveredByDefault`: served, but for some zone only because nothing
//   restricts transfers (the server's own default lets every host in, or,
//   on PowerDNS, its default allow-axfr-ips does): other hosts may transfer
//   too, and a later restriction would shut the slave out.
// - `notCovered`: some zone is refused to the slave or never notified to
//   it. Each reason and side gets one Gap: which side fails (transfer,
//   notify or both), the zones it concerns (at most kGapZonesNamed by name, and how
//   many in all; none for a reason that holds server-wide) and, where it
//   helps, a detail (the view that catches the slave, the file that
//   overrides, the zone kind).
// A check that could not judge at all fills `failure` and no slaves.
namespace vodarurer::dns {

// Where the decision that keeps a slave out is made.
enum class CoverageReason {
  serverLists,    // the server-wide lists (BIND's options, pdns.conf) do not let it in or do not notify it
  viewLists,      // the lists or notify switch of the view the zones are read from
  otherView,      // BIND: the slave reaches another view than the zones' (an earlier one catches it, or none matches)
  zoneLists,      // a zone's own lists (BIND's zone allow-transfer/also-notify, PowerDNS's per-zone metadata)
  zoneNotifyOff,  // the zone's own switch keeps NOTIFY off (BIND: `notify no;` in the zone)
  zoneKind,       // a zone kind that cannot be transferred or sends no NOTIFY (BIND forward, stub; PowerDNS NATIVE)
  fileOverrides,  // a file read after the managed settings sets them otherwise (PowerDNS include-dir)
  reloadPending,  // the configuration covers it, but the server has not taken it up: the reload failed
};

inline constexpr std::array<CoverageReason, 8> kCoverageReasons{
    CoverageReason::serverLists, CoverageReason::viewLists,     CoverageReason::otherView,
    CoverageReason::zoneLists,   CoverageReason::zoneNotifyOff, CoverageReason::zoneKind,
    CoverageReason::fileOverrides, CoverageReason::reloadPending,
};

// The reason's short name, as the status file, the metrics' label and the
// log lines write it: "server lists", "view lists", "other view", "zone
// lists", "zone notify off", "zone kind", "file overrides", "reload pending".
std::string_view coverageReasonName(CoverageReason reason);
std::optional<CoverageReason> coverageReasonNamed(std::string_view name);

// Zones named in one gap; the rest are counted.
inline constexpr std::size_t kGapZonesNamed = 10;

struct CoverageGap {
  CoverageReason reason = CoverageReason::serverLists;
  bool transfer = false;  // the slave may not transfer the zones
  bool notify = false;    // the zones do not notify it
  std::vector<std::string> zones{};  // at most kGapZonesNamed, in the order found
  std::size_t zoneCount = 0;         // all the zones concerned; 0 when the reason holds server-wide
  std::string detail{};              // what the reason alone does not say; may be empty

  bool operator==(const CoverageGap&) const = default;
};

struct SlaveVerdict {
  enum class State { covered, coveredByDefault, notCovered };

  std::string slave;  // the address in canonical form
  State state = State::notCovered;
  std::vector<CoverageGap> gaps{};  // why it is not covered; empty otherwise

  bool served() const { return state != State::notCovered; }
  bool operator==(const SlaveVerdict&) const = default;
};

struct CoverageVerdict {
  std::vector<SlaveVerdict> slaves{};
  std::string failure{};  // the check could not judge: why

  // Every slave is served (by lists or by the default), and the check
  // judged. True for an empty slave list.
  bool covered() const;
  const SlaveVerdict* find(std::string_view slave) const;
  // Some slave waits for the server to take up an edit that serves it.
  bool reloadPending() const;
  bool operator==(const CoverageVerdict&) const = default;
};

// Adds the zone to the gap of that reason, detail and sides in the slave's
// verdict (made on first use); the slave becomes notCovered.
void addGap(SlaveVerdict& verdict, CoverageReason reason, bool transfer, bool notify,
            std::string_view zone = {}, std::string_view detail = {});
// The same for `count` zones at once, of which `zones` are named (none and
// a count of 0 for a reason that holds server-wide).
void addGap(SlaveVerdict& verdict, CoverageReason reason, bool transfer, bool notify,
            const std::vector<std::string>& zones, std::size_t count, std::string_view detail = {});

// "slaves_coverage" in the status file: one object per slave, with "slave",
// "verdict" ("covered", "covered by default", "not covered") and, when not
// covered, "gaps" (each: "reason", "transfer", "notify", "zones",
// "zone_count" and "detail" when there is one); a failed check is
// {"failure": "..."} instead.
nlohmann::json coverageJson(const CoverageVerdict& verdict);
// Reads what coverageJson wrote; nothing for a member of another shape.
std::optional<CoverageVerdict> coverageFromJson(const nlohmann::json& j);

// One gap of a slave for people: "192.0.2.1: zone lists (transfer) in
// a.test b.test (+3 more)", the detail after an em dash.
std::string coverageGapText(std::string_view slave, const CoverageGap& gap);
// One such line per gap of every slave that is not served, and why a
// failed check failed. Empty when all are served.
std::vector<std::string> coverageGapLines(const CoverageVerdict& verdict);

}  // namespace vodarurer::dns
