#include "dns/bind/include_walker.h"

#include <algorithm>

#include "dns/bind/config_reader.h"
#include "support/files.h"
#include "support/glob.h"
#include "support/watch_list.h"

namespace vodarurer::dns::bind {

namespace {

std::string scoped(std::string_view key, std::uint32_t scope) {
  std::string out(key);
  out.push_back('\0');
  out.append(std::to_string(scope));
  return out;
}

}  // namespace

std::size_t IncludeWalker::Visits::slotOf(const Visit& v) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t h = (std::uint64_t(v.inode) ^ std::uint64_t(v.device) << 40 ^ std::uint64_t(v.scope) << 20) *
                          0x9e3779b97f4a7c15u;
  std::size_t slot = std::size_t(h >> 20) & mask;
  while (slots_[slot].scope != kNoScope && !(slots_[slot] == v)) slot = (slot + 1) & mask;
  return slot;
}

bool IncludeWalker::Visits::contains(const Visit& v) const {
  return !slots_.empty() && slots_[slotOf(v)].scope != kNoScope;
}

void IncludeWalker::Visits::insert(const Visit& v) {
  if (4 * (used_ + 1) > 3 * slots_.size()) {
    std::vector<Visit> old = std::exchange(slots_, std::vector<Visit>(std::max<std::size_t>(64, 2 * slots_.size())));
    for (const Visit& o : old) {
      if (o.scope != kNoScope) slots_[slotOf(o)] = o;
    }
  }
  Visit& slot = slots_[slotOf(v)];
  if (slot.scope == kNoScope) used_++;
  slot = v;
}

void IncludeWalker::Visits::clear() {
  slots_.clear();
  used_ = 0;
}

WalkStep IncludeWalker::walk(const std::string& root, WalkVisitor& visitor) {
  visitor_ = &visitor;
  if (trail_) *trail_ = {};
  scopes_.clear();
  devices_.clear();
  reading_.clear();
  visited_.clear();
  visitedUnopened_.clear();
  expansions_.clear();
  patternsFollowed_.clear();
  const WalkFile file{support::cleanPath(root), root, 0};
  const support::FileRead read = files_.read(file.path);
  const std::uint32_t scope = scopeNumber("");
  WalkStep step = visit(file, read, scope);
  visitor_ = nullptr;
  return step;
}

std::uint32_t IncludeWalker::scopeNumber(std::string_view scope) {
  // Views are few, and so are devices: a look through them costs less than
  // a table.
  const auto it = std::find(scopes_.begin(), scopes_.end(), scope);
  if (it != scopes_.end()) return std::uint32_t(it - scopes_.begin());
  scopes_.emplace_back(scope);
  return std::uint32_t(scopes_.size() - 1);
}

IncludeWalker::Visit IncludeWalker::visitOf(const support::FileIdentity& identity, std::uint32_t scope) {
  auto it = std::find(devices_.begin(), devices_.end(), identity.device);
  if (it == devices_.end()) it = devices_.insert(it, identity.device);
  return {identity.inode, std::uint32_t(it - devices_.begin()), scope};
}

bool IncludeWalker::visited(const WalkFile& file, const support::FileRead& read, std::uint32_t scope) {
  if (read.identity) return visited_.contains(visitOf(*read.identity, scope));
  return visitedUnopened_.contains(scoped(file.path, scope));
}

void IncludeWalker::remember(const WalkFile& file, const support::FileRead& read, std::uint32_t scope) {
  if (read.identity) {
    visited_.insert(visitOf(*read.identity, scope));
  } else {
    visitedUnopened_.insert(scoped(file.path, scope));
  }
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

WalkStep IncludeWalker::visit(const WalkFile& file, const support::FileRead& read, std::uint32_t scope) {
  if (file.depth > kMaxIncludeDepth) return visitor_->onTooDeep(file);
  remember(file, read, scope);
  if (trail_) {
    // Only a link's target costs a look at every element of its path.
    trail_->files.add(file.path, read.viaLink ? files_.resolve(file.path) : std::string(), read.identity,
                      read.text ? support::contentDigest(*read.text) : std::nullopt);
  }
  if (!read.text) return visitor_->onUnreadable(file, read);
  reading_.emplace_back(&file.path, scope);
  const WalkStep step = visitor_->onFile(*this, file, *read.text);
  reading_.pop_back();
  return step;
}

bool IncludeWalker::reading(const std::string& path, std::uint32_t scope) const {
  return std::any_of(reading_.begin(), reading_.end(),
                     [&](const auto& file) { return file.second == scope && *file.first == path; });
}

WalkStep IncludeWalker::include(const WalkFile& from, std::string_view target, std::string_view baseDir,
                                std::string_view scopeName) {
  const std::string pattern = serverPath(baseDir, target);
  const std::uint32_t scope = scopeNumber(scopeName);
  if (!support::hasGlobMeta(pattern)) return follow(from, target, pattern, false, scope);
  auto [it, first] = patternsFollowed_.emplace(scoped(pattern, scope), from.depth);
  // Every match was read (or tried) when the pattern was followed before,
  // unless that was deeper down, below the depth bound.
  if (!first && it->second <= from.depth) return WalkStep::Continue;
  it->second = std::min(it->second, from.depth);
  if (trail_ && first) trail_->patterns.push_back(pattern);
  // A copy: visiting the matches may expand other patterns. named stacks
  // the matches of a pattern as it opens them, so it reads the last first.
  const std::vector<std::string> candidates = expand(pattern);
  for (auto match = candidates.rbegin(); match != candidates.rend(); ++match) {
    if (follow(from, target, *match, true, scope) == WalkStep::Stop) return WalkStep::Stop;
  }
  return WalkStep::Continue;
}

WalkStep IncludeWalker::follow(const WalkFile& from, std::string_view written, const std::string& reached,
                               bool matched, std::uint32_t scope) {
  const WalkFile file{support::cleanPath(reached), reached, from.depth + 1};
  if (reading(file.path, scope)) return revisited(from, file, matched);
  // Opened first, and asked about only when it does not open: the one
  // look at a file that exists is its reading.
  const support::FileRead read = files_.read(file.path);
  if (!read.opened && !rules_.followMissing && !files_.exists(file.path)) {
    visitor_->onMissing(from, written, reached);
    // A pattern that matches nothing is followed as a pattern.
    if (trail_ && !matched) trail_->missing.push_back(reached);
    return WalkStep::Continue;
  }
  if (visited(file, read, scope)) return revisited(from, file, matched);
  return visit(file, read, scope);
}

WalkStep IncludeWalker::revisited(const WalkFile& from, const WalkFile& file, bool matched) {
  // A pattern naturally matches files read before.
  if (rules_.reportRevisits && !matched) visitor_->onRevisit(from, file.path);
  return WalkStep::Continue;
}

}  // namespace vodarurer::dns::bind
