#include "dns/bind/zone_service.h"

#include <algorithm>

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/managed_lines.h"
#include "dns/checkconf/checkconf.h"
#include "dns/manage/guarded_files.h"
#include "dns/manage/run_cmd.h"
#include "support/files.h"
#include "support/utf8.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::dns::bind {

namespace {

constexpr const char* kDefaultRndc = "/usr/sbin/rndc";

}  // namespace

ZoneService::ZoneService(config::Config cfg, manage::ServiceDeps deps)
    : cfg_(std::move(cfg)),
      deps_(std::move(deps)),
      locations_(cfg_.PathStrictMode),
      actionLog_(locations_, deps_.now) {}

std::vector<std::string> ZoneService::ListZones() {
  auto backend = New(cfg_.NamedConfPath, cfg_.ActiveView, cfg_.ExcludeZones, deps_.system);
  std::vector<std::string> zones = backend->ListLocalZones().strings();
  std::sort(zones.begin(), zones.end());
  return zones;
}

Status ZoneService::CheckConf() { return checkNamedConf(); }

// The configured file, not the checker's built-in default: on a server whose
// named.conf lives elsewhere the default may be missing or another server's.
Status ZoneService::checkNamedConf() const {
  return checkconf::RunStrict(deps_.system.runner, cfg_.NamedConfPath);
}

Status ZoneService::RNDC(const std::vector<std::string>& args) {
  const std::string program = support::trimmed(cfg_.RndcPath).empty() ? kDefaultRndc : cfg_.RndcPath;
  auto out = runCmd(program, args);
  if (!out) return std::unexpected(out.error());
  return {};
}

Status ZoneService::Reconfig() { return RNDC({"reconfig"}); }

Status ZoneService::ReloadZone(const std::string& rawZone) {
  auto zone = normalizeZoneForAction("reload-zone", rawZone);
  if (!zone) return std::unexpected(zone.error());
  return RNDC({"reload", *zone});
}

Status ZoneService::CheckZone(const std::string& rawZone) {
  auto zone = normalizeZoneForAction("check-zone", rawZone);
  if (!zone) return std::unexpected(zone.error());
  auto file = lookupZoneFileAny(*zone);
  if (!file) return std::unexpected(file.error());
  if (!*file) return fail("zone not found in named configuration: " + *zone);
  auto out = runCmd("named-checkzone", {*zone, **file});
  if (!out) return std::unexpected(out.error());
  return {};
}

Result<std::string> ZoneService::normalizeZoneForAction(const std::string& action, const std::string& rawZone) const {
  auto zone = zonevalidate::Normalize(rawZone);
  if (!zone) {
    actionLog_.logRejectedZoneRequest(action, rawZone, "zone-validation-failed", zone.error());
    return failWrap("invalid zone", zone.error());
  }
  return zone;
}

Result<std::string> ZoneService::zoneFileForZone(const std::string& zone) const {
  auto dir = locations_.zoneDir();
  if (!dir) return dir;
  // Absolute, so that the zone statement names the file written here: BIND
  // would read a relative name against its own directory, not ours.
  auto absolute = support::absolutePath(*dir);
  if (!absolute) return absolute;
  std::string path = support::joinPath(*absolute, zone + ".zone");
  if (auto reason = bindStanzaUnsafeValue(path)) {
    return fail("zone file path contains unsafe characters for BIND stanza context (" + *reason + ")");
  }
  return path;
}

Result<std::string> ZoneService::runCmd(const std::string& program, const std::vector<std::string>& args) const {
  return manage::runCmd(deps_.system.runner, program, args);
}

Status ZoneService::withManagedInclude(const LinesEdit& edit, manage::UndoJournal& journal) {
  auto path = locations_.managedIncludePath();
  if (!path) return std::unexpected(path.error());
  auto before = manage::takeSnapshot(*path);
  if (!before && before.error().is(ENOENT)) before = manage::missingSnapshot(*path);
  if (!before) return std::unexpected(before.error());
  if (before->existed) {
    if (auto backup = manage::backupFile(*path, deps_.now()); !backup) {
      return failWrap("backup include", backup.error());
    }
  }
  auto lines = edit(manage::splitLines(before->content));
  if (!lines) return std::unexpected(lines.error());
  std::sort(lines->begin(), lines->end());
  std::string text;
  for (const auto& line : *lines) text += line + "\n";
  if (text.empty()) text.push_back('\n');
  if (auto written = manage::atomicWrite(*path, text); !written) return written;
  journal.add(*path, [snapshot = std::move(*before)] { return manage::restoreSnapshot(snapshot); });
  actionLog_.logAction("managed-include-update", fmt::format("path={} entries={}", *path, lines->size()));
  return {};
}

Status ZoneService::withNamedConf(const TextEdit& edit, manage::UndoJournal& journal) {
  if (support::trimmed(cfg_.NamedConfPath).empty()) return fail("named_conf_path is empty");
  auto before = manage::takeSnapshot(cfg_.NamedConfPath);
  if (!before) return std::unexpected(before.error());
  if (auto backup = manage::backupFile(cfg_.NamedConfPath, deps_.now()); !backup) {
    return failWrap("backup named.conf", backup.error());
  }
  auto text = edit(before->content);
  if (!text) return std::unexpected(text.error());
  if (auto written = manage::atomicWrite(cfg_.NamedConfPath, *text); !written) return written;
  journal.add(cfg_.NamedConfPath, [snapshot = std::move(*before)] { return manage::restoreSnapshot(snapshot); });
  actionLog_.logAction("named-conf-update", "path=" + cfg_.NamedConfPath);
  return {};
}

Status ZoneService::ensureIncludeReferenced(const std::string& includePath) const {
  auto text = support::readFile(cfg_.NamedConfPath);
  if (!text) return failWrap("read named.conf", text.error());
  const std::string line = includeLine(includePath);
  if (text->find(line) == std::string::npos) {
    return fail("managed include missing in named.conf: add this line first: " + line);
  }
  return {};
}

}  // namespace vodarurer::dns::bind
