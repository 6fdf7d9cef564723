#include "dns/powerdns/conf_syntax.h"

#include <algorithm>

#include "support/files.h"

namespace vodarurer::dns::powerdns {

namespace {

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

// The include-dir files the server reads, in its order.
std::vector<std::string> includedFiles(const support::FileSystem& fs, const std::string& dir) {
  std::vector<std::string> files;
  auto names = fs.list(dir);
  if (!names) return files;
  for (const auto& name : *names) {
    if (name.starts_with('.') || !name.ends_with(".conf")) continue;
    const std::string path = dir + "/" + name;
    auto info = fs.stat(path);
    if (info && info->kind == support::FileInfo::Kind::regular) files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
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
  std::vector<LogicalLine> out;
  std::string joined;
  std::size_t first = 0;
  for (std::size_t i = 0; i < physical.size(); i++) {
    std::string_view line = trimRight(physical[i]);
    if (!line.empty() && line.back() == '\\') {
      line.remove_suffix(1);
      joined += line;
      if (i + 1 < physical.size()) continue;
    } else {
      joined += line;
    }
    out.push_back({.first = first, .count = i + 1 - first, .setting = parseSetting(joined)});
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
  if (auto plus = line.find("+="); plus != std::string_view::npos) {
    key = line.substr(0, plus);
    value = line.substr(plus + 2);
    setting.append = true;
  } else if (auto eq = line.find('='); eq != std::string_view::npos) {
    key = line.substr(0, eq);
    value = line.substr(eq + 1);
  }
  key = trimBoth(key);
  if (key.empty()) return std::nullopt;
  setting.key = key;
  setting.value = trimLeft(value);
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

void applySettings(std::string_view text, std::map<std::string, std::string, std::less<>>& values) {
  for (const auto& line : logicalLines(splitLines(text))) {
    if (!line.setting) continue;
    const Setting& s = *line.setting;
    auto it = values.find(s.key);
    if (s.append && it != values.end() && !it->second.empty()) {
      it->second += ", " + s.value;
    } else {
      values[s.key] = s.value;
    }
  }
}

Result<EffectiveSettings> readEffectiveSettings(const std::string& confPath, const support::FileSystem& files) {
  auto text = files.readText(confPath);
  if (!text) return fail(text.error());
  EffectiveSettings settings;
  applySettings(*text, settings.values);

  auto includeDir = settings.values.find("include-dir");
  if (includeDir == settings.values.end() || includeDir->second.empty()) return settings;
  std::string dir = includeDir->second;
  if (!dir.starts_with('/')) dir = support::joinPath(support::dirName(confPath), dir);
  for (const auto& path : includedFiles(files, dir)) {
    auto included = files.readText(path);
    if (!included) continue;
    std::map<std::string, std::string, std::less<>> own;
    applySettings(*included, own);
    EffectiveSettings::IncludedFile file{.path = path, .managedKeys = {}};
    for (auto key : kManagedKeys) {
      if (own.contains(key)) file.managedKeys.emplace_back(key);
    }
    if (!file.managedKeys.empty()) settings.includedManaged.push_back(std::move(file));
    // Applied line by line again so that "+=" adds to what pdns.conf set.
    applySettings(*included, settings.values);
  }
  return settings;
}

}  // namespace vodarurer::dns::powerdns
