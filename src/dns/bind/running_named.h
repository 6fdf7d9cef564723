#pragma once

#include <string>

#include "support/system.h"

namespace vodarurer::dns::bind {

// Where the running named reads its configuration from.
struct NamedPlaces {
  std::string root = "/";            // its root folder, as this process sees it ("/" unless chrooted)
  std::string startDirectory = "/";  // the folder relative paths start from, as it sees it

  bool operator==(const NamedPlaces&) const = default;
};

// The places of the named that reads `confPath`: its -c names it, or it has
// none and `confPath` is one of BIND's usual places (named reads the one it
// was built to read). With its own -t option, that root and its "/"
// (named changes into it before it reads); else its root from
// /proc/<pid>/root and the folder it works in (/proc/<pid>/cwd), which is
// where it takes relative paths from when it reads its configuration
// again. "/" and "/" when no such named runs or its places cannot be read,
// as for a named the service manager starts.
NamedPlaces findRunningNamed(const support::System& system, const std::string& confPath);

// An absolute path as named names it (inside its root) on this machine.
std::string onMachine(const NamedPlaces& places, const std::string& path);

// A path named names (inside its root) for one on this machine: a path
// below the root loses the root's part; any other is taken as named's own.
std::string insideRoot(const NamedPlaces& places, const std::string& path);

}  // namespace vodarurer::dns::bind
