// Finding a zone's file: first among the statements of the managed include,
// then (in the whole configuration's scope) in named.conf and everything it
// includes.
// A relative file name is read the way named reads it, from the directory
// it works in (options { directory }), not from the configuration's folder.
#include <cerrno>

#include "dns/bind/config_reader.h"
#include "dns/bind/managed_lines.h"
#include "dns/bind/named_conf_zones.h"
#include "dns/bind/zone_service.h"
#include "dns/manage/server_files.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::dns::bind {

using manage::ZoneScope;

Result<std::optional<std::string>> ZoneService::lookupZoneFile(const std::string& zone, ZoneScope scope) const {
  auto managed = lookupManagedZoneFile(zone);
  if (scope == ZoneScope::managed || !managed || *managed) return managed;
  if (named_.configuredPath().empty()) return std::nullopt;
  return lookupZoneFileInNamedConf(zone);
}

Result<std::optional<std::string>> ZoneService::lookupManagedZoneFile(const std::string& zone) const {
  auto path = managedIncludePath();
  if (!path) return std::unexpected(path.error());
  auto text = named_.files().readText(*path);
  if (!text) {
    if (text.error().is(ENOENT)) return std::nullopt;
    return std::unexpected(text.error());
  }
  for (const auto& line : manage::splitLines(*text)) {
    auto entry = parseManagedLine(line);
    if (!entry) continue;
    if (!zonevalidate::sameZone(entry->name, zone)) continue;
    if (entry->file.starts_with('/')) return entry->file;
    return serverPathOfManagedFile(zone, entry->file);
  }
  return std::nullopt;
}

// named reads the managed include where named.conf includes it, so the
// statement's file is where that reading finds it; without such a reading,
// from the directory named works in after named.conf.
Result<std::optional<std::string>> ZoneService::serverPathOfManagedFile(const std::string& zone,
                                                                         const std::string& file) const {
  if (named_.configuredPath().empty()) return serverPath(kServerStartDirectory, file);
  auto seen = readNamedConfZone(named_.view(), named_.confPath(), zone, true);
  if (!seen) return std::unexpected(seen.error());
  if (seen->file) return seen->file;
  return serverPath(seen->workingDirectory, file);
}

Result<std::optional<std::string>> ZoneService::lookupZoneFileInNamedConf(const std::string& zone) const {
  auto seen = readNamedConfZone(named_.view(), named_.confPath(), zone, true);
  if (!seen) return std::unexpected(seen.error());
  return seen->file;
}

Error ZoneService::zoneNotFound(const std::string& zone, ZoneScope scope) {
  const char* where = scope == ZoneScope::managed ? "managed include" : "named configuration";
  return Error(std::string("zone not found in ") + where + ": " + zone);
}

Result<std::vector<std::string>> ZoneService::zonesUsingFile(const std::string& file) const {
  if (named_.configuredPath().empty()) return std::vector<std::string>{};
  return bind::zonesUsingFile(named_.view(), named_.confPath(), file);
}

bool ZoneService::declaredAnywhere(const std::string& zone) const {
  if (named_.configuredPath().empty()) return false;
  auto seen = readNamedConfZone(named_.view(), named_.confPath(), zone, false);
  return seen && seen->declared;
}

}  // namespace vodarurer::dns::bind
