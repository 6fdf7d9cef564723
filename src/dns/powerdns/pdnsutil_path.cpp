#include "dns/powerdns/pdnsutil_path.h"

#include "logging/logging.h"
#include "support/files.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

bool exists(const std::string& path) { return !path.empty() && support::pathExists(support::cleanPath(path)); }

}  // namespace

std::string findPdnsUtilIn(const support::ProcessRunner& runner, const std::vector<std::string>& candidates) {
  for (const auto& path : candidates) {
    if (exists(path)) {
      logging::print("[config] pdnsutil auto-detected at {}\n", path);
      return path;
    }
  }
  auto which = runner.run("which", {"pdnsutil"}, {.capture = support::Capture::stdoutOnly});
  if (which.ok()) {
    std::string found(support::trimUnicodeSpace(which.output));
    if (exists(found)) {
      logging::print("[config] pdnsutil found via `which` at {}\n", found);
      return found;
    }
  }
  return "/usr/bin/pdnsutil";
}

std::string findPdnsUtil(const support::ProcessRunner& runner) { return findPdnsUtilIn(runner, kPdnsUtilCandidates); }

}  // namespace vodarurer::dns::powerdns
