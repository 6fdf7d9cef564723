#include "dns/manage/locations.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::manage {

namespace {

bool insideAny(const std::string& path, const std::vector<std::string>& bases) {
  for (const auto& base : bases) {
    if (path == base || path.starts_with(base + "/")) return true;
  }
  return false;
}

// The path with the links of its longest existing part resolved, the part
// that does not exist yet appended as written.
std::string resolvedAsFarAsItExists(const std::string& path) {
  std::string head = path, tail;
  for (;;) {
    if (auto real = support::resolveSymlinks(head)) return tail.empty() ? *real : support::joinPath(*real, tail);
    if (head == "/" || head == ".") return path;
    tail = tail.empty() ? support::baseName(head) : support::baseName(head) + "/" + tail;
    head = support::dirName(head);
  }
}

}  // namespace

Result<std::string> validateConfiguredPath(const std::string& name, std::string_view value,
                                           const std::vector<std::string>& bases, bool strict) {
  std::string path = support::cleanPath(support::trimUnicodeSpace(value));
  if (!strict) return path;
  if (!path.starts_with('/')) return fail(name + " must be an absolute path in strict mode: " + path);
  if (!insideAny(path, bases)) {
    return fail(name + " path is outside allowed base directories (" + support::join(bases, ", ") + "): " + path);
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return failWrap("stat " + path, Error::fromErrno("lstat " + path, errno));
  } else if (S_ISLNK(st.st_mode)) {
    return fail(name + " must not be a symlink: " + path);
  }
  // A link further up (planted in a folder below a base) must not lead out
  // either: judged where the path really leads, as far as it exists yet.
  // A base that is itself a link (root's own) is judged where it leads.
  const std::string real = resolvedAsFarAsItExists(path);
  std::vector<std::string> realBases;
  for (const auto& base : bases) realBases.push_back(support::resolvedOrClean(base));
  if (!insideAny(real, bases) && !insideAny(real, realBases)) {
    return fail(name + " leads outside allowed base directories (" + support::join(bases, ", ") + "): " + path +
                " is " + real);
  }
  return path;  // what does not exist yet is created when first written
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
