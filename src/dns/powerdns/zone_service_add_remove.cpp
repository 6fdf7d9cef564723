// Adding and removing zones in the PowerDNS backend. A zone is added with
// the records of BIND's new zone file, as a primary zone, and removed only
// after its records are saved to a file that `pdnsutil load-zone` takes
// back.
#include <unistd.h>

#include <fmt/format.h>

#include "dns/manage/undo_journal.h"
#include "dns/manage/zone_request.h"
#include "dns/powerdns/zone_service.h"
#include "logging/logging.h"
#include "support/textfmt.h"
#include "zonefile/zone_template.h"

namespace vodarurer::dns::powerdns {

Status ZoneService::AddZone(const std::string& rawZone, const std::string& nsIP, std::int64_t ttl, manage::ZoneScope) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "add-zone", rawZone);
  if (!zone) return std::unexpected(zone.error());
  auto address = zonefile::nameServerAddress(nsIP);
  if (!address) return std::unexpected(address.error());
  auto held = hasZone(*zone);
  if (!held) return std::unexpected(held.error());
  if (*held) return fail("zone already exists in PowerDNS: " + *zone);

  // load-zone reads the records from a file, which goes once they are in.
  auto file = recordsFile(*zone, ".load-" + std::to_string(::getpid()));
  if (!file) return std::unexpected(file.error());
  const std::int64_t writtenTTL = zonefile::effectiveTTL(ttl);
  const std::string records = zonefile::renderZoneFile(*zone, *address, writtenTTL, system_.wallClock.now());
  if (auto written = system_.files.replace(*file, records, {.mode = 0600}); !written) return written;
  struct RemoveFile {
    const support::FileSystem& files;
    const std::string& path;
    ~RemoveFile() { (void)files.remove(path); }
  } removeFile{system_.files, *file};

  // create-zone claims the name, refusing one that another command added
  // meanwhile; load-zone then puts every record in at once. load-zone alone
  // would replace such a zone's records with ours.
  if (auto created = store({"create-zone", *zone}); !created) return created;
  manage::UndoJournal journal(actionLog_, "add-zone", *zone);
  journal.add("powerdns:" + *zone, [this, zone = *zone] { return store({"delete-zone", zone}); });
  // PowerDNS notifies the slaves only of primary zones; create-zone makes
  // a native one.
  if (auto kind = store({"set-kind", *zone, "primary"}); !kind) return fail(journal.rollBack(kind.error()));
  if (auto loaded = store({"load-zone", *zone, *file}); !loaded) return fail(journal.rollBack(loaded.error()));
  if (auto checked = pdnsutil({"check-zone", *zone}); !checked) return fail(journal.rollBack(checked.error()));
  refreshAfterChange(*zone);
  actionLog_.logAction("add-zone",
                       fmt::format("zone={} engine=powerdns ttl={} ns_ip={}", *zone, writtenTTL, *address));
  return {};
}

Result<manage::ZoneRemoval> ZoneService::RemoveZone(const std::string& rawZone, manage::ZoneScope) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "remove-zone", rawZone);
  if (!zone) return std::unexpected(zone.error());
  auto records = pdnsutil({"list-zone", *zone});
  if (!records) return std::unexpected(aboutZone(*zone, records.error()));

  const std::string stamp = support::formatUTC(system_.wallClock.now(), "%Y%m%d-%H%M%S");
  auto saved = recordsFile(*zone, ".deleted-" + stamp);
  if (!saved) return std::unexpected(saved.error());
  if (system_.files.lstat(*saved)) return fail(*saved + " already exists: the records are not saved over it");
  if (auto written = system_.files.replace(*saved, *records, {.mode = 0640}); !written) {
    return std::unexpected(written.error());
  }
  manage::UndoJournal journal(actionLog_, "remove-zone", *zone);
  journal.add(*saved, [&files = system_.files, path = *saved] { return files.remove(path); });
  if (auto deleted = store({"delete-zone", *zone}); !deleted) {
    return std::unexpected(journal.rollBack(deleted.error()));
  }
  refreshAfterChange(*zone);
  actionLog_.logAction("remove-zone", fmt::format("zone={} engine=powerdns saved_to={}", *zone, *saved));
  logging::print("[dns-manage] {}: records saved to {}; pdnsutil load-zone {} {} puts them back", *zone,
                 support::logText(*saved), *zone, support::logText(*saved));
  return manage::ZoneRemoval{.Zone = *zone, .SetAside = *saved};
}

}  // namespace vodarurer::dns::powerdns
