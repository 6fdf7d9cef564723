#include "dns/bind/config_scan.h"

#include <unordered_map>

#include <fmt/format.h>

#include "dns/bind/config_reader.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

namespace {

// Zones are read where their statements stand once includes are expanded
// in place, so a file included inside a view declares its zones in that
// view; without that, every zone kept in a per-view file would vanish from
// the listing as soon as a view is active, and be reported as removed.
// Anything that keeps a part of the configuration from being read marks the
// listing incomplete, so that its missing zones are never taken as removed.
//
// The view detection keeps its own, quieter account: a file that cannot be
// opened is left to the listing to report; one that opens but cannot be
// read, and text that does not read as configuration (a brace without its
// partner, say), count as a brace problem of the views.
class Scanner final : public ConfigReader {
 public:
  Scanner(ConfigScan& out, bool withZones) : out_(out), withZones_(withZones) { passOverBodies(); }

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    const std::string reason = support::logText(read.text.error().message());
    if (read.opened) viewsProblem(file, reason);
    out_.listingLog.push_back(fmt::format(
        "[bind][error] cannot read {}: {} — zones in this file will be missing from the listing this pass",
        support::logText(file.path), reason));
    out_.incomplete = true;
    return WalkStep::Continue;
  }

  WalkStep onTooDeep(const WalkFile& file) override {
    out_.listingLog.push_back(fmt::format("[bind][warn] maximum include recursion depth reached at {} (depth={})",
                                          support::logQuoted(file.path), file.depth));
    out_.incomplete = true;
    return WalkStep::Continue;
  }

  // named would not load the configuration as it stands: it is being
  // rewritten (a panel deleting a file and creating it again), or is read
  // from somewhere else than named reads it. Its zones are not taken as
  // removed.
  void onMissing(const WalkFile& from, std::string_view written, const std::string& path) override {
    ConfigReader::onMissing(from, written, path);
    out_.listingLog.push_back(fmt::format(
        "[bind][warn] include {} in {} not found (read as {}) — named would not load this configuration; the "
        "listing is incomplete and removals are held",
        support::logQuoted(written), support::logQuoted(from.path), support::logText(path)));
    out_.incomplete = true;
  }

  void onRevisit(const WalkFile& from, const std::string& target) override {
    out_.listingLog.push_back(fmt::format("[bind][warn] skipping already visited include source={} target={}",
                                          support::logQuoted(from.path), support::logQuoted(target)));
  }

 protected:
  void onBlockOpen(const std::vector<OpenBlock>& blocks) override {
    if (blocks.size() == 1 && blocks.front().kind == OpenBlock::Kind::view) {
      enterView(blocks.front().name);
    } else if (withZones_ && isZoneBlock(blocks)) {
      std::string_view name = blocks.back().name;
      if (name.ends_with('.')) name.remove_suffix(1);
      // The root zone (a hint, as a rule) is never a zone of this server's own.
      if (!name.empty()) out_.zones.add(name, blocks.size() == 2 ? currentView_ : kNoView);
    }
  }

  // Repeated every listing, so only the selection's own warning tells of it.
  void onStructureError(const WalkFile& file, const StructureError& error) override {
    out_.views.bracesBalanced = false;
    out_.listingLog.push_back(fmt::format("[bind][parse_error] parser=list_local_zones source={} err={}",
                                          support::logQuoted(file.path), error.what));
    out_.incomplete = true;
  }

 private:
  void enterView(std::string_view name) {
    auto [it, added] = viewNumbers_.emplace(std::string(name), std::uint32_t(out_.viewNames.size() + 1));
    if (added) {
      out_.viewNames.emplace_back(name);
      if (!name.empty()) out_.views.names.emplace_back(name);
    }
    currentView_ = it->second;
  }

  void viewsProblem(const WalkFile& file, const std::string& reason) {
    out_.views.bracesBalanced = false;
    out_.detectionLog.push_back(fmt::format("[bind][parse_error] parser=detect_views source={} err={}",
                                            support::logQuoted(file.reached), reason));
  }

  ConfigScan& out_;
  const bool withZones_;
  std::unordered_map<std::string, std::uint32_t> viewNumbers_;
  std::uint32_t currentView_ = kNoView;
};

}  // namespace

ConfigScan scanConfiguration(const ServerView& view, const std::string& confPath, bool withZones) {
  ConfigScan scan;
  Scanner(scan, withZones).read(view, confPath, WalkRules{.reportRevisits = true}, &scan.trail);
  return scan;
}

}  // namespace vodarurer::dns::bind
