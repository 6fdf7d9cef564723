/*
 * Answers the configuration readers from maps in memory, with error texts in the form real reads
 * give. Paths are cleaned and looked up among the links before the lookup in files and unreadable.
 */
#include "testutil/bind_files.h"

#include "support/files.h"
#include "support/glob.h"

namespace vodarurer::testutil {

dns::bind::FileRead MemoryBindFiles::read(const std::string& path) {
  // Recorded before any lookup, as the caller spelled it, so failed reads are listed too.
  reads.push_back(path);
  const std::string real = resolve(path);
  if (auto u = unreadable.find(real); u != unreadable.end()) {
    return {u->second, fail((u->second ? "read " : "open ") + path + ": input/output error")};
  }
  auto f = files.find(real);
  if (f == files.end()) return {false, fail("open " + path + ": no such file or directory")};
  return {true, f->second};
}

bool MemoryBindFiles::exists(const std::string& path) {
  const std::string real = resolve(path);
  return files.contains(real) || unreadable.contains(real);
}

std::optional<std::vector<std::string>> MemoryBindFiles::glob(const std::string& pattern) {
  if (!support::globValid(pattern)) return std::nullopt;
  std::vector<std::string> out;
  // Goes through files alone, so links and unreadable paths do not appear. The map's order makes
  // the result sorted.
  for (const auto& [path, _] : files) {
    if (support::globMatch(pattern, path)) out.push_back(path);
  }
  return out;
}

std::string MemoryBindFiles::resolve(const std::string& path) {
  std::string clean = support::cleanPath(path);
  auto l = links.find(clean);
  // Follows one link only; a target that is itself a link is not resolved further.
  return l == links.end() ? clean : l->second;
}

}  // namespace vodarurer::testutil
