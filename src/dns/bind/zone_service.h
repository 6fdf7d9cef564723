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

namespace vodarurer::dns::bind {

// Zone management on a BIND server. Nothing is kept between operations:
// every one reads its files afresh and works out its places again.
class ZoneService final : public manage::Service {
 public:
  explicit ZoneService(config::Config cfg, manage::ServiceDeps deps = {});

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
  manage::SOAOutcome SetSOA(const std::string& zone, const zonefile::SOAParams& params, bool force,
                            bool dryRun) override;
  manage::SOAAllOutcome SetSOAAll(const zonefile::SOAParams& params, bool force, bool dryRun) override;

 private:
  using LinesEdit = std::function<Result<std::vector<std::string>>(std::vector<std::string>)>;
  using TextEdit = std::function<Result<std::string>(const std::string&)>;

  Result<std::string> normalizeZoneForAction(const std::string& action, const std::string& rawZone) const;
  Result<std::string> runCmd(const std::string& program, const std::vector<std::string>& args) const;
  Status checkNamedConf() const;

  Status addZone(const std::string& rawZone, const std::string& nsIP, std::int64_t ttl, bool force);
  Status removeZone(const std::string& rawZone, bool force);
  Result<std::string> zoneFileForZone(const std::string& zone) const;
  // Edits recorded in the journal, so that a later failure puts them back.
  Status withManagedInclude(const LinesEdit& edit, manage::UndoJournal& journal);
  Status withNamedConf(const TextEdit& edit, manage::UndoJournal& journal);
  Status ensureIncludeReferenced(const std::string& includePath) const;

  // The zone's file, or nothing when it is not declared where looked.
  Result<std::optional<std::string>> lookupZoneFile(const std::string& zone) const;
  Result<std::optional<std::string>> lookupZoneFileAny(const std::string& zone) const;
  Result<std::optional<std::string>> lookupZoneFileInNamedConf(const std::string& zone) const;
  Result<std::optional<std::string>> serverPathOfManagedFile(const std::string& zone, const std::string& file) const;
  // Whether any zone statement of the configuration, in any view and
  // whatever the exclusions, declares the zone.
  bool declaredAnywhere(const std::string& zone) const;

  Result<std::int64_t> bumpSerial(const std::string& rawZone, bool force);
  Status setSOA(const std::string& rawZone, const zonefile::SOAParams& params, bool force,
                manage::SOAResult& result);
  // The file of a zone that an SOA operation edits: the managed include, or
  // with force the whole configuration.
  Result<std::string> zoneFileForEdit(const std::string& zone, bool force) const;
  // named-checkzone on a copy of the new text beside the zone file.
  Status validateZoneContent(const std::string& zone, const std::string& file, const std::string& text) const;

  config::Config cfg_;
  manage::ServiceDeps deps_;
  manage::Locations locations_;
  manage::ActionLog actionLog_;
};

}  // namespace vodarurer::dns::bind
