/*
 * Runs the checks, the listing and the rndc commands of zone management, and holds the guarded
 * write that edits to zone files and configuration are built on. Operations that depend on where
 * the running named keeps its files call named_.find() first; the private helpers rely on that and
 * do not look again. An edit takes its snapshot with guard() and hands it to writeGuarded(), which
 * records the way back in the caller's journal.
 */
#include "dns/bind/zone_service.h"

#include <algorithm>

#include "dns/bind/backend.h"
#include "dns/bind/checkconf.h"
#include "dns/manage/security_label.h"
#include "dns/manage/server_files.h"
#include "dns/manage/zone_request.h"
#include "support/checked_run.h"
#include "support/files.h"
#include "support/observed_file_system.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

constexpr const char* kDefaultRndc = "/usr/sbin/rndc";
// How long BIND's tools may run for zone management.
constexpr std::chrono::milliseconds kCommandDeadline{20000};

}  // namespace

// Members are initialized in the order of their declaration, so the later ones can be built from
// cfg_, system_ and locations_. The cfg parameter has been moved from by then and must not be read
// here.
ZoneService::ZoneService(config::Config cfg, const support::System& system)
    : cfg_(std::move(cfg)),
      system_(system),
      named_(system_, cfg_.NamedConfPath),
      locations_(cfg_.PathStrictMode, {cfg_.ManagedInclude, cfg_.ZoneDir}),
      actionLog_(locations_, system_) {}

std::vector<std::string> ZoneService::ListZones(const manage::ProgressWatch& watch) {
  std::size_t files = 0, bytes = 0;
  const support::ObservedFileSystem observed(system_.files, [&](std::size_t read) {
    // Totals run on over the whole listing: reads of 100 and then 50 bytes report (1, 100) and (2,
    // 150).
    files++;
    bytes += read;
    watch.reading(files, bytes);
  });
  named_.find();
  // The callback above calls watch.reading without a check, so the observed files are used only
  // when it is set.
  const NamedServer seen(named_, watch.reading ? observed : system_.files);
  Backend backend(seen, cfg_.ActiveView, cfg_.ExcludeZones);
  std::vector<std::string> zones = backend.ListLocalZones().strings();
  std::sort(zones.begin(), zones.end());
  return zones;
}

Status ZoneService::CheckConf() {
  named_.find();
  return checkNamedConf();
}

// The configured file, not the checker's built-in default: on a server whose
// named.conf lives elsewhere the default may be missing or another server's.
Status ZoneService::checkNamedConf() const {
  return checkNamedConfStrictly(system_.runner, named_.confPath(), named_.places());
}

// With a root of its own, the checker reads the file inside it, and what
// the file includes as named would.
Result<std::string> ZoneService::checkZoneFile(const std::string& zone, const std::string& file) const {
  const std::string& root = named_.places().root;
  std::vector<std::string> args{zone, file};
  // With the root /srv/named and the zone example.org, the arguments become -t /srv/named
  // example.org, then the file's path inside that root.
  if (root != "/") args.insert(args.begin(), {"-t", root});
  return support::runChecked(system_.runner, kCheckzone, args,
                             {.deadline = kCommandDeadline, .runAs = checkerRights(named_.places())},
                             support::commandWording(kCheckzone, args));
}

Result<std::string> ZoneService::managedIncludePath() const {
  auto path = locations_.managedIncludePath();
  if (!path) return path;
  return named_.insideRoot(*path);
}

// Absolute, so that a zone statement names the file written there: BIND
// would read a relative name against its own directory, not ours.
Result<std::string> ZoneService::zoneDir() const {
  auto dir = locations_.zoneDir();
  if (!dir) return dir;
  auto absolute = support::absolutePath(*dir);
  if (!absolute) return absolute;
  return named_.insideRoot(*absolute);
}

Status ZoneService::RNDC(const std::vector<std::string>& args) {
  // A path of nothing but blanks counts as not configured.
  const std::string program = support::trimmed(cfg_.RndcPath).empty() ? kDefaultRndc : cfg_.RndcPath;
  auto out = runCmd(program, args);
  if (!out) return std::unexpected(out.error());
  return {};
}

Status ZoneService::Reconfig() { return RNDC({"reconfig"}); }

Status ZoneService::ReloadZone(const std::string& rawZone) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "reload-zone", rawZone);
  if (!zone) return std::unexpected(zone.error());
  return RNDC({"reload", *zone});
}

Status ZoneService::CheckZone(const std::string& rawZone) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "check-zone", rawZone);
  if (!zone) return std::unexpected(zone.error());
  named_.find();
  // The operation takes no scope, so a zone outside the managed include is found as well. An error
  // means the search failed; an empty result means no statement declares the zone.
  auto file = lookupZoneFile(*zone, manage::ZoneScope::wholeConfiguration);
  if (!file) return std::unexpected(file.error());
  if (!*file) return fail(zoneNotFound(*zone, manage::ZoneScope::wholeConfiguration));
  auto out = checkZoneFile(*zone, **file);
  if (!out) return std::unexpected(out.error());
  return {};
}

Result<std::string> ZoneService::runCmd(const std::string& program, const std::vector<std::string>& args) const {
  return support::runChecked(system_.runner, program, args, {.deadline = kCommandDeadline},
                             support::commandWording(program, args));
}

Result<fileutil::GuardedFile> ZoneService::guard(const std::string& path) const {
  const std::string dir = support::dirName(path);
  if (auto ok = manage::ensureDirectory(named_.onMachine(dir)); !ok) return std::unexpected(ok.error());
  // The attributes of a new file are worked out from its folder, so the folder has to exist by
  // now.
  auto fresh = manage::readableByServer(named_.files(), dir);
  if (!fresh) return std::unexpected(fresh.error());
  return fileutil::GuardedFile::open(named_.system(), path, *fresh);
}

// The order matters: a failed backup leaves the file untouched, and the undo is recorded before
// labelling, so that after a failed label the caller can still roll the new file back.
Status ZoneService::writeGuarded(const fileutil::GuardedFile& file, const std::string& content,
                                 manage::UndoJournal& journal, std::string_view what) {
  if (file.existed()) {
    if (auto backup = file.backUp(fileutil::BackupNames::utcStampLast); !backup) {
      return failWrap("backup " + std::string(what), backup.error());
    }
  }
  if (auto written = file.write(content); !written) return written;
  // The lambda keeps its own copy of the snapshot, since the journal outlives the local variable
  // of a caller such as withManagedInclude.
  journal.add(file.path(), [file] { return file.restore(); });
  // A new file carries the server's SELinux label, as restorecon gives it.
  if (!file.existed()) return manage::labelLikeFolder(file.path());
  return {};
}

}  // namespace vodarurer::dns::bind
