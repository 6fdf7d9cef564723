#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/file_system.h"

// pdns.conf read the way PowerDNS itself reads it, so that the edit, the
// coverage check and the restart's confirmation never see a setting the
// server does not, or miss one it does. Checked against PowerDNS 4.7:
//   - a line ending in a backslash continues on the next one (a comment
//     line too: it swallows the next line);
//   - the first "#" starts a comment only at the start of the line or after
//     a blank ("10.0.0.1#x" is a value, and one the server refuses);
//   - "key=value", "key = value" and "key+=value" (adds ", value" to what
//     the key holds so far) are settings; a bare "key" sets it empty;
//   - files of include-dir ending in ".conf", not hidden, are read after
//     pdns.conf in name order and override it.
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
  std::size_t first = 0;  // index of its first physical line
  std::size_t count = 1;  // physical lines it spans
  std::optional<Setting> setting;  // none for blank and comment lines
};

// The text split at line feeds; carriage returns stay with their line. A
// text ending in a line feed has an empty last line.
std::vector<std::string_view> splitLines(std::string_view text);

std::vector<LogicalLine> logicalLines(const std::vector<std::string_view>& physical);

// The setting a joined line holds, if any.
std::optional<Setting> parseSetting(std::string_view line);

// The items of a list value as the server cuts them: at commas, blanks and
// tabs; empty ones skipped.
std::vector<std::string> splitItems(std::string_view value);

// Settings as the server ends up with them after pdns.conf and the files of
// its include-dir. Only what the files set; the server's defaults are not
// known here.
struct EffectiveSettings {
  std::map<std::string, std::string, std::less<>> values;
  // The include-dir files that set managed keys, in reading order, with
  // those keys in the block's order.
  struct IncludedFile {
    std::string path;
    std::vector<std::string> managedKeys;
  };
  std::vector<IncludedFile> includedManaged;
};

// The settings of the text alone.
void applySettings(std::string_view text, std::map<std::string, std::string, std::less<>>& values);

// Fails only when pdns.conf itself cannot be read; an include-dir that
// cannot be listed and included files that cannot be read add nothing. A
// relative include-dir is taken from pdns.conf's directory.
Result<EffectiveSettings> readEffectiveSettings(const std::string& confPath,
                                                const support::FileSystem& files = support::systemFileSystem());

}  // namespace vodarurer::dns::powerdns
