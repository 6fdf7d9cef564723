/*
 * Walks named.conf for the file of each wanted zone, then reads those files and takes the SOA
 * serial out of each. ZoneFiles is driven by the walk's callbacks: onBlockOpen puts a wanted zone
 * of the active view in zone_, onStatement files the path under that name, and onBlockClose clears
 * it when the zone ends. zoneFileSerials goes through the collected map only after read() has
 * returned.
 */
#include "dns/bind/zone_file_serials.h"

#include <set>

#include "dns/bind/named_conf_zones.h"
#include "zonefile/soa_read.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::dns::bind {

namespace {

class ZoneFiles final : public ConfigReader {
 public:
  ZoneFiles(std::string_view activeView, const std::vector<std::string>& zones)
      : activeView_(activeView), wanted_(zones.begin(), zones.end()) {
    wantStatements({"file"});
  }

  std::map<std::string, std::string> files;  // by zone

  // An included file that cannot be read declares nothing.
  WalkStep onUnreadable(const WalkFile& file, const support::FileRead&) override {
    // Depth 0 is named.conf itself: without it there is nothing to walk, so the map stays empty.
    return file.depth > 0 ? WalkStep::Continue : WalkStep::Stop;
  }

 protected:
  void onBlockOpen(const std::vector<OpenBlock>& blocks) override {
    zone_.clear();
    if (!isZoneBlock(blocks) || viewOf(blocks) != activeView_) return;
    auto name = zonevalidate::Normalize(unescapeString(blocks.back().name));
    // A zone that already has a file is not taken up again, so the first statement that names one
    // wins.
    if (name && wanted_.contains(*name) && !files.contains(*name)) zone_ = *name;
  }

  void onBlockClose(const std::vector<OpenBlock>& blocks, std::size_t) override {
    if (isZoneBlock(blocks)) zone_.clear();
  }

  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view text) override {
    if (zone_.empty()) return;
    if (auto file = zoneFileOf(blocks, text, workingDirectory())) files.emplace(zone_, *file);
  }

 private:
  std::string activeView_;
  // Matched against normalized names, so the caller has to pass its zones in that form.
  std::set<std::string, std::less<>> wanted_;
  std::string zone_;  // the wanted zone whose statement is being read
};

}  // namespace

std::map<std::string, std::uint32_t> zoneFileSerials(const ServerView& view, const std::string& confPath,
                                                     std::string_view activeView,
                                                     const std::vector<std::string>& zones) {
  ZoneFiles reader(activeView, zones);
  reader.read(view, confPath);
  std::map<std::string, std::uint32_t> out;
  for (const auto& [zone, file] : reader.files) {
    auto text = view.files.readText(file);
    if (!text) continue;
    auto values = zonefile::parseSOAValues(*text);
    if (values && values->has("serial")) out.emplace(zone, std::uint32_t(values->Serial));
  }
  return out;
}

}  // namespace vodarurer::dns::bind
