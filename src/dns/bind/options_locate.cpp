#include "dns/bind/options_locate.h"

#include "dns/bind/comments.h"
#include "dns/bind/include_walker.h"
#include "dns/bind/patterns.h"

namespace vodarurer::dns::bind {

namespace {

// The block is looked for in a file before the files it includes; paths are
// taken as written, without pattern expansion or a depth bound, and any file
// that cannot be read ends the search with its error.
class OptionsFinder final : public WalkVisitor {
 public:
  std::optional<OptionsBlock> found;
  std::optional<Error> failure;

  WalkStep onFile(IncludeWalker& walker, const WalkFile& file, const std::string& content) override {
    if (auto span = optionsSpan(content)) {
      found = OptionsBlock{file.path, content, *span};
      return WalkStep::Stop;
    }
    std::vector<std::string> includes;
    patterns::forEachMatch(stripBindComments(content), patterns::includeStatementAnyLine(),
                           [&](const std::vector<std::string_view>& groups) { includes.emplace_back(groups[0]); });
    for (const auto& target : includes) {
      if (walker.include(file, target) == WalkStep::Stop) return WalkStep::Stop;
    }
    return WalkStep::Continue;
  }

  WalkStep onUnreadable(const WalkFile&, const FileRead& read) override {
    failure = read.text.error();
    return WalkStep::Stop;
  }
};

}  // namespace

Result<std::optional<OptionsBlock>> locateOptionsBlock(const std::string& path, FileReader& files) {
  OptionsFinder finder;
  IncludeWalker(files, WalkRules{.maxDepth = std::nullopt,
                                 .resolveIdentity = false,
                                 .readResolved = false,
                                 .expandGlobs = false})
      .walk(path, finder);
  if (finder.failure) return std::unexpected(*finder.failure);
  return std::move(finder.found);
}

}  // namespace vodarurer::dns::bind
