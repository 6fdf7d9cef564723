#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dns/powerdns/server_defaults.h"
#include "support/error.h"
#include "support/file_system.h"

// pdns.conf read the way PowerDNS itself reads it, so that the edit, the
// coverage check, the audit and the restart's confirmation never see a
// setting the server does not, or miss one it does. Checked against
// PowerDNS 4.7 (`pdns_server --config=current` prints what it read):
//   - lines are read as getline reads them: the empty piece after a final
//     line feed is no line;
//   - a line ending in a backslash continues on the next one (a comment
//     line too: it swallows the next line); one with no line after it is
//     discarded;
//   - the first "#" starts a comment only at the start of the line or after
//     a blank ("10.0.0.1#x" is a value, and one the server refuses);
//   - "key=value", "key = value" and "key+=value" are settings; "+=" adds
//     ", value" to what the key holds so far, its default included; a bare
//     "key" sets it empty;
//   - files of include-dir ending in ".conf", not hidden, are read after
//     pdns.conf, in name order without regard to case, and override it; a
//     relative include-dir starts from the server's working folder.
namespace vodarurer::dns::powerdns {

// The keys the managed block sets, in the block's order.
inline constexpr std::array<std::string_view, 7> kManagedKeys{
    "primary", "disable-axfr", "allow-axfr-ips", "allow-notify-from", "also-notify", "forward-notify",
    "allow-unsigned-notify"};

bool isManagedKey(std::string_view key);

struct Setting {
  std::string key;
  std::string value;
  bool append = false;  // "key+=value"
};

// One line as the server reads it: physical lines joined at backslashes.
struct LogicalLine {
  std::size_t first = 0;           // index of its first physical line
  std::size_t count = 1;           // physical lines it spans
  std::optional<Setting> setting;  // none for blank and comment lines, and a dangling one
  bool dangling = false;           // ends in a backslash with no line after it: the server drops it
};

// The text split at line feeds; carriage returns stay with their line. A
// text ending in a line feed has an empty last line.
std::vector<std::string_view> splitLines(std::string_view text);

// The lines of splitLines joined as the server joins them.
std::vector<LogicalLine> logicalLines(const std::vector<std::string_view>& physical);

// The setting a joined line holds, if any.
std::optional<Setting> parseSetting(std::string_view line);

// The items of a list value as the server cuts them: at commas, blanks and
// tabs; empty ones skipped.
std::vector<std::string> splitItems(std::string_view value);

// Settings as the server ends up with them.
struct EffectiveSettings {
  SettingValues values;                          // every key the server was found to know, with its value
  std::set<std::string, std::less<>> setByFiles;  // the keys a file sets
  // The include-dir files that set managed keys, in reading order, with
  // those keys in the block's order.
  struct IncludedFile {
    std::string path;
    std::vector<std::string> managedKeys;
  };
  std::vector<IncludedFile> includedManaged;
  // The include-dir file that set each key last (the one the server's value
  // comes from, or adds to it).
  std::map<std::string, std::string, std::less<>> includedSetter;
  // The include-dir as the server opens it (empty: none), and the files of
  // it that were read, in reading order.
  std::string includeDir;
  std::vector<std::string> included;

  // "" for a key neither set nor known.
  std::string_view valueOf(std::string_view key) const;
  bool sets(std::string_view key) const { return setByFiles.contains(key); }
};

// The settings of the text alone, on top of the server's defaults.
EffectiveSettings settingsOf(std::string_view text, const ServerDefaults& defaults);

// A switch as PowerDNS reads it: on unless exactly "no" or "off" (a bare
// key is on).
bool pdnsSwitchOn(std::string_view value);
// Whether the server acts as a primary: "primary" or its older name
// "master" switched on (the server then runs with primary=yes).
bool primaryOn(const EffectiveSettings& settings);

// How the server reads its configuration.
struct ServerReading {
  const support::FileSystem& files;
  const ServerDefaults& defaults;
  std::string startDirectory = "/";  // the server's working folder, where a relative include-dir starts
};

// How the server reads the pdns.conf at a path.
using ReadingOf = std::function<ServerReading(const std::string& confPath)>;

// pdns.conf, then the files of its include-dir. Fails only when pdns.conf
// itself cannot be read; an include-dir that cannot be listed and included
// files that cannot be read add nothing (the server would not start).
Result<EffectiveSettings> readEffectiveSettings(const std::string& confPath, const ServerReading& reading);
// The same for a text standing in for pdns.conf.
EffectiveSettings withIncludes(std::string_view confText, const ServerReading& reading);

}  // namespace vodarurer::dns::powerdns
