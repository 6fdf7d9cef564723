#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "dns/bind/named_server.h"
#include "dns/manage/action_log.h"
#include "dns/manage/locations.h"
#include "dns/manage/service.h"
#include "dns/manage/undo_journal.h"
#include "fileutil/guarded_edit.h"
#include "support/system.h"

namespace vodarurer::dns::bind {

// Zone management on a BIND server. Nothing is kept between operations:
// every one reads its files afresh and works out its places again.
//
// Every file named names (named.conf and its includes, the zone files, the
// managed include, the zone folder) is read and written as the running
// named sees it (named_server.h): inside its root when it has one of its
// own, where the configured places, also the moved ones, are taken as named
// names them. The action log is this program's own, on this machine.
//
// The managed scope is the managed include file, one zone statement a line,
// which named.conf must include. The whole configuration is named.conf and
// every file it includes; zones are added to and cut out of named.conf
// itself, not an included file. Action-log lines say force=true for the
// whole configuration, the name of the command line's flag for it.
class ZoneService final : public manage::Service {
 public:
  explicit ZoneService(config::Config cfg, const support::System& system = {});

  Status AddZone(const std::string& zone, const std::string& nsIP, std::int64_t ttl,
                 manage::ZoneScope scope) override;
  Result<std::int64_t> BumpSerial(const std::string& zone, manage::ZoneScope scope) override;
  Status CheckConf() override;
  Status CheckZone(const std::string& zone) override;
  std::vector<std::string> ListZones(const manage::ProgressWatch& watch) override;
  Status RNDC(const std::vector<std::string>& args) override;
  Result<zonefile::SOAValues> ReadSOA(const std::string& zone, manage::ZoneScope scope) override;
  Status Reconfig() override;
  Status ReloadZone(const std::string& zone) override;
  Result<manage::ZoneRemoval> RemoveZone(const std::string& zone, manage::ZoneScope scope) override;
  manage::SOAOutcome SetSOA(const std::string& zone, const zonefile::SOAParams& params, manage::ZoneScope scope,
                            bool dryRun) override;
  manage::SOAAllOutcome SetSOAAll(const zonefile::SOAParams& params, manage::ZoneScope scope, bool dryRun,
                                  const manage::ProgressWatch& watch) override;

 private:
  using LinesEdit = std::function<Result<std::vector<std::string>>(std::vector<std::string>)>;
  using TextEdit = std::function<Result<std::string>(const std::string&)>;

  // A root-owned file about to be written: its snapshot, with the
  // attributes a new one gets (readable by the server) when it does not
  // exist yet.
  Result<fileutil::GuardedFile> guard(const std::string& path) const;
  // The new content, after a backup of the old; the way back goes into the
  // journal. A failed backup reads "backup <what>: %w".
  Status writeGuarded(const fileutil::GuardedFile& file, const std::string& content, manage::UndoJournal& journal,
                      std::string_view what);

  Result<std::string> runCmd(const std::string& program, const std::vector<std::string>& args) const;
  Status checkNamedConf() const;
  // named-checkzone on a zone file as named reads it, with the server's
  // rights (checkconf.h).
  Result<std::string> checkZoneFile(const std::string& zone, const std::string& file) const;
  // The managed include and the zone folder as named names them.
  Result<std::string> managedIncludePath() const;
  Result<std::string> zoneDir() const;

  Result<std::string> zoneFileForZone(const std::string& zone) const;
  // Edits recorded in the journal, so that a later failure puts them back.
  Status withManagedInclude(const LinesEdit& edit, manage::UndoJournal& journal);
  Status withNamedConf(const TextEdit& edit, manage::UndoJournal& journal);
  Status ensureIncludeReferenced(const std::string& includePath) const;
  // Refuses to edit a configuration named would not load as it stands.
  Status ensureWholeConfiguration() const;

  // The zone's file, or nothing when the scope does not declare it.
  Result<std::optional<std::string>> lookupZoneFile(const std::string& zone, manage::ZoneScope scope) const;
  Result<std::optional<std::string>> lookupManagedZoneFile(const std::string& zone) const;
  Result<std::optional<std::string>> lookupZoneFileInNamedConf(const std::string& zone) const;
  Result<std::optional<std::string>> serverPathOfManagedFile(const std::string& zone, const std::string& file) const;
  // The zones whose statements name the file, which must then stay.
  Result<std::vector<std::string>> zonesUsingFile(const std::string& file) const;
  // Whether any zone statement of the configuration, in any view and
  // whatever the exclusions, declares the zone.
  bool declaredAnywhere(const std::string& zone) const;
  // Names where the zone was looked for, so that the administrator can tell
  // whether the whole configuration would have it.
  static Error zoneNotFound(const std::string& zone, manage::ZoneScope scope);

  Status setSOA(const std::string& rawZone, const zonefile::SOAParams& params, manage::ZoneScope scope,
                manage::SOAResult& result);
  // The file of a zone that an SOA operation edits.
  Result<std::string> zoneFileForEdit(const std::string& zone, manage::ZoneScope scope) const;
  // named-checkzone on a copy of the new text beside the zone file, in its
  // folder and readable as the file is.
  Status validateZoneContent(const std::string& zone, const fileutil::GuardedFile& file, const std::string& text) const;

  config::Config cfg_;
  support::System system_;
  // Looked up as each operation starts.
  NamedServer named_;
  manage::Locations locations_;
  manage::ActionLog actionLog_;
};

}  // namespace vodarurer::dns::bind
