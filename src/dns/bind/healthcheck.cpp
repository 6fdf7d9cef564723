// The backend's health check: named.conf and every file it includes can be
// opened and read, and their braces balance. Stricter than the listing: an
// include of a missing file is a failure here.
#include <algorithm>

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/comments.h"
#include "dns/bind/file_reads.h"
#include "dns/bind/patterns.h"
#include "support/files.h"
#include "support/glob.h"
#include "support/lines.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

Status Backend::HealthCheck() {
  if (support::trimUnicodeSpace(ConfPath).empty()) return fail("named_conf_path is empty");
  std::unordered_set<std::string> visited;
  if (auto st = validateReadableAndParseable(ConfPath, visited, 0); !st) {
    return failWrap("bind config health check failed", st.error());
  }
  return {};
}

Status Backend::validateReadableAndParseable(const std::string& path, std::unordered_set<std::string>& visited,
                                             int depth) {
  if (depth > kMaxIncludeDepth) {
    return fail(fmt::format("include recursion exceeded max depth at {}", support::quote(path)));
  }
  const std::string resolved = support::resolvedOrClean(path);
  if (!visited.insert(resolved).second) return {};

  FileRead read = readConfigFile(resolved);
  if (!read.opened) return fail(read.text.error());
  if (!read.text) return failWrap("scan " + resolved, read.text.error());
  const std::string& text = *read.text;

  const std::string baseDir = support::dirName(resolved);
  long balance = 0;
  support::LineScanner lines(text, support::kMaxLine1MiB);
  while (auto rawLine = lines.next()) {
    const std::string_view line = support::trimUnicodeSpace(stripLineComments(*rawLine));
    if (line.empty()) continue;
    re2::StringPiece includePath;
    if (RE2::PartialMatch(line, patterns::includeLineLoose(), &includePath)) {
      std::string_view p(includePath.data(), includePath.size());
      std::string target = p.starts_with('/') ? std::string(p) : support::joinPath(baseDir, p);
      for (const auto& candidate : support::globOrSelf(target)) {
        if (auto st = validateReadableAndParseable(candidate, visited, depth + 1); !st) return st;
      }
      continue;
    }
    balance += std::count(line.begin(), line.end(), '{') - std::count(line.begin(), line.end(), '}');
    if (balance < 0) return fail(fmt::format("unbalanced braces in {}", resolved));
  }
  if (lines.error()) return failWrap("scan " + resolved, *lines.error());
  if (balance != 0) return fail(fmt::format("unbalanced braces in {}", resolved));
  return {};
}

}  // namespace vodarurer::dns::bind
