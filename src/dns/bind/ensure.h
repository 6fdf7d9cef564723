#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"
#include "support/error.h"
#include "support/runner.h"

namespace vodarurer::dns::bind {

struct EnsureOutcome {
  bool changed = false;  // true only after a written and validated edit
  std::string path;      // the file holding `options` (or the configured path)
  std::optional<Error> error;
};

// How the edit reads, checks and writes a configuration.
struct EnsureTools {
  std::function<Status(const std::string& confPath)> checkBindConfig;
  std::function<Status(const std::string& path, std::string_view content, mode_t mode)> writeBindConfig;
  const support::FileSystem* files = &support::systemFileSystem();
};

// named-checkconf through the runner, and the atomic write.
EnsureTools systemEnsureTools(const support::ProcessRunner& runner);

// Keeps BIND's `options` block covering the slaves in allow-transfer and
// also-notify (and notification on), through a managed block that records
// which addresses the program added; the administrator's entries stay. Each
// edit is backed up, written atomically, checked with named-checkconf and
// rolled back when rejected; a rejected content is not tried again.
EnsureOutcome EnsureBindOptionsSlaves(const std::string& namedConfPath, const std::vector<std::string>& slaveIPs,
                                      const EnsureTools& tools);

// Refuses a destination that is a link, not a regular file, or lies in a
// directory reached through a link.
Status validateBindWriteDestination(const std::string& path);

// Contents that named-checkconf rejected, per options file, for this process.
bool rejectedBefore(const std::string& path, const std::string& content);
void markRejected(const std::string& path, const std::string& content);
void clearRejected(const std::string& path);

}  // namespace vodarurer::dns::bind
