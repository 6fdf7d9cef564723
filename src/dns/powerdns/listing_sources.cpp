// pdnsutil lists the zones of every backend pdns.conf launches. The bind
// backend's come from its named.conf-style file (bind-config, or
// bind-<name>-config for a named instance): that file and what it includes,
// read as PowerDNS reads them (bind_config_reading.h), are watched, with
// pdns.conf and its include-dir, which say which file it is. A database
// changes without a file changing: its zones wait for the next tick.
#include <fmt/format.h>

#include "dns/powerdns/backend.h"
#include "dns/powerdns/bind_config_reading.h"
#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::dns::powerdns {

namespace {

// The key naming the zones file of a launched backend, when it is the bind
// backend ("bind", or "bind:<name>" for a named instance).
std::optional<std::string> bindConfigKey(std::string_view backend) {
  if (backend == "bind") return "bind-config";
  if (backend.starts_with("bind:")) return fmt::format("bind-{}-config", backend.substr(5));
  return std::nullopt;
}

}  // namespace

std::shared_ptr<const support::WatchList> Backend::readSources() {
  auto list = std::make_shared<support::WatchList>();
  const std::string conf = FindPDNSConfPath(places_.confCandidates, system_.files);
  if (conf.empty()) return list;
  const ServerReading how = reading(conf);
  auto settings = readEffectiveSettings(conf, how);
  if (!settings) return list;

  const std::vector<std::string> launched = splitItems(settings->valueOf("launch"));
  std::vector<std::string> bindConfigs;
  bool database = false;
  for (const auto& backend : launched) {
    const auto key = bindConfigKey(backend);
    database = database || !key;
    if (key && !settings->valueOf(*key).empty()) {
      bindConfigs.push_back(support::pathFrom(how.startDirectory, settings->valueOf(*key)));
    }
  }
  if (database) {
    list->unwatched =
        bindConfigs.empty()
            ? fmt::format("PowerDNS keeps its zones in a database (launch={}): nothing to watch, new zones wait "
                          "for the next tick",
                          support::join(launched, ","))
            : fmt::format("PowerDNS keeps some of its zones in a database (launch={}): those wait for the next tick",
                          support::join(launched, ","));
  }
  if (bindConfigs.empty()) return list;

  const auto addRead = [&](const std::string& path) {
    auto info = system_.files.stat(path);
    list->addFile(system_.files, path, info ? std::optional(info->identity) : std::nullopt);
  };
  addRead(conf);
  if (!settings->includeDir.empty()) list->addPattern(system_.files, support::joinPath(settings->includeDir, "*.conf"));
  for (const auto& path : settings->included) addRead(path);
  for (const auto& path : bindConfigs) addBindConfigReading(system_.files, path, how.startDirectory, *list);
  return list;
}

}  // namespace vodarurer::dns::powerdns
