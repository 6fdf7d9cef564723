#include "dns/bind/options_locate.h"

#include "dns/bind/comments.h"
#include "dns/bind/patterns.h"
#include "support/files.h"

namespace vodarurer::dns::bind {

Result<std::optional<OptionsBlock>> locateOptionsBlock(const std::string& path, std::set<std::string>& visited) {
  if (!visited.insert(path).second) return std::optional<OptionsBlock>{};
  auto content = support::readFile(path);
  if (!content) return std::unexpected(content.error());
  if (auto span = optionsSpan(*content)) return std::optional<OptionsBlock>(OptionsBlock{path, std::move(*content), *span});

  std::vector<std::string> includes;
  patterns::forEachMatch(stripBindComments(*content), patterns::includeStatementAnyLine(),
                         [&](const std::vector<std::string_view>& groups) { includes.emplace_back(groups[0]); });
  for (std::string target : includes) {
    if (target.empty() || target.front() != '/') target = support::joinPath(support::dirName(path), target);
    if (!support::pathExists(target)) continue;
    auto found = locateOptionsBlock(target, visited);
    if (!found || *found) return found;
  }
  return std::optional<OptionsBlock>{};
}

}  // namespace vodarurer::dns::bind
