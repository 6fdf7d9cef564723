/*
 * Works on paths, mostly as plain text and in a few functions by asking the system. cleanPath is
 * the centre: dirName, joinPath and absolutePath pass their results through it, and
 * resolvedOrClean cleans before it resolves links. Cleaning looks at the text alone, so ".." drops
 * the element before it even where that element is a symbolic link.
 */
#include "support/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vodarurer::support {

bool pathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

namespace {

// Whether cleaning would give the path itself: no element empty, "." or
// "..", and no slash at the end. Most paths a configuration names are.
bool isClean(std::string_view path) {
  if (path == "/") return true;
  std::size_t i = path.starts_with('/') ? 1 : 0;
  if (i == path.size()) return false;
  for (;;) {
    // Without a further slash find gives npos, which min turns into the length, so the last
    // element is judged too. For "a/" that element is empty and the path is not clean.
    const std::size_t j = std::min(path.find('/', i), path.size());
    const std::string_view elem = path.substr(i, j - i);
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (j == path.size()) return true;
    i = j + 1;
  }
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  if (isClean(path)) return std::string(path);
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." that cannot cancel a name is kept in a relative path and dropped in a rooted one:
      // "a/../../b" becomes "../b", while "/../b" becomes "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); k++) {
    if (k) out.push_back('/');
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::string dirName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash stays in the part handed on, so that "/etc" gives "/" and not the "." of an empty
  // path.
  return cleanPath(path.substr(0, slash + 1));
}

std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  // After the trimming, a single character is its own last element, which covers "/".
  if (slash == std::string_view::npos || path.size() == 1) return std::string(path.empty() ? "." : path);
  return std::string(path.substr(slash + 1));
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return cleanPath(b);
  if (b.empty()) return cleanPath(a);
  // An absolute second part still lands below the first: "/etc" and "/x" give "/etc/x".
  std::string joined(a);
  joined.push_back('/');
  joined += b;
  return cleanPath(joined);
}

std::string pathFrom(std::string_view directory, std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::string out(directory);
  if (!out.ends_with('/')) out.push_back('/');
  out.append(path);
  return out;
}

Result<std::string> absolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return cleanPath(path);
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return failErrno("getwd", errno);
  return joinPath(buf, path);
}

Result<std::string> resolveSymlinks(const std::string& path) {
  // With a null buffer realpath allocates the result, which has to be freed here once copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return failErrno("resolve " + path, errno);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string resolvedOrClean(std::string_view path) {
  std::string cleaned = cleanPath(path);
  auto resolved = resolveSymlinks(cleaned);
  return resolved ? *resolved : cleaned;
}

}  // namespace vodarurer::support
