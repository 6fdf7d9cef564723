// Adding and removing zones. Each step that changes a file is recorded, and
// a failure at any later step (named-checkzone, named-checkconf, rndc) puts
// every file back as it was: a failed command never leaves named.conf or
// the managed include in a state that keeps named from starting.
#include <algorithm>

#include <fmt/format.h>

#include "dns/bind/managed_lines.h"
#include "dns/bind/named_conf_zones.h"
#include "dns/bind/statement_cut.h"
#include "dns/bind/zone_service.h"
#include "dns/manage/zone_request.h"
#include "dns/bind/zone_stanzas.h"
#include "dns/manage/server_files.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "zonefile/zone_template.h"

namespace vodarurer::dns::bind {

using manage::ZoneScope;

// Refuses what it can before touching the disk, then works outwards from the zone file: write it,
// check it, declare it, check the configuration, reconfig. The file comes before its statement so
// that the configuration does not name a file that is not there. Once the journal exists, a
// failing step returns through rollBack, which undoes the recorded writes and gives the error to
// report.
Status ZoneService::AddZone(const std::string& rawZone, const std::string& nsIP, std::int64_t ttl, ZoneScope scope) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "add-zone", rawZone);
  if (!zone) return std::unexpected(zone.error());
  auto address = zonefile::nameServerAddress(nsIP);
  if (!address) return std::unexpected(address.error());
  named_.find();
  if (auto whole = ensureWholeConfiguration(); !whole) return whole;
  // Every statement counts, hidden by a view or an exclusion or not: BIND
  // refuses a second one, and with it the whole configuration.
  if (declaredAnywhere(*zone)) return fail("zone already exists in current BIND configuration: " + *zone);

  auto includePath = managedIncludePath();
  if (!includePath) return std::unexpected(includePath.error());
  if (scope == ZoneScope::managed) {
    // Without the include in named.conf, the statement would go into a file named does not read,
    // and the zone would be reported as added but not served.
    if (auto referenced = ensureIncludeReferenced(*includePath); !referenced) return referenced;
  }
  auto file = zoneFileForZone(*zone);
  if (!file) {
    actionLog_.logRejectedZoneRequest("add-zone", rawZone, "zone-file-path-rejected", file.error());
    return std::unexpected(file.error());
  }
  // lstat looks at the name itself, so even a symbolic link that leads nowhere counts as taken.
  if (named_.files().lstat(*file)) return fail("zone file already exists: " + *file);

  if (auto made = named_.files().makeDirs(support::dirName(*file), 0755); !made) return made;
  auto zoneFile = guard(*file);
  if (!zoneFile) return std::unexpected(zoneFile.error());
  // The TTL in effect can differ from the one asked for; the zone file and the action log both get
  // this one.
  const std::int64_t writtenTTL = zonefile::effectiveTTL(ttl);
  manage::UndoJournal journal(actionLog_, "add-zone", *zone);
  auto rollBack = [&](const Error& err) { return fail(journal.rollBack(err)); };
  const std::string content = zonefile::renderZoneFile(*zone, *address, writtenTTL, system_.wallClock.now());
  if (auto written = writeGuarded(*zoneFile, content, journal, *file); !written) return rollBack(written.error());

  if (auto checked = checkZoneFile(*zone, *file); !checked) return rollBack(checked.error());

  const std::string statement = zoneStatementLine(*zone, *file);
  Status recorded;
  if (scope == ZoneScope::managed) {
    recorded = withManagedInclude(
        [&](std::vector<std::string> lines) -> Result<std::vector<std::string>> {
          lines.push_back(statement);
          return lines;
        },
        journal);
  } else {
    recorded = withNamedConf(
        [&](const std::string& text) -> Result<std::string> { return appendStatement(text, statement); },
        journal);
  }
  if (!recorded) return rollBack(recorded.error());
  // The running named is told only after the edited configuration passes the check. A failure of
  // either step takes back both the statement and the zone file.
  if (auto checked = checkNamedConf(); !checked) return rollBack(checked.error());
  if (auto reconfigured = Reconfig(); !reconfigured) return rollBack(reconfigured.error());

  actionLog_.logAction("add-zone", fmt::format("zone={} file={} ttl={} ns_ip={} force={}", *zone, *file, writtenTTL,
                                               *address, scope == ZoneScope::wholeConfiguration));
  return {};
}

// Goes the opposite way to AddZone: first the statement, then the file, so that the configuration
// does not name a file already moved away. The file's path is looked up before the edit, as the
// statement that holds it is gone afterwards. The file is renamed, not deleted, so that the
// journal can bring it back.
Result<manage::ZoneRemoval> ZoneService::RemoveZone(const std::string& rawZone, ZoneScope scope) {
  auto zone = manage::normalizeZoneForAction(actionLog_, "remove-zone", rawZone);
  if (!zone) return std::unexpected(zone.error());
  named_.find();
  if (auto whole = ensureWholeConfiguration(); !whole) return std::unexpected(whole.error());
  auto file = lookupZoneFile(*zone, scope);
  if (!file) return std::unexpected(file.error());
  if (!*file) return std::unexpected(zoneNotFound(*zone, scope));
  manage::ZoneRemoval removal{.Zone = *zone, .File = **file};

  manage::UndoJournal journal(actionLog_, "remove-zone", *zone);
  auto rollBack = [&](const Error& err) { return std::unexpected(journal.rollBack(err)); };
  Status edited;
  if (scope == ZoneScope::managed) {
    edited = withManagedInclude(
        [&](std::vector<std::string> lines) -> Result<std::vector<std::string>> {
          // Dropping whole lines is enough because each holds one statement. Every line that
          // declares the zone goes, not just the first.
          std::erase_if(lines, [&](const std::string& line) { return declaresZone(line, *zone); });
          return lines;
        },
        journal);
  } else {
    edited = withNamedConf(
        [&](const std::string& text) -> Result<std::string> {
          auto without = removeZoneStanzas(text, *zone);
          // The lookup covers included files too, but only named.conf itself is edited, so a zone
          // declared in one of them ends here.
          if (!without) return fail("zone stanza not found in named.conf root for force removal: " + *zone);
          return std::move(*without);
        },
        journal);
  }
  if (!edited) return rollBack(edited.error());

  // The users are looked up after the edit, so the statement just removed no longer counts as one.
  // With an empty path there is no file to deal with, and only the statement goes.
  if (!removal.File.empty()) {
    // A file another statement still names (an empty zone served for many,
    // the same file reached by another path) stays: without it, named would
    // not load that zone the next time it reads its files.
    auto users = zonesUsingFile(removal.File);
    if (!users) return rollBack(users.error());
    removal.KeptFor = std::move(*users);
  }
  const support::FileSystem& files = named_.files();
  // A file that is already gone is no failure: SetAside stays empty and the removal goes on.
  if (!removal.File.empty() && removal.KeptFor.empty() && files.lstat(removal.File)) {
    // Set aside in its own folder, opened once for both ways.
    auto folder = files.openFolder(support::dirName(removal.File));
    if (!folder) return rollBack(folder.error());
    // At 03:04:05 UTC, the new name of example.org.zone starts with example.org.zone.deleted- and
    // ends in -030405.
    removal.SetAside = removal.File + ".deleted-" + support::formatUTC(system_.wallClock.now(), "%Y%m%d-%H%M%S");
    const std::string name = support::baseName(removal.File), aside = support::baseName(removal.SetAside);
    if (auto moved = (*folder)->rename(name, aside); !moved) return rollBack(moved.error());
    journal.add(removal.File, [folder = *folder, name, aside] { return folder->rename(aside, name); });
  }
  if (auto checked = checkNamedConf(); !checked) return rollBack(checked.error());
  if (auto reconfigured = Reconfig(); !reconfigured) return rollBack(reconfigured.error());

  const bool force = scope == ZoneScope::wholeConfiguration;
  actionLog_.logAction("remove-zone", fmt::format("zone={} old_file={} renamed_to={} force={}", *zone, removal.File,
                                                  removal.SetAside, force));
  if (!removal.KeptFor.empty()) {
    actionLog_.logAction("zone-file-kept", fmt::format("zone={} file={} used_by={}", *zone, removal.File,
                                                       support::join(removal.KeptFor, ",")));
  }
  return removal;
}

// With the folder /etc/bind/zones, example.org gives /etc/bind/zones/example.org.zone. The whole
// path is checked, not just the zone's name, because all of it is copied into a zone statement,
// where an unsafe character could change what BIND parses.
Result<std::string> ZoneService::zoneFileForZone(const std::string& zone) const {
  auto dir = zoneDir();
  if (!dir) return dir;
  std::string path = support::joinPath(*dir, zone + ".zone");
  if (auto reason = bindStanzaUnsafeValue(path)) {
    return fail("zone file path contains unsafe characters for BIND stanza context (" + *reason + ")");
  }
  return path;
}

// Hands the file to the edit as lines and writes the result sorted, so the content does not depend
// on the order in which zones were added. This works only while each statement stays on one line:
// sorting would tear a longer one apart.
Status ZoneService::withManagedInclude(const LinesEdit& edit, manage::UndoJournal& journal) {
  auto path = managedIncludePath();
  if (!path) return std::unexpected(path.error());
  auto file = guard(*path);
  if (!file) return std::unexpected(file.error());
  auto lines = edit(manage::splitLines(file->content()));
  if (!lines) return std::unexpected(lines.error());
  std::sort(lines->begin(), lines->end());
  std::string text;
  for (const auto& line : *lines) text += line + "\n";
  // With the last zone removed, the file becomes a single newline, not zero bytes, while the log
  // says entries=0.
  if (text.empty()) text.push_back('\n');
  if (auto written = writeGuarded(*file, text, journal, "include"); !written) return written;
  actionLog_.logAction("managed-include-update", fmt::format("path={} entries={}", *path, lines->size()));
  return {};
}

Status ZoneService::withNamedConf(const TextEdit& edit, manage::UndoJournal& journal) {
  if (named_.configuredPath().empty()) return fail("named_conf_path is empty");
  auto file = guard(named_.confPath());
  if (!file) return std::unexpected(file.error());
  // guard() accepts a path that does not exist yet, so a missing named.conf has to be refused
  // here. Otherwise the edit would start from nothing and could create one with a single statement
  // in it.
  if (!file->existed()) return std::unexpected(named_.files().readText(named_.confPath()).error());
  auto text = edit(file->content());
  if (!text) return std::unexpected(text.error());
  if (auto written = writeGuarded(*file, *text, journal, "named.conf"); !written) return written;
  actionLog_.logAction("named-conf-update", "path=" + cfg_.NamedConfPath);
  return {};
}

// A file a panel deletes and creates again, or a configuration read from
// another directory than named's: whatever is edited now, named would not
// load the configuration it belongs to.
Status ZoneService::ensureWholeConfiguration() const {
  if (named_.configuredPath().empty()) return {};
  auto missing = missingIncludes(named_.view(), named_.confPath());
  if (!missing) return {};
  // The managed include comes into being with the first zone added to it.
  auto managed = managedIncludePath();
  // Cleaned before comparing, so that /etc/bind/./managed.conf matches /etc/bind/managed.conf.
  // When the managed path could not be worked out, no missing file is excused.
  std::erase_if(*missing, [&](const MissingInclude& m) { return managed && support::cleanPath(m.path) == *managed; });
  if (missing->empty()) return {};
  const MissingInclude& first = missing->front();
  return fail(fmt::format("{} includes {} (read as {}), which does not exist — named would not load this "
                          "configuration; zones are not added or removed until it is fixed",
                          first.from, support::quote(first.written), first.path));
}

// Tells a named.conf that could not be read from one that lacks the include. The path has to be
// the one named uses, as managedIncludePath gives it, since the error offers it as the line to
// add.
Status ZoneService::ensureIncludeReferenced(const std::string& includePath) const {
  auto included = includesFile(named_.view(), named_.confPath(), includePath);
  if (!included) return failWrap("read named.conf", included.error());
  if (!*included) return fail("managed include missing in named.conf: add this line first: " + includeLine(includePath));
  return {};
}

}  // namespace vodarurer::dns::bind
