// Finding a zone's file: first among the statements of the managed include,
// then (for the force variants) in named.conf and everything it includes.
#include <cerrno>

#include "dns/manage/bind_service.h"
#include "dns/manage/guarded_files.h"
#include "dns/manage/managed_lines.h"
#include "support/utf8.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::dns::manage {

Result<std::optional<std::string>> BindService::lookupZoneFile(const std::string& zone) const {
  auto path = locations_.managedIncludePath();
  if (!path) return std::unexpected(path.error());
  auto lines = readLines(*path);
  if (!lines) {
    if (lines.error().is(ENOENT)) return std::nullopt;
    return std::unexpected(lines.error());
  }
  for (const auto& line : *lines) {
    auto entry = parseManagedLine(line);
    if (!entry) continue;
    if (auto name = zonevalidate::Normalize(entry->name); name && *name == zone) return entry->file;
  }
  return std::nullopt;
}

Result<std::optional<std::string>> BindService::lookupZoneFileAny(const std::string& zone) const {
  auto managed = lookupZoneFile(zone);
  if (!managed || *managed) return managed;
  if (support::trimmed(cfg_.NamedConfPath).empty()) return std::nullopt;
  return lookupZoneFileInNamedConf(zone);
}

}  // namespace vodarurer::dns::manage
