/*
 * Builds a BIND configuration in a temporary folder for the zone service tests and reads back what
 * a run did. The constructor points the environment and the config at that folder; services made
 * afterwards share one runner, file system and clock, so the recorded calls add up across them.
 */
#include "service_fixture.h"

#include <filesystem>

namespace vodarurer::testutil {

using namespace std::chrono_literals;

// The folder must be declared before the environment overrides, because their initializers already
// ask it for paths.
ServiceFixture::ServiceFixture()
    : includeEnv_(dns::manage::kManagedIncludeEnv, dir.file("etc/zones.managed.conf")),
      zoneDirEnv_(dns::manage::kZoneDirEnv, dir.file("zones")),
      actionLogEnv_(dns::manage::kActionLogEnv, dir.file("log/actions.log")) {
  includePath = dir.file("etc/zones.managed.conf");
  zoneDir = dir.file("zones");
  // The include is named but its file is not written here, so a test starts without it.
  conf = dir.write("named.conf", "options {\n  directory \"" + dir.path() + "\";\n};\ninclude \"" + includePath +
                                     "\";\n");
  cfg.NamedConfPath = conf;
  cfg.RndcPath = "rndc";
  cfg.PathStrictMode = false;
}

dns::bind::ZoneService ServiceFixture::service() {
  return dns::bind::ZoneService(cfg, {.runner = runner, .files = fileSystem, .wallClock = clock});
}

std::map<std::string, std::string> ServiceFixture::files() const {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(entry.path(), dir.path());
    if (rel.find(".bak.") != std::string::npos || rel.starts_with("log/")) continue;
    out[rel] = readAll(entry.path());
  }
  return out;
}

std::string ServiceFixture::actionLog() const { return readAll(dir.file("log/actions.log")); }

std::vector<FakeRunner::Call> ServiceFixture::tools() const {
  std::vector<FakeRunner::Call> out;
  for (const auto& call : runner.calls()) {
    // The whole command line must match, so a pgrep with other arguments would still be listed.
    if (call.line() != "pgrep -x named") out.push_back(call);
  }
  return out;
}

std::vector<std::string> ServiceFixture::toolLines() const {
  std::vector<std::string> out;
  for (const auto& call : tools()) out.push_back(call.line());
  return out;
}

}  // namespace vodarurer::testutil
