#include "config/pdnsutil_path.h"

#include "config/config.h"
#include "logging/logging.h"
#include "support/exec.h"
#include "support/utf8.h"

namespace vodarurer::config {

std::string findPdnsUtilIn(const std::vector<std::string>& candidates) {
  for (const auto& path : candidates) {
    if (fileExists(path)) {
      logging::print("[config] pdnsutil auto-detected at {}\n", path);
      return path;
    }
  }
  auto which = support::runCommand("which", {"pdnsutil"}, {.capture = support::Capture::stdoutOnly});
  if (which.ok()) {
    std::string found(support::trimUnicodeSpace(which.output));
    if (!found.empty() && fileExists(found)) {
      logging::print("[config] pdnsutil found via `which` at {}\n", found);
      return found;
    }
  }
  return "/usr/bin/pdnsutil";
}

std::string findPdnsUtil() { return findPdnsUtilIn(kPdnsUtilCandidates); }

LoadProbes::LoadProbes() : findPdnsUtil(config::findPdnsUtil) {}

}  // namespace vodarurer::config
