/*
 * Finds the pdnsutil program: the first candidate that exists, else the path the which command
 * prints, else a fixed path returned without checking that it exists. LoadProbes defers the search
 * until its probe is called.
 */
#include "config/pdnsutil_path.h"

#include "config/config.h"
#include "logging/logging.h"
#include "support/utf8.h"

namespace vodarurer::config {

std::string findPdnsUtilIn(const support::ProcessRunner& runner, const std::vector<std::string>& candidates) {
  for (const auto& path : candidates) {
    if (fileExists(path)) {
      logging::print("[config] pdnsutil auto-detected at {}\n", path);
      return path;
    }
  }
  auto which = runner.run("which", {"pdnsutil"}, {.capture = support::Capture::stdoutOnly});
  if (which.ok()) {
    std::string found(support::trimUnicodeSpace(which.output));
    if (!found.empty() && fileExists(found)) {
      logging::print("[config] pdnsutil found via `which` at {}\n", found);
      return found;
    }
  }
  return "/usr/bin/pdnsutil";
}

std::string findPdnsUtil(const support::ProcessRunner& runner) { return findPdnsUtilIn(runner, kPdnsUtilCandidates); }

// Here the bare name would mean the member, so config:: is needed to reach the function.
LoadProbes::LoadProbes() : findPdnsUtil([] { return config::findPdnsUtil(support::systemRunner()); }) {}

}  // namespace vodarurer::config
