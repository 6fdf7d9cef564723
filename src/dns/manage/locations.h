#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

// Where zone management keeps its files. Each place has a default that
// fits the system's family, a configuration key and an environment
// variable that move it (the variable wins); a moved place is checked (in
// strict mode) before anything is written there.
namespace vodarurer::dns::manage {

inline constexpr const char* kManagedIncludeEnv = "MOOR_MANAGED_INCLUDE";
inline constexpr const char* kZoneDirEnv = "MOOR_ZONE_DIR";
inline constexpr const char* kActionLogEnv = "MOOR_DNS_ACTION_LOG";

inline constexpr const char* kDefaultActionLog = "/var/log/vodarurer-dns-actions.log";

// The two families of supported systems, as their BIND packages lay out
// their files.
enum class Layout {
  // Debian and Ubuntu: named's AppArmor profile lets it read /etc/bind/**
  // and write /var/lib/bind/** and /var/cache/bind/**, nothing else.
  debian,
  // The EL family: /etc/named.conf, /etc/named/, /var/named (labelled for
  // named under SELinux).
  el,
};

// Debian's family has /etc/debian_version; everything else is taken for EL.
inline constexpr const char* kDebianVersionFile = "/etc/debian_version";
Layout systemLayout(const std::string& debianVersionFile = kDebianVersionFile);

// The defaults of each family. On Debian and Ubuntu both lie inside
// named's AppArmor profile; on EL they are the places the program has
// always used (named.conf files written for it include the managed file
// there).
struct Places {
  std::string managedInclude;
  std::string zoneDir;
};
Places defaultPlaces(Layout layout);

// The value of an environment variable or configuration key, cleaned; in
// strict mode it must be absolute, inside one of the bases and not a
// symbolic link, and where its links lead (as far as it exists) inside one
// of the bases too.
Result<std::string> validateConfiguredPath(const std::string& name, std::string_view value,
                                           const std::vector<std::string>& bases, bool strict);

// The three places, worked out afresh at each call from the environment,
// then the configuration (managed_include, zone_dir), then the family's
// defaults.
class Locations {
 public:
  explicit Locations(bool strict, Places configured = {}, Layout layout = systemLayout())
      : strict_(strict), configured_(std::move(configured)), defaults_(defaultPlaces(layout)) {}

  Result<std::string> managedIncludePath() const;
  Result<std::string> zoneDir() const;
  Result<std::string> actionLogPath() const;

 private:
  Result<std::string> place(const char* env, const char* key, const std::string& configured,
                            const std::string& fallback, const std::vector<std::string>& bases) const;

  bool strict_;
  Places configured_;
  Places defaults_;
};

}  // namespace vodarurer::dns::manage
