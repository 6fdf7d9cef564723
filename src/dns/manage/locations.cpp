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
  if (!path.starts_with('/')) return fail(name + " must be an absolute path in strict mode: " + path);
  bool inside = false;
  for (const auto& base : bases) {
    if (path == base || path.starts_with(base + "/")) inside = true;
  }
  if (!inside) {
    return fail(name + " path is outside allowed base directories (" + support::join(bases, ", ") + "): " + path);
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return path;  // created when first written
    return failWrap("stat " + path, Error::fromErrno("lstat " + path, errno));
  }
  if (S_ISLNK(st.st_mode)) return fail(name + " must not be a symlink: " + path);
  return path;
}

Layout systemLayout(const std::string& debianVersionFile) {
  struct stat st {};
  return ::stat(debianVersionFile.c_str(), &st) == 0 ? Layout::debian : Layout::el;
}

Places defaultPlaces(Layout layout) {
  if (layout == Layout::debian) return {"/etc/bind/zones.managed.conf", "/var/lib/bind"};
  return {"/etc/vodarurer/zones.managed.conf", "/var/named"};
}

Result<std::string> Locations::place(const char* env, const char* key, const std::string& configured,
                                     const std::string& fallback, const std::vector<std::string>& bases) const {
  if (const char* value = std::getenv(env); value && !support::trimUnicodeSpace(value).empty()) {
    return validateConfiguredPath(env, value, bases, strict_);
  }
  if (!support::trimUnicodeSpace(configured).empty()) return validateConfiguredPath(key, configured, bases, strict_);
  return fallback;
}

Result<std::string> Locations::managedIncludePath() const {
  return place(kManagedIncludeEnv, "managed_include", configured_.managedInclude, defaults_.managedInclude,
               {"/etc/vodarurer", "/etc/bind", "/etc/named", "/etc"});
}

Result<std::string> Locations::zoneDir() const {
  return place(kZoneDirEnv, "zone_dir", configured_.zoneDir, defaults_.zoneDir,
               {"/var/named", "/etc/bind", "/var/lib/bind", "/var/cache/bind"});
}

Result<std::string> Locations::actionLogPath() const {
  return place(kActionLogEnv, "", "", kDefaultActionLog, {"/var/log"});
}

}  // namespace vodarurer::dns::manage
