// The SOA operations on zone files: bump-serial, set-soa and the reading
// behind check-soa. Files are changed only in the characters of the values
// concerned, validated by named-checkzone before they are written, and keep
// their owner and mode, so that a name server running under its own user
// can still read the zone it is told to reload.
#include <unistd.h>

#include <fmt/format.h>

#include "dns/bind/zone_service.h"
#include "dns/manage/soa_all.h"
#include "dns/manage/zone_request.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "zonefile/soa_read.h"
#include "zonefile/soa_rewrite.h"
#include "zonefile/soa_serial.h"

namespace vodarurer::dns::bind {

using manage::ZoneScope;

Result<std::string> ZoneService::zoneFileForEdit(const std::string& zone, ZoneScope scope) const {
  auto file = lookupZoneFile(zone, scope);
  if (!file) return std::unexpected(file.error());
  if (!*file || (*file)->empty()) return fail(zoneNotFound(zone, scope));
  return std::move(**file);
}

Status ZoneService::validateZoneContent(const std::string& zone, const fileutil::GuardedFile& file,
                                        const std::string& text) const {
  auto folder = file.folder();
  if (!folder) return std::unexpected(folder.error());
  // A copy beside the zone file, for named-checkzone alone; its name holds
  // this process's id, so that concurrent commands never share one. The
  // checker runs as the server's user, who reads it as it reads the file.
  const std::string copy = support::baseName(file.path()) + ".soa-check-" + std::to_string(::getpid());
  if (auto written = (*folder)->replace(copy, text, file.attributes()); !written) return written;
  auto checked = checkZoneFile(zone, (*folder)->pathOf(copy));
  (void)(*folder)->remove(copy);
  if (!checked) return failWrap("named-checkzone rejected new SOA for " + zone, checked.error());
  return {};
}

Result<zonefile::SOAValues> ZoneService::ReadSOA(const std::string& rawZone, ZoneScope scope) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "read-soa", rawZone);
  if (!zone) return std::unexpected(zone.error());
  named_.find();
  auto file = lookupZoneFile(*zone, scope);
  if (!file) return std::unexpected(file.error());
  if (!*file || (*file)->empty()) return fail("zone not found: " + *zone);
  auto text = named_.files().readText(**file);
  if (!text) return std::unexpected(text.error());
  auto values = zonefile::parseSOAValues(*text);
  if (!values) return failWrap(**file, values.error());
  values->Zone = *zone;
  values->File = **file;
  return values;
}

Result<std::int64_t> ZoneService::BumpSerial(const std::string& rawZone, ZoneScope scope) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "bump-serial", rawZone);
  if (!zone) return std::unexpected(zone.error());
  named_.find();
  auto file = zoneFileForEdit(*zone, scope);
  if (!file) return std::unexpected(file.error());
  auto zoneFile = guard(*file);
  if (!zoneFile) return std::unexpected(zoneFile.error());
  auto bump = zonefile::bumpMarkedSerial(zoneFile->content(), *file);
  if (!bump) return std::unexpected(bump.error());
  // Checked before it is written, so that the server is never told to load
  // a zone file its own checker refuses.
  if (auto valid = validateZoneContent(*zone, *zoneFile, bump->text); !valid) return std::unexpected(valid.error());
  if (auto written = zoneFile->write(bump->text); !written) return std::unexpected(written.error());
  if (auto reloaded = ReloadZone(*zone); !reloaded) return std::unexpected(reloaded.error());
  actionLog_.logAction("bump-serial", fmt::format("zone={} old={} new={} file={} force={}", *zone, bump->oldSerial,
                                                  bump->newSerial, *file, scope == ZoneScope::wholeConfiguration));
  return bump->newSerial;
}

manage::SOAOutcome ZoneService::SetSOA(const std::string& zone, const zonefile::SOAParams& params, ZoneScope scope,
                                       bool dryRun) {
  manage::SOAOutcome outcome;
  outcome.result.DryRun = dryRun;
  outcome.status = setSOA(zone, params, scope, outcome.result);
  return outcome;
}

Status ZoneService::setSOA(const std::string& rawZone, const zonefile::SOAParams& params, ZoneScope scope,
                           manage::SOAResult& result) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "set-soa", rawZone);
  if (!zone) return std::unexpected(zone.error());
  result.Zone = *zone;
  named_.find();
  auto file = zoneFileForEdit(*zone, scope);
  if (!file) return std::unexpected(file.error());
  result.File = *file;
  auto zoneFile = guard(*file);
  if (!zoneFile) return std::unexpected(zoneFile.error());
  const std::string& text = zoneFile->content();
  auto changes = zonefile::applySOAChanges(text, params);
  if (!changes) return std::unexpected(changes.error());
  result.OldSerial = changes->oldSerial;
  result.NewSerial = changes->newSerial;
  result.Applied = changes->applied;
  result.Skipped = changes->skipped;
  if (changes->text == text) return {};
  result.Changed = true;

  if (auto valid = validateZoneContent(*zone, *zoneFile, changes->text); !valid) return valid;
  if (result.DryRun) return {};
  if (auto backup = zoneFile->backUp(fileutil::BackupNames::utcStampLast); !backup) {
    return failWrap("backup " + *file, backup.error());
  }
  // The new file takes the old one's owner and mode before it takes its name.
  if (auto written = zoneFile->write(changes->text); !written) return written;
  if (auto reloaded = ReloadZone(*zone); !reloaded) return reloaded;
  actionLog_.logAction("set-soa", fmt::format("zone={} file={} applied={} old_serial={} new_serial={} force={}",
                                              *zone, *file, support::formatList(result.Applied), result.OldSerial,
                                              result.NewSerial, scope == ZoneScope::wholeConfiguration));
  return {};
}

manage::SOAAllOutcome ZoneService::SetSOAAll(const zonefile::SOAParams& params, ZoneScope scope, bool dryRun,
                                             const manage::ProgressWatch& watch) {
  return manage::setSOAEach(
      ListZones(watch), [&](const std::string& zone) { return SetSOA(zone, params, scope, dryRun); }, watch);
}

}  // namespace vodarurer::dns::bind
