#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "dns/manage/action_log.h"
#include "dns/manage/locations.h"
#include "dns/manage/service.h"
#include "dns/powerdns/backend.h"
#include "dns/powerdns/listed_soa.h"
#include "support/system.h"

namespace vodarurer::dns::powerdns {

// Zone management on a PowerDNS server. The zones live in the server's
// backend (a database such as sqlite3), which pdnsutil reads and changes,
// each change in one transaction of its own; the running server is then
// told through pdns_control. Both scopes are the same here: every zone the
// backend holds. A backend that cannot store changes (the bind backend,
// whose zones are files) refuses them in pdnsutil's words, and nothing is
// changed.
//
// Action-log lines name the engine (engine=powerdns) where BIND's name a
// file, and carry no force flag.
class ZoneService final : public manage::Service {
 public:
  explicit ZoneService(config::Config cfg, const support::System& system = {});

  Status AddZone(const std::string& zone, const std::string& nsIP, std::int64_t ttl,
                 manage::ZoneScope scope) override;
  Result<std::int64_t> BumpSerial(const std::string& zone, manage::ZoneScope scope) override;
  Status CheckConf() override;
  Status CheckZone(const std::string& zone) override;
  // The listing is one pdnsutil run: nothing to tell the watch of.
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
  // pdnsutil's standard output, or its failure in its own words after the
  // command (the first argument).
  Result<std::string> pdnsutil(const std::vector<std::string>& args) const;
  // pdnsutil changing the backend; a refusal says that backends that serve
  // zone files as they are, or read-only ones, store no changes.
  Status store(const std::vector<std::string>& args) const;
  // The failure of a pdnsutil command about the zone, or "zone not found in
  // PowerDNS: <zone>" when the backend does not hold it.
  Error aboutZone(const std::string& zone, const Error& err) const;
  Result<bool> hasZone(const std::string& zone) const;
  Result<ListedSOA> readSOARecord(const std::string& zone) const;
  // Tells the running server after a change; a server that cannot be told
  // takes the change up by itself later, so this only logs.
  void refreshAfterChange(const std::string& zone) const;
  Status setSOA(const std::string& rawZone, const zonefile::SOAParams& params, manage::SOAResult& result);
  // Where the zone's records are kept, beside BIND's zone files.
  Result<std::string> recordsFile(const std::string& zone, const std::string& suffix) const;

  config::Config cfg_;
  support::System system_;
  manage::Locations locations_;
  manage::ActionLog actionLog_;
  std::unique_ptr<Backend> backend_;
};

}  // namespace vodarurer::dns::powerdns
