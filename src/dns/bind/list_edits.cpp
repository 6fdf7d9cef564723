/*
 * Plans the text edits that add slaves to the address lists refusing them and remove marked
 * entries no longer wanted, and applies such edits to a text. Each decision goes to the Planner's
 * refused(), which gathers additions by list; plan() then visits each list once and turns
 * additions and stale marks into replacements. It must run after the last refused(), and only
 * once, as it moves the gathered Plesk slaves out. Positions count from the start of the text the
 * reading saw, so marked entries are looked for only in a text whose hash still matches.
 */
#include "dns/bind/list_edits.h"

#include <algorithm>
#include <optional>

#include "dns/bind/config_lexer.h"

namespace vodarurer::dns::bind {

namespace {

using PlaceKey = std::pair<std::string, std::size_t>;  // file, "{"

// What one list is to get. Zones that share an ACL meet in the same Target, and the set keeps a
// slave refused by many of them to one entry.
struct Target {
  const ListPlace* place = nullptr;
  std::string suffix;  // written after each address ("port 53" in a list of another port)
  std::set<std::string> add;
  bool isAcl = false, isView = false;
};

// A marked entry of a list: its address and the stretch that removes it.
struct MarkedEntry {
  std::string address;
  Replacement removal;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The marked entries in a list's text, found by their marks.
std::vector<MarkedEntry> markedEntries(std::string_view text, const ListPlace& place) {
  std::vector<MarkedEntry> out;
  // Both braces are included, so position 0 is the "{" and place.open turns a position here into
  // one of the file.
  const std::string_view list = text.substr(place.open, place.close - place.open + 1);
  forEachCommentOrString(list, [&](bool comment, std::size_t begin, std::size_t end) {
    if (!comment || list.substr(begin, end - begin) != kSlaveEntryMark) return;
    std::size_t semi = begin;
    while (semi > 0 && isBlank(list[semi - 1])) semi--;
    if (semi == 0 || list[semi - 1] != ';') return;
    std::size_t start = semi - 1;
    while (start > 0 && list[start - 1] != ';' && list[start - 1] != '{' && list[start - 1] != '/') start--;
    while (start < semi && isConfigSpace(list[start])) start++;
    ConfigLexer lexer(list.substr(start, semi - 1 - start));
    auto first = lexer.next();
    auto address = first ? support::IPAddress::parse(first->text) : std::nullopt;
    if (!address) return;
    // The blank written before the entry goes with it.
    const std::size_t from = start > 0 && list[start - 1] == ' ' ? start - 1 : start;
    out.push_back({address->str(), {place.open + from, place.open + end, ""}});
  });
  return out;
}

// The ACL a list stands for, when it is exactly one plain name of an ACL
// that decides nothing but transfers.
std::optional<std::string> sharedAcl(const MatchList& list, const AccessSettings& settings) {
  if (list.size() != 1 || list[0].kind != MatchElement::Kind::name || list[0].negated) return std::nullopt;
  const std::string key = aclKey(list[0].name);
  // An ACL with no record of its other uses counts as used elsewhere, so its list is not widened.
  auto used = settings.aclUsedElsewhere.find(key);
  if (!settings.aclAt.contains(key) || used == settings.aclUsedElsewhere.end() || used->second) return std::nullopt;
  return key;
}

// Keeps pointers to the list places inside the reading's settings, so the reading must outlive it
// unchanged.
class Planner {
 public:
  Planner(const SlaveConfig& reading, bool viaPlesk, ReadingTexts& texts)
      : s_(reading.access), viaPlesk_(viaPlesk), texts_(texts) {}

  void refused(const ZoneDecision& z, const std::string& slave) {
    if (!z.reachesView || !z.transferable) return;
    const AccessScope* own = z.settingsOf;
    // A new address cannot mend a port that does not fit, so such a refusal leads to no edit.
    if (!z.transferAllowed && z.transferPortFits) {
      if (z.transferFrom == SettingFrom::zone && own) transferTo(*own, false, slave);
      if (z.transferFrom == SettingFrom::view && z.view) transferTo(*z.view, true, slave);
    }
    // The options' notify switched off is switched on by the options edit.
    if ((z.notifyOn || z.switchFrom == SettingFrom::options) && !z.notified) {
      if (z.notifyListFrom == SettingFrom::zone && own) notifyTo(*own, false, slave);
      if (z.notifyListFrom == SettingFrom::view && z.view) notifyTo(*z.view, true, slave);
    }
  }

  ListEditPlan plan(const std::set<std::string>& slaves) {
    ListEditPlan out;
    out.pleskAdd = std::move(plesk_);
    for (const ListPlace* place : allPlaces()) {
      auto target = targets_.find({place->path(), place->open});
      // An unmarked list without additions needs neither edit nor text, so its file is not read
      // for it.
      if (!place->marked && target == targets_.end()) continue;
      std::set<std::string> present;
      const std::string* text = place->marked ? texts_.text(place->path()) : nullptr;
      if (place->marked && !text) continue;  // changed since: the next reading plans anew
      for (auto& entry : text ? markedEntries(*text, *place) : std::vector<MarkedEntry>{}) {
        present.insert(entry.address);
        // The entry of a current slave stays even when no decision asks for it: it may be the very
        // reason the slave is no longer refused.
        if (!slaves.contains(entry.address)) out.files[place->path()].push_back(std::move(entry.removal));
      }
      if (target == targets_.end()) continue;
      std::string insert;
      for (const auto& slave : target->second.add) {
        // Each entry begins with the blank that markedEntries takes away with it, so adding and
        // removing cancel out. A slave already marked in this list is not written twice.
        if (!present.contains(slave)) insert += " " + slave + target->second.suffix + "; " + std::string(kSlaveEntryMark);
      }
      if (insert.empty()) continue;
      // Begin equal to end makes this a pure insertion, right after the "{".
      out.files[place->path()].push_back({place->open + 1, place->open + 1, insert});
      (target->second.isAcl ? out.acls : target->second.isView ? out.views : out.zones)++;
    }
    std::erase_if(out.files, [](const auto& file) { return file.second.empty(); });
    return out;
  }

 private:
  void transferTo(const AccessScope& scope, bool isView, const std::string& slave) {
    if (!scope.transferAt || !scope.allowTransfer) return;
    if (auto acl = sharedAcl(*scope.allowTransfer, s_)) {
      // Plesk's ACL is left untouched here when the slave goes in through Plesk; without viaPlesk
      // it is edited like another shared ACL.
      if (viaPlesk_ && *acl == kPleskAcl) {
        plesk_.insert(slave);
        return;
      }
      add(s_.aclAt.at(*acl), "", slave, true, false);
      return;
    }
    add(*scope.transferAt, "", slave, false, isView);
  }

  void notifyTo(const AccessScope& scope, bool isView, const std::string& slave) {
    if (!scope.notifyAt || scope.notifyOptions.unknown) return;
    const bool otherPort = scope.notifyOptions.port.value_or(s_.notifyPort) != 53;
    add(*scope.notifyAt, otherPort ? " port 53" : "", slave, false, isView);
  }

  void add(const ListPlace& place, const std::string& suffix, const std::string& slave, bool isAcl, bool isView) {
    Target& t = targets_[{place.path(), place.open}];
    t.place = &place;
    t.suffix = suffix;
    t.isAcl = isAcl;
    t.isView = isView;
    t.add.insert(slave);
  }

  // Every list the program may have added to, each once.
  std::vector<const ListPlace*> allPlaces() const {
    // Keyed by file and brace, so an ACL or list reached by several ways is visited once, in file
    // order.
    std::map<PlaceKey, const ListPlace*> places;
    auto take = [&](const std::optional<ListPlace>& p) {
      if (p) places.emplace(PlaceKey{p->path(), p->open}, &*p);
    };
    for (const auto& z : s_.zones) {
      take(z.transferAt);
      take(z.notifyAt);
    }
    for (const auto& v : s_.views) {
      take(v.transferAt);
      take(v.notifyAt);
    }
    for (const auto& [name, place] : s_.aclAt) places.emplace(PlaceKey{place.path(), place.open}, &place);
    std::vector<const ListPlace*> out;
    for (const auto& [key, place] : places) out.push_back(place);
    return out;
  }

  const AccessSettings& s_;
  bool viaPlesk_;
  ReadingTexts& texts_;
  std::map<PlaceKey, Target> targets_;
  std::set<std::string> plesk_;
};

}  // namespace

// The outcome is kept per path, a failure too, so a file is read at most once and its lists are
// all judged on the same text. The pointer stays good as long as this object, since map entries do
// not move.
const std::string* ReadingTexts::text(const std::string& path) {
  auto kept = read_.find(path);
  if (kept == read_.end()) {
    auto hash = reading_.textHashes.find(path);
    auto text = files_.readText(path);
    std::optional<std::string> same;
    if (text && hash != reading_.textHashes.end() && textHash(*text) == hash->second) same = std::move(*text);
    kept = read_.emplace(path, std::move(same)).first;
  }
  return kept->second ? &*kept->second : nullptr;
}

ListEditPlan planListEdits(const SlaveConfig& reading, const std::vector<SlaveDecisions>& decisions,
                           const SlaveList& slaves, bool viaPlesk, ReadingTexts& texts) {
  Planner planner(reading, viaPlesk, texts);
  for (const auto& d : decisions) {
    // named ignores a blackholed address altogether, so no list entry would help it.
    if (d.blackholed) continue;
    for (const auto& z : d.zones) planner.refused(z, d.slave.str());
    for (const auto& p : d.plain) planner.refused(p.decision, d.slave.str());
  }
  std::set<std::string> current;
  for (const auto& a : slaves.addresses()) current.insert(a.str());
  return planner.plan(current);
}

std::string applyReplacements(std::string_view text, std::vector<Replacement> replacements) {
  // From the end, so that positions before stay; at one position, what is
  // removed goes before what is inserted there.
  std::sort(replacements.begin(), replacements.end(), [](const Replacement& a, const Replacement& b) {
    // With "{" at 9, a removal of 10 to 30 and an insertion at 10 can meet. The removal has the
    // larger end and goes first; the other way round it would cut into the text just inserted.
    return a.begin != b.begin ? a.begin > b.begin : a.end > b.end;
  });
  std::string out(text);
  for (const auto& r : replacements) out.replace(r.begin, r.end - r.begin, r.text);
  return out;
}

}  // namespace vodarurer::dns::bind
