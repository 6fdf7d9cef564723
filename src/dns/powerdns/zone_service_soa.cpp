// The SOA operations on a zone's SOA record in the PowerDNS backend: read
// from the zone's records, judged by the same rules as a BIND zone file's
// timers, and written back as one record, in one transaction.
#include <fmt/format.h>

#include "dns/manage/soa_all.h"
#include "dns/manage/zone_request.h"
#include "dns/powerdns/zone_service.h"
#include "support/textfmt.h"
#include "zonefile/soa_plan.h"

namespace vodarurer::dns::powerdns {

Result<zonefile::SOAValues> ZoneService::ReadSOA(const std::string& rawZone, manage::ZoneScope) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "read-soa", rawZone);
  if (!zone) return std::unexpected(zone.error());
  auto soa = readSOARecord(*zone);
  if (!soa) return std::unexpected(soa.error());
  zonefile::SOAValues values = soaValues(*soa);
  values.Zone = *zone;
  return values;
}

Result<std::int64_t> ZoneService::BumpSerial(const std::string& rawZone, manage::ZoneScope) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "bump-serial", rawZone);
  if (!zone) return std::unexpected(zone.error());
  auto before = readSOARecord(*zone);
  if (!before) return std::unexpected(before.error());
  // PowerDNS's own increment, which follows the zone's SOA-EDIT setting.
  if (auto bumped = store({"increase-serial", *zone}); !bumped) return std::unexpected(bumped.error());
  refreshAfterChange(*zone);
  auto after = readSOARecord(*zone);
  // The change is made either way, and is logged either way.
  const std::string newSerial = after ? std::to_string(after->numbers[0]) : "unknown";
  actionLog_.logAction("bump-serial",
                       fmt::format("zone={} engine=powerdns old={} new={}", *zone, before->numbers[0], newSerial));
  if (!after) return failWrap("the serial of " + *zone + " is increased, but reading it back failed", after.error());
  return after->numbers[0];
}

manage::SOAOutcome ZoneService::SetSOA(const std::string& zone, const zonefile::SOAParams& params, manage::ZoneScope,
                                       bool dryRun) {
  manage::SOAOutcome outcome;
  outcome.result.DryRun = dryRun;
  outcome.status = setSOA(zone, params, outcome.result);
  return outcome;
}

Status ZoneService::setSOA(const std::string& rawZone, const zonefile::SOAParams& params, manage::SOAResult& result) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "set-soa", rawZone);
  if (!zone) return std::unexpected(zone.error());
  result.Zone = *zone;
  auto soa = readSOARecord(*zone);
  if (!soa) return std::unexpected(soa.error());
  const zonefile::SOAValues current = soaValues(*soa);
  auto plan = zonefile::planSOAChanges(current, params);
  if (!plan) return std::unexpected(plan.error());
  result.OldSerial = plan->oldSerial;
  result.NewSerial = plan->newSerial;
  result.Applied = plan->applied;
  result.Skipped = plan->skipped;
  const std::string content = soaContent(*soa, plan->values);
  if (content == soaContent(*soa, current) && plan->values.TTL == current.TTL) return {};
  result.Changed = true;

  // The zone must pass PowerDNS's own check before its SOA is touched, as a
  // BIND zone file must pass named-checkzone; pdnsutil checks the new
  // record's content when it takes it.
  if (auto checked = pdnsutil({"check-zone", *zone}); !checked) return std::unexpected(checked.error());
  if (result.DryRun) return {};
  if (auto stored = store({"replace-rrset", *zone, "@", "SOA", std::to_string(plan->values.TTL), content}); !stored) {
    return stored;
  }
  refreshAfterChange(*zone);
  actionLog_.logAction("set-soa", fmt::format("zone={} engine=powerdns applied={} old_serial={} new_serial={}", *zone,
                                              support::formatList(result.Applied), result.OldSerial,
                                              result.NewSerial));
  return {};
}

manage::SOAAllOutcome ZoneService::SetSOAAll(const zonefile::SOAParams& params, manage::ZoneScope scope, bool dryRun,
                                             const manage::ProgressWatch& watch) {
  return manage::setSOAEach(
      ListZones(watch), [&](const std::string& zone) { return SetSOA(zone, params, scope, dryRun); }, watch);
}

}  // namespace vodarurer::dns::powerdns
