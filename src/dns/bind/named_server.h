#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dns/bind/config_reader.h"
#include "dns/bind/named_places.h"
#include "dns/server_lookup.h"
#include "support/rooted_file_system.h"
#include "support/system.h"

namespace vodarurer::dns::bind {

// The running named that reads a configuration, and the files as it sees
// them. Every BIND piece that reads or writes what named names (its
// configuration, the zone files, the managed include) goes through one, so
// that a named in a root of its own has its files taken inside that root,
// and relative paths from where it starts.
//
// Only the real server counts (dns::realServerProcess: root's or BIND's
// own user's, from root's program, in folders no one else could write);
// any other process called named is passed over. The named of a
// configuration is then the first whose -c names it, or one without -c
// when the configuration is at one of BIND's usual places (named reads the
// one it was built to read). With its own -t option, its places are that
// root and its "/" (named changes into it before it reads), and the -t must
// be the root it runs in; else its root from /proc/<pid>/root and the
// folder it works in (/proc/<pid>/cwd), which is where it takes relative
// paths from when it reads its configuration again. "/" and "/" when no
// such named runs, as for a named the service manager starts.
class NamedServer {
 public:
  // `confPath` is the configured named.conf, as this machine names it or as
  // named does (it is trimmed). Nothing is looked for yet.
  NamedServer(const support::System& system, std::string_view confPath);
  // What `found` found, seen through another file system of this machine
  // (one that counts what is read, say); it shares the look at the process
  // table with `found`.
  NamedServer(const NamedServer& found, const support::FileSystem& files);
  NamedServer(const NamedServer&) = delete;
  NamedServer& operator=(const NamedServer&) = delete;

  // Asks after the running named (dns::ServerLookup: the process table
  // is read again only when the named found is gone or changed, or none was
  // found seconds ago), logging where it reads when that changed since the
  // previous look; everything else goes by what the latest look found.
  void find();

  const NamedPlaces& places() const { return places_; }
  // The configured path, trimmed.
  const std::string& configuredPath() const { return configured_; }
  // named.conf as named names it.
  std::string confPath() const { return insideRoot(configured_); }

  // The files as named sees them, and where it starts reading.
  const support::FileSystem& files() const { return rooted_ ? *rooted_ : system_.files; }
  ServerView view() const { return ServerView(files(), places_.startDirectory); }
  // The environment with those files.
  support::System system() const;
  // This machine's own environment.
  const support::System& machine() const { return system_; }

  // An absolute path as named names it, on this machine.
  std::string onMachine(const std::string& path) const;
  // A path named names for one on this machine: a path below the root loses
  // the root's part; any other is taken as named's own.
  std::string insideRoot(const std::string& path) const;

 private:
  void setPlaces(NamedPlaces places);

  support::System system_;
  std::string configured_;
  NamedPlaces places_;
  std::shared_ptr<ServerLookup> lookup_;
  std::unique_ptr<support::RootedFileSystem> rooted_;  // when named runs in a root of its own
};

}  // namespace vodarurer::dns::bind
