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
