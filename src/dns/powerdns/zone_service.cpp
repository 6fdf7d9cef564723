/*
 * Carries out zone management requests on a server that runs PowerDNS. Zone data is read and
 * changed through the backend's pdnsutil, while the running server is told of changes separately,
 * through the control calls. A change can therefore be stored although the server has not heard of
 * it yet, and the two outcomes are reported apart.
 */
#include "dns/powerdns/zone_service.h"

#include <algorithm>

#include "dns/exclude.h"
#include "dns/manage/server_files.h"
#include "dns/manage/zone_request.h"
#include "dns/powerdns/control.h"
#include "dns/powerdns/ensure.h"
#include "logging/logging.h"
#include "support/checked_run.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::dns::powerdns {

// cfg is moved into cfg_, so the later initialisers read cfg_ and not the parameter. Members are
// initialised in the order the class declares them: cfg_ has to stay ahead of locations_ and
// backend_, and locations_ ahead of actionLog_.
ZoneService::ZoneService(config::Config cfg, const support::System& system)
    : cfg_(std::move(cfg)),
      system_(system),
      locations_(cfg_.PathStrictMode, {cfg_.ManagedInclude, cfg_.ZoneDir}),
      actionLog_(locations_, system_),
      backend_(New(cfg_.ExcludeZones, cfg_.PDNSUtilPath, system_)) {}

std::vector<std::string> ZoneService::ListZones(const manage::ProgressWatch&) {
  ZoneListing listing = backend_->listAllZones();
  // A broken listing is only logged here, and the caller gets the zones that were read; hasZone,
  // which has to be certain, fails instead.
  if (listing.failure) {
    logging::print("[dns-manage] PowerDNS zones not all listed: {}", support::logText(listing.failure->message()));
  }
  std::vector<std::string> zones = filterExcluded(listing.zones, backend_->ExcludeZones).strings();
  std::sort(zones.begin(), zones.end());
  return zones;
}

Result<std::string> ZoneService::pdnsutil(const std::vector<std::string>& args) const {
  // Its failures in zone management's words, as BIND's tools are told.
  return backend_->pdnsutil(args, support::commandWording(backend_->resolvedBinaryPath(), args));
}

Status ZoneService::store(const std::vector<std::string>& args) const {
  auto done = pdnsutil(args);
  if (!done) {
    return failWrap("PowerDNS did not store the change — its backend may be read-only or serve zone files as they are "
                    "(launch=bind)",
                    done.error());
  }
  return {};
}

Result<bool> ZoneService::hasZone(const std::string& zone) const {
  ZoneListing listing = backend_->listAllZones();
  // A zone absent from a partial listing may still exist, so the answer is an error and not false.
  if (listing.failure) return fail(*listing.failure);
  return std::any_of(listing.zones.begin(), listing.zones.end(),
                     [&](std::string_view listed) { return zonevalidate::sameZone(listed, zone); });
}

// Called once a pdnsutil command has failed, so the extra listing costs nothing on success. The
// error is replaced only when a whole listing shows that the zone is absent; if the listing fails
// too, the first error is kept.
Error ZoneService::aboutZone(const std::string& zone, const Error& err) const {
  auto held = hasZone(zone);
  if (held && !*held) return Error("zone not found in PowerDNS: " + zone);
  return err;
}

Result<ListedSOA> ZoneService::readSOARecord(const std::string& zone) const {
  auto records = pdnsutil({"list-zone", zone});
  if (!records) return fail(aboutZone(zone, records.error()));
  return findSOA(*records, zone);
}

// Returns nothing on purpose: the change is already stored, so a server that could not be told is
// logged and does not turn the action into a failure.
void ZoneService::refreshAfterChange(const std::string& zone) const {
  if (auto told = refreshZone(system_.runner, zone); !told) {
    logging::print("[dns-manage] {}: changed in PowerDNS, but the running server was not told (it takes the change "
                   "up at its next zone cache refresh or restart): {}",
                   zone, support::logText(told.error().message()));
  }
}

// Zone example.org with suffix ".new" gives example.org.zone.new in the zone folder. The folder is
// created if needed, the file is not.
Result<std::string> ZoneService::recordsFile(const std::string& zone, const std::string& suffix) const {
  auto dir = locations_.zoneDir();
  if (!dir) return dir;
  if (auto made = manage::ensureDirectory(*dir); !made) return std::unexpected(made.error());
  return support::joinPath(*dir, zone + ".zone" + suffix);
}

Status ZoneService::CheckZone(const std::string& rawZone) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "check-zone", rawZone);
  if (!zone) return std::unexpected(zone.error());
  if (auto checked = pdnsutil({"check-zone", *zone}); !checked) return fail(aboutZone(*zone, checked.error()));
  return {};
}

// The control call's error is passed on as it is, without the lookup CheckZone makes to tell an
// absent zone.
Status ZoneService::ReloadZone(const std::string& rawZone) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "reload-zone", rawZone);
  if (!zone) return std::unexpected(zone.error());
  return refreshZone(system_.runner, *zone);
}

Status ZoneService::Reconfig() { return rediscoverZones(system_.runner); }

Status ZoneService::CheckConf() {
  auto server = system_.runner.lookPath("pdns_server");
  if (!server) return failWrap("pdns_server is needed to check the configuration", server.error());
  std::string conf = FindPDNSConfPath(kPDNSConfCandidates, system_.files);
  // With no candidate found, the default path is still handed to the check, so the outcome comes
  // from there.
  if (conf.empty()) conf = kDefaultPDNSConfPath;
  return backend_->checkConf(conf);
}

Status ZoneService::RNDC(const std::vector<std::string>&) {
  return fail("rndc controls BIND, and this server runs PowerDNS (dns_server=powerdns): use pdns_control");
}

}  // namespace vodarurer::dns::powerdns
