/*
 * Decides where zone management's files live: an environment variable wins when it holds more than
 * white space, otherwise the fallback is returned as it stands. The three getters differ only in
 * variable, default and allowed bases, and share one lookup that hands a set value to the path
 * check.
 */
#include "dns/manage/locations.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::manage {

Result<std::string> validateConfiguredPath(const std::string& name, std::string_view value,
                                           const std::vector<std::string>& bases, bool strict) {
  std::string path = support::cleanPath(support::trimUnicodeSpace(value));
  if (!strict) return path;
  // From here on the cleaned path is judged, and the same cleaned path is what callers receive.
  if (!path.starts_with('/')) return fail(name + " must be an absolute path in strict mode: " + path);
  bool inside = false;
  for (const auto& base : bases) {
    // The added slash stops sibling names from matching: with base "/etc/bind", "/etc/bind/zones"
    // is inside but "/etc/bind9" is not.
    if (path == base || path.starts_with(base + "/")) inside = true;
  }
  if (!inside) {
    return fail(name + " path is outside allowed base directories (" + support::join(bases, ", ") + "): " + path);
  }
  // lstat looks at the link itself, where stat would follow it and the symlink test below could
  // not succeed.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return path;  // created when first written
    return failWrap("stat " + path, Error::fromErrno("lstat " + path, errno));
  }
  if (S_ISLNK(st.st_mode)) return fail(name + " must not be a symlink: " + path);
  return path;
}

Result<std::string> Locations::fromEnv(const char* name, const char* fallback,
                                       const std::vector<std::string>& bases) const {
  const char* value = std::getenv(name);
  if (!value || support::trimUnicodeSpace(value).empty()) return std::string(fallback);
  return validateConfiguredPath(name, value, bases, strict_);
}

Result<std::string> Locations::managedIncludePath() const {
  return fromEnv(kManagedIncludeEnv, kDefaultManagedInclude, {"/etc/vodarurer", "/etc/bind", "/etc"});
}

Result<std::string> Locations::zoneDir() const {
  return fromEnv(kZoneDirEnv, kDefaultZoneDir, {"/var/named", "/etc/bind"});
}

Result<std::string> Locations::actionLogPath() const {
  return fromEnv(kActionLogEnv, kDefaultActionLog, {"/var/log"});
}

}  // namespace vodarurer::dns::manage
