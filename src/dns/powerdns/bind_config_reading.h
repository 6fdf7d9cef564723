#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"
#include "support/watch_list.h"

// The bind backend's zones file (bind-config) as PowerDNS reads it, for the
// watch: the file, and every file its `include "...";` statements name,
// read in turn. PowerDNS's own reader is not BIND's: it takes a relative
// include from the `directory` the file set before it (the folder it
// starts in until then), knows no patterns, and follows at most ten
// levels; its comments are "/* */", "//" and "#" outside quotes.
namespace vodarurer::dns::powerdns {

// The targets of the include statements of one file's text, in order, each
// as written, and the `directory` in force at each (empty while none was
// set), so that a relative one is taken from there.
struct BindInclude {
  std::string target;
  std::string directory;
};
std::vector<BindInclude> bindConfigIncludes(std::string_view text);

// Adds the zones file at `path` and what it includes to the list, each with
// what it held when read; a relative path is taken from `startDirectory`.
void addBindConfigReading(const support::FileSystem& files, const std::string& path, const std::string& startDirectory,
                          support::WatchList& list);

}  // namespace vodarurer::dns::powerdns
