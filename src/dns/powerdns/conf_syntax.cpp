/*
 * Turns the text of pdns.conf and its include-dir files into one map of settings, and remembers
 * which file set what. Text passes through splitLines, logicalLines and parseSetting, and
 * applySettings then lays the result over what the map already holds. The order of the layers
 * decides the outcome: defaults first, then pdns.conf, then each included file in name order,
 * since a later "=" replaces a value and a later "+=" extends it. withIncludes runs this whole
 * sequence, while settingsOf covers a single text.
 */
#include "dns/powerdns/conf_syntax.h"

#include <algorithm>
#include <cctype>

#include "support/files.h"

namespace vodarurer::dns::powerdns {

namespace {

// What the server trims: isspace in the C locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trimBoth(std::string_view s) { return trimLeft(trimRight(s)); }

// The server compares the names byte by byte after lowering ASCII letters.
bool beforeIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

// The include-dir files the server reads, in its order.
std::vector<std::string> includedFiles(const support::FileSystem& fs, const std::string& dir) {
  std::vector<std::string> names;
  auto listed = fs.list(dir);
  if (!listed) return names;
  for (const auto& name : *listed) {
    if (name.starts_with('.') || !name.ends_with(".conf")) continue;
    // A directory or other special file with a fitting name is passed over.
    auto info = fs.stat(dir + "/" + name);
    if (info && info->kind == support::FileInfo::Kind::regular) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), beforeIgnoringCase);
  for (auto& name : names) name = dir + "/" + name;
  return names;
}

void applySettings(std::string_view text, EffectiveSettings& into) {
  for (const auto& line : logicalLines(splitLines(text))) {
    if (!line.setting) continue;
    const Setting& s = *line.setting;
    // Creates an empty entry for a key the defaults do not hold, so unknown keys end up in the map
    // as well.
    std::string& value = into.values[s.key];
    // The server refuses "+=" on a key that is empty and was never set;
    // read as the value alone, as it would be after an empty setting.
    value = s.append && !value.empty() ? value + ", " + s.value : s.value;
    into.setByFiles.insert(s.key);
  }
}

}  // namespace

bool isManagedKey(std::string_view key) {
  return std::find(kManagedKeys.begin(), kManagedKeys.end(), key) != kManagedKeys.end();
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::vector<LogicalLine> logicalLines(const std::vector<std::string_view>& physical) {
  std::size_t n = physical.size();
  if (n > 0 && physical.back().empty()) n--;  // no line follows the final line feed
  std::vector<LogicalLine> out;
  std::string joined;
  std::size_t first = 0;
  for (std::size_t i = 0; i < n; i++) {
    // Blanks go before the test for the backslash, so a line ending in a backslash and then blanks
    // or a carriage return still continues.
    std::string_view line = trimRight(physical[i]);
    const bool continues = !line.empty() && line.back() == '\\';
    if (continues) line.remove_suffix(1);
    joined += line;
    if (continues && i + 1 < n) continue;
    LogicalLine logical{.first = first, .count = i + 1 - first};
    if (continues) {
      logical.dangling = true;
    } else {
      // Comments are cut only after joining, so "# old \" followed by "primary=yes" is one comment
      // line with count 2 and no setting.
      logical.setting = parseSetting(joined);
    }
    out.push_back(std::move(logical));
    joined.clear();
    first = i + 1;
  }
  return out;
}

std::optional<Setting> parseSetting(std::string_view line) {
  if (auto hash = line.find('#'); hash != std::string_view::npos) {
    if (hash == 0 || isBlank(line[hash - 1])) line = line.substr(0, hash);
  }
  line = trimBoth(line);
  if (line.empty()) return std::nullopt;
  Setting setting;
  std::string_view key = line;
  std::string_view value;
  // Looked for before the plain "=", which would otherwise match inside "+=" and leave the plus
  // sign on the key.
  if (auto plus = line.find("+="); plus != std::string_view::npos) {
    key = line.substr(0, plus);
    value = line.substr(plus + 2);
    setting.append = true;
  } else if (auto eq = line.find('='); eq != std::string_view::npos) {
    key = line.substr(0, eq);
    value = line.substr(eq + 1);
  }
  key = trimBoth(key);
  // A line such as "=yes" names no key and counts as no setting.
  if (key.empty()) return std::nullopt;
  setting.key = key;
  // The min turns "nothing found" into the length of the value, so an empty value gives an empty
  // string where substr would otherwise throw.
  setting.value = value.substr(std::min(value.find_first_not_of(" \t"), value.size()));
  return setting;
}

std::vector<std::string> splitItems(std::string_view value) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find_first_of(", \t", start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = trimBoth(value.substr(start, end - start));
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

// The view points into the map, so it must not be kept across a change to that key's value.
std::string_view EffectiveSettings::valueOf(std::string_view key) const {
  auto it = values.find(key);
  return it == values.end() ? std::string_view() : std::string_view(it->second);
}

EffectiveSettings settingsOf(std::string_view text, const ServerDefaults& defaults) {
  EffectiveSettings settings{.values = defaults.values(),
                             .setByFiles = {},
                             .includedManaged = {},
                             .includedSetter = {},
                             .includeDir = {},
                             .included = {}};
  applySettings(text, settings);
  return settings;
}

bool pdnsSwitchOn(std::string_view value) { return value != "no" && value != "off"; }

bool primaryOn(const EffectiveSettings& settings) {
  return pdnsSwitchOn(settings.valueOf("primary")) || pdnsSwitchOn(settings.valueOf("master"));
}

Result<EffectiveSettings> readEffectiveSettings(const std::string& confPath, const ServerReading& reading) {
  auto text = reading.files.readText(confPath);
  if (!text) return fail(text.error());
  return withIncludes(*text, reading);
}

EffectiveSettings withIncludes(std::string_view confText, const ServerReading& reading) {
  EffectiveSettings settings = settingsOf(confText, reading.defaults);
  const std::string_view includeDir = settings.valueOf("include-dir");
  if (includeDir.empty()) return settings;
  // Resolved once, before the included files are applied: an include-dir set in one of those files
  // does not lead to a further directory.
  settings.includeDir = support::pathFrom(reading.startDirectory, includeDir);
  for (const auto& path : includedFiles(reading.files, settings.includeDir)) {
    auto included = reading.files.readText(path);
    if (!included) continue;
    settings.included.push_back(path);
    EffectiveSettings::IncludedFile file{.path = path, .managedKeys = {}};
    // Read on its own first, because setByFiles of the combined settings could not tell which file
    // a key came from.
    const EffectiveSettings own = settingsOf(*included, ServerDefaults({}));
    for (auto key : kManagedKeys) {
      if (own.sets(key)) file.managedKeys.emplace_back(key);
    }
    // Files come in reading order, so overwriting leaves the last one that set the key.
    for (const auto& key : own.setByFiles) settings.includedSetter.insert_or_assign(key, path);
    if (!file.managedKeys.empty()) settings.includedManaged.push_back(std::move(file));
    // Applied line by line again so that "+=" adds to what came before.
    applySettings(*included, settings);
  }
  return settings;
}

}  // namespace vodarurer::dns::powerdns
