// The backend's health check: named.conf and every file it includes can be
// opened and read, and their braces balance. Stricter than the listing: an
// include of a missing file is a failure here.
#include <algorithm>

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/comments.h"
#include "dns/bind/include_walker.h"
#include "dns/bind/patterns.h"
#include "support/lines.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

// Line comments are cut; block comments are not recognised here.
class HealthValidator final : public WalkVisitor {
 public:
  std::optional<Error> failure;

  WalkStep onFile(IncludeWalker& walker, const WalkFile& file, const std::string& text) override {
    long balance = 0;
    support::LineScanner lines(text, support::kMaxLine1MiB);
    while (auto rawLine = lines.next()) {
      const std::string_view line = support::trimUnicodeSpace(stripLineComments(*rawLine));
      if (line.empty()) continue;
      re2::StringPiece includePath;
      if (RE2::PartialMatch(line, patterns::includeLineLoose(), &includePath)) {
        if (walker.include(file, std::string_view(includePath.data(), includePath.size())) == WalkStep::Stop) {
          return WalkStep::Stop;
        }
        continue;
      }
      balance += std::count(line.begin(), line.end(), '{') - std::count(line.begin(), line.end(), '}');
      if (balance < 0) return failed(Error(fmt::format("unbalanced braces in {}", file.path)));
    }
    if (lines.error()) return failed(Error::wrap("scan " + file.path, *lines.error()));
    if (balance != 0) return failed(Error(fmt::format("unbalanced braces in {}", file.path)));
    return WalkStep::Continue;
  }

  WalkStep onUnreadable(const WalkFile& file, const FileRead& read) override {
    return failed(read.opened ? Error::wrap("scan " + file.path, read.text.error()) : read.text.error());
  }

  WalkStep onTooDeep(const WalkFile& file) override {
    return failed(Error(fmt::format("include recursion exceeded max depth at {}", support::quote(file.path))));
  }

 private:
  WalkStep failed(Error e) {
    failure = std::move(e);
    return WalkStep::Stop;
  }
};

}  // namespace

Status Backend::HealthCheck() {
  if (support::trimUnicodeSpace(ConfPath).empty()) return fail("named_conf_path is empty");
  HealthValidator validator;
  IncludeWalker(*files_, WalkRules{.followMissing = true}).walk(ConfPath, validator);
  if (validator.failure) return failWrap("bind config health check failed", *validator.failure);
  return {};
}

}  // namespace vodarurer::dns::bind
