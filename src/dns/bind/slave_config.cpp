/*
 * Walks the named configuration once and gathers into one SlaveConfig the access settings, the
 * first editable options block and the text hashes. Opening a zone or view block sets up a scope,
 * each statement is then stored in the scope that scopeOf finds for its blocks, and closing a zone
 * files that scope away. ACL names met along the way collect in one shared set, because whether an
 * ACL is used elsewhere is known only at the end. So finish must run after the walk and before the
 * result is moved out, as readSlaveConfig does.
 */
#include "dns/bind/slave_config.h"

#include <set>

#include "support/integer_text.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

// The names a list gives that decide more than a transfer: all of them,
// itself and through its nested lists, except, in an allow-transfer list,
// those that stand as plain elements of the list itself (not negated, not
// nested), where adding to the ACL lets in exactly whom it adds.
void namesIn(const MatchList& list, bool transferList, std::set<std::string>& elsewhere) {
  // For allow-transfer { a; !b; { c; }; } this records b and c but not a. The recursion passes
  // false, so a plain name inside a nested list counts as well.
  for (const auto& e : list) {
    if (e.kind == MatchElement::Kind::name && !(transferList && !e.negated)) elsewhere.insert(aclKey(e.name));
    if (e.kind == MatchElement::Kind::nested) namesIn(e.elements, false, elsewhere);
  }
}

bool isListedKeyword(std::string_view word) {
  return word == "allow-transfer" || word == "allow-notify" || word == "also-notify" || word == "allow-query" ||
         word == "allow-recursion" || word == "allow-query-cache";
}

// The access settings as named takes them, every zone and view with them,
// and the first options block: one statement reader over the whole
// configuration.
class SlaveConfigReader final : public ConfigReader {
 public:
  SlaveConfig config;
  // An alias into config, so it must not be read once readSlaveConfig has moved config out.
  AccessSettings& settings = config.access;
  std::optional<Error> failure;

  SlaveConfigReader() { wantAllStatements(); }

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    if (file.depth == 0) {
      failure = read.text.error();
      return WalkStep::Stop;
    }
    // Only the first such error is kept. config.options is filled when the block closes, so an
    // unreadable include inside the options block itself is recorded too.
    if (!config.options && !config.optionsUnreadable) config.optionsUnreadable = read.text.error();
    return WalkStep::Continue;
  }

  // What only the whole reading can tell.
  void finish() {
    // Every defined ACL gets an entry, true or false. This waits for the end because a name may be
    // used before or after its acl statement.
    for (const auto& [name, list] : settings.acls) settings.aclUsedElsewhere[name] = usedElsewhere_.contains(name);
    // A port on listen-on wins over the plain port option for serverPort, while notifyPort follows
    // the port option alone: "port 5353" with "listen-on port 53" gives serverPort 53 and
    // notifyPort 5353.
    if (listenPort_) {
      settings.serverPort = *listenPort_;
    } else if (port_) {
      settings.serverPort = *port_;
    }
    if (port_) settings.notifyPort = *port_;
    // Without listen-on, named listens on every address of the machine.
    if (sawListenOn_ && !listensAnywhere_) settings.listenAddresses = listening_;
    settings.missingIncludes = missingIncludes();
  }

 protected:
  void onBlockOpen(const std::vector<OpenBlock>& blocks) override {
    if (isZoneBlock(blocks)) {
      std::string_view listed = blocks.back().name;
      if (listed.ends_with('.')) listed.remove_suffix(1);
      // A fresh scope for each zone, so nothing carries over from the one before. It stays set
      // until onBlockClose, and scopeOf hands it out meanwhile.
      zone_ = ZoneScope{};
      zone_->listedName = std::string(listed);
      zone_->view = std::string(viewOf(blocks));
      return;
    }
    if (blocks.size() != 1) return;
    if (blocks.front().kind == OpenBlock::Kind::options) settings.haveOptions = true;
    if (blocks.front().kind == OpenBlock::Kind::view) {
      ViewScope view;
      view.name = unescapeString(blocks.front().name);
      view.listedName = std::string(blocks.front().name);
      // The view just opened is the last element, which is how scopeOf and viewOfScope find it
      // while its statements are read.
      settings.views.push_back(std::move(view));
    }
  }

  void onBlockClose(const std::vector<OpenBlock>& blocks, std::size_t offset) override {
    // The closing block is still in blocks here. Both offsets must count in the same text, hence
    // the comparison of files; a block that fails it is passed over and a later one may be taken.
    if (blocks.size() == 1 && blocks.front().kind == OpenBlock::Kind::options && !config.options &&
        blocks.front().file == currentFile()) {
      config.options = OptionsBlock{currentWalkFile().reached, std::string(currentText()),
                                    BraceSpan{blocks.front().offset, offset}};
    }
    if (!isZoneBlock(blocks) || !zone_) return;
    // A plain zone is kept as a bare name under its view; any other keeps its whole scope.
    if (plain(*zone_)) {
      settings.plainZones[zone_->view].push_back(zone_->listedName);
    } else {
      settings.zones.push_back(std::move(*zone_));
    }
    zone_.reset();
  }

  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view text) override {
    ConfigLexer lexer(text);
    const Token keyword = *lexer.next();
    const std::string word = support::toLowerASCII(keyword.text);
    if (word == "acl") {
      if (blocks.empty()) readAcl(lexer, text);
      return;
    }
    if (word == "zone" || word == "view" || word == "options") return;  // their statements come one by one
    AccessScope* scope = scopeOf(blocks);
    // Names are noted when there is no scope or readSetting returns false, so an ACL named in a
    // statement nobody interprets still counts as used.
    if (!scope || !readSetting(blocks, *scope, word, lexer, text)) noteNames(text);
  }

 private:
  // A primary zone with nothing of its own that the slave work reads (a
  // secondary's notify is not a primary's).
  static bool plain(const ZoneScope& z) {
    // readValue has already lowercased the type, so exact comparison is enough. A zone that states
    // no type passes as well.
    const std::string& t = z.type;
    const bool kind = t.empty() || t == "primary" || t == "master";
    return kind && !z.inView && !z.allowTransfer && !z.alsoNotify && !z.allowNotify && !z.notify && !z.allowQuery;
  }

  // Null for statements at the top level, in other blocks or deeper inside options or a view. A
  // returned view pointer lasts only until the next view is pushed.
  AccessScope* scopeOf(const std::vector<OpenBlock>& blocks) {
    if (isZoneBlock(blocks)) return zone_ ? &*zone_ : nullptr;
    if (blocks.size() != 1) return nullptr;
    if (blocks.front().kind == OpenBlock::Kind::options) return &settings.options;
    if (blocks.front().kind == OpenBlock::Kind::view && !settings.views.empty()) return &settings.views.back();
    return nullptr;
  }

  ViewScope* viewOfScope(const std::vector<OpenBlock>& blocks) {
    if (blocks.size() != 1 || blocks.front().kind != OpenBlock::Kind::view || settings.views.empty()) return nullptr;
    return &settings.views.back();
  }

  // A setting the slave work reads; false for any other statement.
  bool readSetting(const std::vector<OpenBlock>& blocks, AccessScope& scope, const std::string& word, ConfigLexer& lexer,
                   std::string_view text) {
    if (word == "notify" || word == "recursion" || word == "type" || word == "in-view" ||
        word == "match-recursive-only" || word == "port") {
      readValue(blocks, scope, word, lexer);
      return true;
    }
    if (word == "listen-on" || word == "listen-on-v6") {
      if (&scope == &settings.options) readListenOn(word, lexer);
      return false;  // its list may name ACLs
    }
    const bool matchList = word == "match-clients" || word == "match-destinations" || word == "blackhole";
    if (!isListedKeyword(word) && !matchList) return false;
    ListOptions options;
    // The offset of the statement in its file, by pointer difference: text must be a view into
    // currentText(), not a copy.
    const std::size_t begin = std::size_t(text.data() - currentText().data());
    std::size_t open = 0, close = 0;
    auto read = listAfterOptions(lexer, options, &open, &close);
    if (!read) return true;
    // The braces are part of the key, hence the + 1. A later statement of the same kind in a scope
    // replaces the earlier one.
    const ListRef list = shared(text.substr(open, close - open + 1), std::move(*read));
    if (word == "allow-transfer") {
      namesIn(*list, true, usedElsewhere_);
      scope.transferOptions = options;
      scope.transferAt = place(begin, text.size(), open, close);
      scope.allowTransfer = list;
      return true;
    }
    namesIn(*list, false, usedElsewhere_);
    if (word == "also-notify") {
      scope.notifyOptions = options;
      scope.notifyAt = place(begin, text.size(), open, close);
      scope.alsoNotify = list;
    } else if (word == "allow-notify") {
      scope.allowNotify = list;
    } else if (word == "allow-query") {
      scope.allowQuery = list;
    } else if (word == "allow-recursion") {
      scope.allowRecursion = list;
    } else if (word == "allow-query-cache") {
      scope.allowQueryCache = list;
    } else if (word == "blackhole") {
      // Outside options a blackhole list only has its names recorded. The last branch is left for
      // match-clients and match-destinations, which count only directly in a view.
      if (&scope == &settings.options) settings.blackhole = list;
    } else if (ViewScope* view = viewOfScope(blocks)) {
      (word == "match-clients" ? view->matchClients : view->matchDestinations) = list;
    }
    return true;
  }

  void readValue(const std::vector<OpenBlock>& blocks, AccessScope& scope, const std::string& word, ConfigLexer& lexer) {
    auto value = lexer.next();
    if (!value || (value->kind != TokenKind::word && value->kind != TokenKind::string)) return;
    const std::string lower = support::toLowerASCII(value->kind == TokenKind::string ? unescapeString(value->text)
                                                                                   : std::string(value->text));
    if (word == "notify") scope.notify = lower;
    if (word == "recursion") scope.recursion = lower;
    if (word == "type" && zone_ && &scope == &*zone_) zone_->type = lower;
    if (word == "in-view" && zone_ && &scope == &*zone_) zone_->inView = std::string(value->text);
    // Any value that switchedOff does not recognise turns this on.
    if (word == "match-recursive-only") {
      if (ViewScope* view = viewOfScope(blocks)) view->recursiveOnly = !switchedOff(lower);
    }
    if (word == "port" && &scope == &settings.options) {
      // Accepts 1 to 65535; for 0 or 65536 the port read before, if any, stays.
      if (auto n = support::parseDecimal(lower); n && *n > 0 && *n < 65536) port_ = int(*n);
    }
  }

  void readListenOn(const std::string& word, ConfigLexer& lexer) {
    ListOptions options;
    auto list = listAfterOptions(lexer, options);
    if (!list) return;
    // The first listen-on that gives a port decides; a port on listen-on-v6 is not used.
    if (word == "listen-on" && options.port && !listenPort_) listenPort_ = options.port;
    for (const auto& e : *list) {
      if (e.kind == MatchElement::Kind::address && !e.negated) {
        listening_.push_back(*support::IPAddress::parse(e.name));
      } else if (!(e.kind == MatchElement::Kind::name && aclKey(e.name) == "none")) {
        // Anything but a plain address or "none", such as another name, a negation or a nested
        // list, cannot be turned into fixed addresses here. One such element in either statement
        // makes finish leave listenAddresses unset.
        listensAnywhere_ = true;
      }
    }
    sawListenOn_ = sawListenOn_ || word == "listen-on";
  }

  // Turns offsets within the statement into offsets within the file: a statement at 200, 40 long,
  // with braces at 15 and 38 gives begin 200, end 240, open 215 and close 238.
  ListPlace place(std::size_t begin, std::size_t size, std::size_t open, std::size_t close) {
    const std::string& path = currentWalkFile().reached;
    auto& file = paths_[path];
    // The first place in a file stores its path and hash; later places share that path string and
    // do not hash the text again.
    if (!file) {
      file = std::make_shared<const std::string>(path);
      config.textHashes.emplace(path, textHash(currentText()));
    }
    const bool marked = currentText().substr(begin + open, close - open).find(kSlaveEntryMark) != std::string_view::npos;
    return ListPlace{.file = file,
                     .begin = begin,
                     .end = begin + size,
                     .open = begin + open,
                     .close = begin + close,
                     .marked = marked};
  }

  // One list for every statement that writes the same text.
  ListRef shared(std::string_view text, MatchList list) {
    // The key is the exact text, so lists that differ only in spacing stay separate. When the text
    // is already known, the newly parsed list is dropped.
    auto& kept = lists_[std::string(text)];
    if (!kept) kept = std::make_shared<const MatchList>(std::move(list));
    return kept;
  }

  // The list after the statement's own options ("port 53", "transport
  // tls"); with the positions of its braces in the statement's text.
  static std::optional<MatchList> listAfterOptions(ConfigLexer& lexer, ListOptions& options, std::size_t* open = nullptr,
                                                   std::size_t* close = nullptr) {
    // Takes option and value in pairs until the opening brace: "port 53 transport tls {" sets port
    // to 53 and otherTransport to true. An option it does not know, or a port of 65536 or more,
    // sets unknown, and reading goes on.
    while (auto t = lexer.next()) {
      if (t->kind != TokenKind::open) {
        auto value = lexer.next();
        if (!value || value->kind == TokenKind::open) {
          options.unknown = true;
          if (!value) return std::nullopt;
          // An option without a value was followed directly by the brace, so that brace is taken
          // as the start of the list.
          t = value;
        } else if (isKeyword(*t, "port")) {
          auto n = support::parseDecimal(value->text);
          if (n && *n < 65536) options.port = int(*n);
          else options.unknown = true;
          continue;
        } else if (isKeyword(*t, "transport")) {
          const std::string transport = support::toLowerASCII(unescapeString(value->text));
          options.otherTransport = transport != "tcp" && transport != "udp-tcp";
          continue;
        } else {
          options.unknown = true;
          continue;
        }
      }
      if (open) *open = t->begin;
      MatchList list;
      if (!readMatchList(lexer, list)) return std::nullopt;
      // Counts on readMatchList leaving the lexer just past the closing brace.
      if (close) *close = lexer.position() - 1;
      return list;
    }
    return std::nullopt;
  }

  void readAcl(ConfigLexer& lexer, std::string_view text) {
    auto name = lexer.next();
    if (!name || (name->kind != TokenKind::word && name->kind != TokenKind::string)) return;
    const std::string key = aclKey(unescapeString(name->text));
    ListOptions options;
    const std::size_t begin = std::size_t(text.data() - currentText().data());
    std::size_t open = 0, close = 0;
    auto list = listAfterOptions(lexer, options, &open, &close);
    if (!list) return;
    // A name inside another ACL counts as used elsewhere, even as a plain element.
    namesIn(*list, false, usedElsewhere_);
    // For a repeated name the last acl statement gives both the place and the list, so the two
    // stay in step.
    settings.aclAt[key] = place(begin, text.size(), open, close);
    settings.acls[key] = std::move(*list);
  }

  // Every word of a statement that is not read here may name an ACL.
  void noteNames(std::string_view text) {
    // Without a brace there is no list to name an ACL in. Option words and addresses get into the
    // set too, which does no harm, as finish looks up only the names of defined ACLs.
    if (text.find('{') == std::string_view::npos) return;
    ConfigLexer lexer(text);
    lexer.next();
    while (auto t = lexer.next()) {
      if (t->kind == TokenKind::word || t->kind == TokenKind::string) usedElsewhere_.insert(aclKey(unescapeString(t->text)));
    }
  }

  std::optional<ZoneScope> zone_;  // the zone statement being read
  std::set<std::string> usedElsewhere_;
  std::optional<int> listenPort_, port_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> paths_;
  std::map<std::string, ListRef, std::less<>> lists_;
  std::vector<support::IPAddress> listening_;
  bool listensAnywhere_ = false, sawListenOn_ = false;
};

}  // namespace

// std::hash promises equal results only within one run of the program, so these values must not be
// stored and compared across runs.
std::size_t textHash(std::string_view text) { return std::hash<std::string_view>{}(text); }

Result<SlaveConfig> readSlaveConfig(const ServerView& view, const std::string& confPath) {
  SlaveConfigReader reader;
  reader.read(view, confPath, {}, &reader.config.trail);
  if (reader.failure) return fail(*reader.failure);
  reader.finish();
  return std::move(reader.config);
}

}  // namespace vodarurer::dns::bind
