#include "dns/bind/include_walker.h"

#include "support/files.h"

namespace vodarurer::dns::bind {

WalkStep IncludeWalker::walk(const std::string& root, WalkVisitor& visitor) {
  visitor_ = &visitor;
  visited_.clear();
  WalkStep step = visit(root, 0);
  visitor_ = nullptr;
  return step;
}

WalkStep IncludeWalker::visit(const std::string& path, int depth, std::optional<std::string> identity) {
  if (rules_.maxDepth && depth > *rules_.maxDepth) return visitor_->onTooDeep(WalkFile{path, depth});
  if (!identity) identity = rules_.resolveIdentity ? files_.resolve(path) : path;
  if (!visited_.insert(*identity).second) return WalkStep::Continue;

  WalkFile file{rules_.readResolved ? *identity : path, depth};
  FileRead read = files_.read(file.path);
  if (!read.text) return visitor_->onUnreadable(file, read);
  return visitor_->onFile(*this, file, *read.text);
}

WalkStep IncludeWalker::include(const WalkFile& from, std::string_view target) {
  std::string pattern = target.starts_with('/') ? std::string(target)
                                                : support::joinPath(support::dirName(from.path), target);
  if (rules_.cleanTargets) pattern = support::cleanPath(pattern);
  std::vector<std::string> candidates;
  if (rules_.expandGlobs) {
    if (auto matches = files_.glob(pattern); matches && !matches->empty()) candidates = std::move(*matches);
  }
  if (candidates.empty()) candidates.push_back(std::move(pattern));

  for (const auto& candidate : candidates) {
    if (!rules_.followMissing && !files_.exists(candidate)) continue;
    std::optional<std::string> identity;
    if (rules_.reportRevisits) {
      identity = rules_.resolveIdentity ? files_.resolve(candidate) : candidate;
      if (visited_.contains(*identity)) {
        visitor_->onRevisit(from, *identity);
        continue;
      }
    }
    // The resolved identity is also the path the file is read by.
    std::string next = identity && rules_.readResolved ? *identity : candidate;
    if (visit(next, from.depth + 1, std::move(identity)) == WalkStep::Stop) return WalkStep::Stop;
  }
  return WalkStep::Continue;
}

}  // namespace vodarurer::dns::bind
