#include "dns/bind/include_walker.h"

#include <algorithm>
#include <set>

#include "dns/bind/config_reader.h"
#include "support/glob.h"
#include "support/watch_list.h"

namespace vodarurer::dns::bind {

namespace {

std::string scoped(std::string_view key, std::string_view scope) {
  std::string out(key);
  out.push_back('\0');
  out.append(scope);
  return out;
}

}  // namespace

bool trailHolds(const WalkTrail& trail, std::chrono::system_clock::time_point walkStart,
                const support::FileSystem& files) {
  const std::int64_t settledBefore =
      std::chrono::duration_cast<std::chrono::nanoseconds>((walkStart - std::chrono::seconds(1)).time_since_epoch())
          .count();
  std::set<std::string, std::less<>> read;
  for (const auto& file : trail.files) {
    if (!file.identity || file.identity->modifiedNs >= settledBefore) return false;
    const auto now = files.stat(file.reached);
    if (!now || now->identity != *file.identity) return false;
    read.insert(file.reached);
    read.insert(file.path);
  }
  for (const auto& missing : trail.missing) {
    if (files.exists(missing)) return false;
  }
  for (const auto& pattern : trail.patterns) {
    const auto matches = files.glob(pattern);
    if (!matches) return false;
    for (const auto& match : *matches) {
      if (!read.contains(match) && !read.contains(files.resolve(match))) return false;
    }
  }
  return true;
}

WalkStep IncludeWalker::walk(const std::string& root, WalkVisitor& visitor) {
  visitor_ = &visitor;
  if (trail_) *trail_ = {};
  visited_.clear();
  identities_.clear();
  expansions_.clear();
  patternsFollowed_.clear();
  WalkStep step = visit(root, identityOf(root), 0, "");
  visitor_ = nullptr;
  return step;
}

const std::string& IncludeWalker::identityOf(const std::string& path) {
  auto it = identities_.find(path);
  if (it == identities_.end()) it = identities_.emplace(path, files_.resolve(path)).first;
  return it->second;
}

// The matches of a pattern, or the pattern itself when it matches nothing
// or is malformed (it is then skipped as missing, or reported unreadable).
const std::vector<std::string>& IncludeWalker::expand(const std::string& pattern) {
  auto it = expansions_.find(pattern);
  if (it != expansions_.end()) return it->second;
  std::vector<std::string> candidates;
  if (auto matches = files_.glob(pattern); matches && !matches->empty()) candidates = std::move(*matches);
  if (candidates.empty()) candidates.push_back(pattern);
  return expansions_.emplace(pattern, std::move(candidates)).first->second;
}

WalkStep IncludeWalker::visit(const std::string& path, const std::string& identity, int depth,
                              std::string_view scope) {
  WalkFile file{identity, path, depth};
  if (depth > kMaxIncludeDepth) return visitor_->onTooDeep(file);
  if (!visited_.insert(scoped(identity, scope)).second) return WalkStep::Continue;
  support::FileRead read = files_.read(file.path);
  if (trail_) {
    trail_->files.push_back({.reached = path,
                             .path = identity,
                             .identity = read.identity,
                             .digest = read.text ? support::contentDigest(*read.text) : std::nullopt});
  }
  if (!read.text) return visitor_->onUnreadable(file, read);
  return visitor_->onFile(*this, file, *read.text);
}

WalkStep IncludeWalker::include(const WalkFile& from, std::string_view target, std::string_view baseDir,
                                std::string_view scope) {
  const std::string pattern = serverPath(baseDir, target);
  const bool many = support::hasGlobMeta(pattern);
  if (many) {
    auto [it, first] = patternsFollowed_.emplace(scoped(pattern, scope), from.depth);
    // Every match was read (or tried) when the pattern was followed before,
    // unless that was deeper down, below the depth bound.
    if (!first && it->second <= from.depth) return WalkStep::Continue;
    it->second = std::min(it->second, from.depth);
    if (trail_ && first) trail_->patterns.push_back(pattern);
  }
  // A copy: visiting the matches may expand other patterns. named stacks
  // the matches of a pattern as it opens them, so it reads the last first.
  const std::vector<std::string> candidates = expand(pattern);
  for (auto match = candidates.rbegin(); match != candidates.rend(); ++match) {
    const std::string& candidate = *match;
    if (!rules_.followMissing && !files_.exists(candidate)) {
      visitor_->onMissing(from, target, candidate);
      // A pattern that matches nothing is followed as a pattern.
      if (trail_ && !many) trail_->missing.push_back(candidate);
      continue;
    }
    const std::string identity = identityOf(candidate);
    if (visited_.contains(scoped(identity, scope))) {
      if (rules_.reportRevisits && !many) visitor_->onRevisit(from, identity);
      continue;
    }
    if (visit(candidate, identity, from.depth + 1, scope) == WalkStep::Stop) return WalkStep::Stop;
  }
  return WalkStep::Continue;
}

}  // namespace vodarurer::dns::bind
