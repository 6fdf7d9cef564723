#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

// Where zone management keeps its files. Each place has a default and an
// environment variable that moves it; a moved place is checked (in strict
// mode) before anything is written there.
namespace vodarurer::dns::manage {

inline constexpr const char* kManagedIncludeEnv = "MOOR_MANAGED_INCLUDE";
inline constexpr const char* kZoneDirEnv = "MOOR_ZONE_DIR";
inline constexpr const char* kActionLogEnv = "MOOR_DNS_ACTION_LOG";

inline constexpr const char* kDefaultManagedInclude = "/etc/vodarurer/zones.managed.conf";
inline constexpr const char* kDefaultZoneDir = "/var/named";
inline constexpr const char* kDefaultActionLog = "/var/log/vodarurer-dns-actions.log";

// The value of an environment variable, cleaned; in strict mode it must be
// absolute, inside one of the bases and not a symbolic link, and where its
// links lead (as far as it exists) inside one of the bases too.
Result<std::string> validateConfiguredPath(const std::string& name, std::string_view value,
                                           const std::vector<std::string>& bases, bool strict);

// The three places, worked out afresh at each call from the environment.
class Locations {
 public:
  explicit Locations(bool strict) : strict_(strict) {}

  Result<std::string> managedIncludePath() const;
  Result<std::string> zoneDir() const;
  Result<std::string> actionLogPath() const;

 private:
  Result<std::string> fromEnv(const char* name, const char* fallback, const std::vector<std::string>& bases) const;

  bool strict_;
};

}  // namespace vodarurer::dns::manage
