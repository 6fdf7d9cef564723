#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "dns/manage/action_log.h"
#include "dns/manage/locations.h"
#include "dns/manage/service.h"
#include "dns/manage/undo_journal.h"
#include "dns/manage/utc_time.h"
#include "support/system.h"

namespace vodarurer::dns::manage {

// The collaborators of the service: how programs are run and what time it is.
struct ServiceDeps {
  support::System system{};
  WallClock now = systemWallClock();
};

// Zone management on a BIND server. Nothing is kept between operations:
// every one reads its files afresh and works out its places again.
class BindService final : public Service {
 public:
  explicit BindService(config::Config cfg, ServiceDeps deps = {});

  Status AddZone(const std::string& zone, const std::string& nsIP, std::int64_t ttl) override;
  Status AddZoneForce(const std::string& zone, const std::string& nsIP, std::int64_t ttl) override;
  Result<std::int64_t> BumpSerial(const std::string& zone) override;
  Result<std::int64_t> BumpSerialForce(const std::string& zone) override;
  Status CheckConf() override;
  Status CheckZone(const std::string& zone) override;
  std::vector<std::string> ListZones() override;
  Status RNDC(const std::vector<std::string>& args) override;
  Result<zonefile::SOAValues> ReadSOA(const std::string& zone, bool force) override;
  Status Reconfig() override;
  Status ReloadZone(const std::string& zone) override;
  Status RemoveZone(const std::string& zone) override;
  Status RemoveZoneForce(const std::string& zone) override;
  SOAOutcome SetSOA(const std::string& zone, const zonefile::SOAParams& params, bool force, bool dryRun) override;
  SOAAllOutcome SetSOAAll(const zonefile::SOAParams& params, bool force, bool dryRun) override;

 private:
  using LinesEdit = std::function<Result<std::vector<std::string>>(std::vector<std::string>)>;
  using TextEdit = std::function<Result<std::string>(const std::string&)>;

  Status addZone(const std::string& rawZone, const std::string& nsIP, std::int64_t ttl, bool force);
  Status removeZone(const std::string& rawZone, bool force);
  Result<std::int64_t> bumpSerial(const std::string& rawZone, bool force);
  Status setSOA(const std::string& rawZone, const zonefile::SOAParams& params, bool force, SOAResult& result);
  // The file of a zone that an SOA operation edits: the managed include, or
  // with force the whole configuration.
  Result<std::string> zoneFileForEdit(const std::string& zone, bool force) const;
  // named-checkzone on a copy of the new text beside the zone file.
  Status validateZoneContent(const std::string& zone, const std::string& file, const std::string& text) const;

  Result<std::string> normalizeZoneForAction(const std::string& action, const std::string& rawZone) const;
  Result<std::string> zoneFileForZone(const std::string& zone) const;
  Result<std::string> runCmd(const std::string& program, const std::vector<std::string>& args) const;
  Status checkNamedConf() const;

  // Edits recorded in the journal, so that a later failure puts them back.
  Status withManagedInclude(const LinesEdit& edit, UndoJournal& journal);
  Status withNamedConf(const TextEdit& edit, UndoJournal& journal);
  Status ensureIncludeReferenced(const std::string& includePath) const;

  // The zone's file, or nothing when it is not declared where looked.
  Result<std::optional<std::string>> lookupZoneFile(const std::string& zone) const;
  Result<std::optional<std::string>> lookupZoneFileAny(const std::string& zone) const;
  Result<std::optional<std::string>> lookupZoneFileInNamedConf(const std::string& zone) const;
  Result<std::optional<std::string>> serverPathOfManagedFile(const std::string& zone, const std::string& file) const;
  // Whether any zone statement of the configuration, in any view and
  // whatever the exclusions, declares the zone.
  bool declaredAnywhere(const std::string& zone) const;

  config::Config cfg_;
  ServiceDeps deps_;
  Locations locations_;
  ActionLog actionLog_;
};

}  // namespace vodarurer::dns::manage
