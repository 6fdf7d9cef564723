/*
 * Looks up owner and mode of the files an include walk read and of the folders holding them, and
 * turns what others than root own or may write into one health failure. The trail gives only the
 * paths; the status is taken afresh, so the finding tells of the moment of the check, not of the
 * walk.
 */
#include "dns/bind/include_writers.h"

#include <sys/stat.h>

#include <set>

#include <fmt/format.h>

#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

namespace {

// Why others than root can change it; empty when only root can.
std::string otherWriters(const support::FileInfo& info) {
  const support::FileAttributes& a = info.attributes;
  if (a.uid != 0) return fmt::format("owner uid {}", a.uid);
  // The sticky bit excuses a folder only: root's folder of mode 1777 passes, a file of mode 1666
  // is reported. The owner is tested before this, so another user's sticky folder is still found.
  const bool stickyFolder = info.kind == support::FileInfo::Kind::directory && (a.mode & S_ISVTX);
  if ((a.mode & (S_IWGRP | S_IWOTH)) && !stickyFolder) return "mode " + support::octal(a.mode & 07777, 4);
  return "";
}

}  // namespace

std::vector<std::string> writableByOthers(const WalkTrail& trail, const support::FileSystem& files) {
  std::vector<std::string> found;
  std::set<std::string> seen;
  for (const auto& file : trail.files) {
    if (!file.identity) continue;  // not read: nothing of it reached named either
    for (const std::string& path : {support::dirName(file.path), std::string(file.path)}) {
      if (!seen.insert(path).second) continue;
      auto info = files.stat(path);
      // A path whose status cannot be had is passed over, not reported.
      if (!info) continue;
      if (std::string why = otherWriters(*info); !why.empty()) found.push_back(path + " (" + why + ")");
    }
  }
  return found;
}

void checkIncludeWriters(HealthReport& report, const WalkTrail& trail, const support::FileSystem& files) {
  constexpr std::size_t kShown = 3;
  const auto found = writableByOthers(trail, files);
  if (found.empty()) return;
  // With five found, three are shown and the rest become "(and 2 more)".
  std::vector<std::string> shown(found.begin(), found.begin() + std::ptrdiff_t(std::min(found.size(), kShown)));
  std::string more = found.size() > kShown ? fmt::format(" (and {} more)", found.size() - kShown) : "";
  report.addFailure("config-writers",
                    fmt::format("others than root can write {}{} — whoever writes them decides what named loads "
                                "(a plugin runs in named); make them root's and not writable by group or others",
                                support::join(shown, ", "), more));
}

}  // namespace vodarurer::dns::bind
