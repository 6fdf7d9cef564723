#pragma once

#include <functional>
#include <string>

#include "config/config.h"
#include "support/error.h"
#include "support/file_system.h"
#include "support/system.h"

namespace vodarurer::config {

// Where discovery looks; the defaults are those of the running system.
struct Places {
  std::string etcDir = "/etc";
  // The running executable's path (links not yet resolved).
  std::function<Result<std::string>()> executable;
  // The files that discovery looks for, hardens and reads.
  const support::FileSystem* files = &support::systemFileSystem();
  Places();
};

struct Loaded {
  std::string path;  // the file that was read
  Config config;
};

// Finds, hardens and loads the configuration file among the system's files.
Result<Loaded> LoadDefault(const std::string& flagPath, bool allowUnsafe, const LoadProbes& probes,
                           const support::System& system);
Result<Loaded> loadDefaultIn(const std::string& flagPath, bool allowUnsafe, const Places& places,
                             const LoadProbes& probes = {});

// The first configuration file that exists: the flag's, the environment's,
// next to the executable, in the working directory, in /etc.
Result<std::string> resolvePathIn(const std::string& flagPath, const Places& places);

// Refuses links, non-regular files, (unless allowUnsafe) paths outside the
// allowed directories, and files that another user owns or may write or
// whose folders another user could put another file in; then makes the
// file's mode 0600.
// Returns the path to read: with allowUnsafe a symbolic link is followed and
// its target is hardened and read instead.
Result<std::string> ensureStrictPerms(const std::string& path, bool allowUnsafe, const Places& places);

struct PathVerdict {
  bool allowed = false;
  std::string reason;
};
Result<PathVerdict> isAllowedConfigPath(const std::string& path, const Places& places);

// A file's kind and mode in listing form, such as drwxr-xr-x.
std::string modeString(const support::FileInfo& info);

}  // namespace vodarurer::config
