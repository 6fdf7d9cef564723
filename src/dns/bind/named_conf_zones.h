#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dns/bind/config_reader.h"
#include "support/error.h"
#include "support/file_system.h"

// What named.conf and the files it includes say about one zone, read the
// way named reads them (the shared BIND configuration reader, through the
// files as named sees them and from where it starts): whether any
// zone statement declares it, in any view, and the file of the first one
// that names a file, relative paths taken from the directory named works in.
namespace vodarurer::dns::bind {

struct NamedConfZone {
  bool declared = false;
  std::optional<std::string> file;
  // The directory named works in once the configuration is read (its
  // options directory); set when the whole configuration was read.
  std::string workingDirectory;
};

// The file a zone's own `file` statement names, as named opens it; nothing
// for a file statement in a nested block or outside a zone.
std::optional<std::string> zoneFileOf(const std::vector<OpenBlock>& blocks, std::string_view statement,
                                      const std::string& workingDirectory);

// Stops at the first declaration unless the file is wanted. Only a
// named.conf that cannot be read is an error; an included file that cannot
// be read declares nothing.
Result<NamedConfZone> readNamedConfZone(const ServerView& view, const std::string& namedConf,
                                        const std::string& zone, bool wantFile);

// Whether named reads the file where the configuration includes it: an
// include statement (not one in a comment), anywhere in named.conf or the
// files it includes, that names it or a pattern it matches, relative paths
// taken as named takes them. Only a named.conf that cannot be read is an
// error.
Result<bool> includesFile(const ServerView& view, const std::string& namedConf, const std::string& path);

// The zones (canonical names where they have one) whose statements name the
// file, in any view: relative names taken as named takes them, and the same
// file reached through another path or a symbolic link counting as that
// file. Only a named.conf that cannot be read is an error.
Result<std::vector<std::string>> zonesUsingFile(const ServerView& view, const std::string& namedConf,
                                                const std::string& path);

// The includes named would refuse to load (a missing file, a pattern that
// matches nothing). Only a named.conf that cannot be read is an error.
Result<std::vector<MissingInclude>> missingIncludes(const ServerView& view, const std::string& namedConf);

}  // namespace vodarurer::dns::bind
