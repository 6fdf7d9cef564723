/*
 * Looks for pdnsutil among fixed paths, then through `which`, and checks that each path found
 * exists. The last resort is returned without that check, so a missing program shows only when it
 * is run.
 */
#include "dns/powerdns/pdnsutil_path.h"

#include "logging/logging.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

// An empty path counts as missing; that covers a `which` that prints nothing.
bool exists(const support::FileSystem& files, const std::string& path) {
  return !path.empty() && files.exists(support::cleanPath(path));
}

}  // namespace

std::string findPdnsUtilIn(const support::System& system, const std::vector<std::string>& candidates) {
  for (const auto& path : candidates) {
    if (exists(system.files, path)) {
      logging::print("[config] pdnsutil auto-detected at {}\n", support::logText(path));
      return path;
    }
  }
  auto which = system.runner.run("which", {"pdnsutil"}, {.capture = support::Capture::stdoutOnly});
  if (which.ok()) {
    // The line feed after the path has to go, or the existence check would look for another name.
    std::string found(support::trimUnicodeSpace(which.output));
    if (exists(system.files, found)) {
      logging::print("[config] pdnsutil found via `which` at {}\n", support::logText(found));
      return found;
    }
  }
  return "/usr/bin/pdnsutil";
}

std::string findPdnsUtil(const support::System& system) { return findPdnsUtilIn(system, kPdnsUtilCandidates); }

}  // namespace vodarurer::dns::powerdns
