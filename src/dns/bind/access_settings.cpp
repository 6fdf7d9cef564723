/*
 * Collects the access lists and switches of a server's configuration and answers from them whether
 * an address may transfer zones and is notified of changes. AccessReader gets blocks and
 * statements as the walk meets them and files each setting under the options, the current view or
 * the current zone. servingScopes() then works out what holds for each view, with the options
 * filling the gaps. slaveCovered() puts its question to those scopes first and then to the zones
 * with lists of their own.
 */
#include "dns/bind/access_settings.h"

#include <algorithm>

#include "dns/bind/config_reader.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

class AccessReader final : public ConfigReader {
 public:
  AccessSettings settings;
  std::optional<Error> failure;

  AccessReader() {
    // onStatement has a branch for each of these words; one added here alone would have its list
    // read and then dropped.
    wantStatements({"acl", "allow-transfer", "allow-notify", "also-notify", "allow-query", "allow-recursion",
                    "allow-query-cache", "notify", "recursion"});
  }

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    // Only a file at depth 0 is fatal; the walk goes on past a deeper one that can't be read.
    if (file.depth > 0) return WalkStep::Continue;
    failure = read.text.error();
    return WalkStep::Stop;
  }

 protected:
  void onBlockOpen(const std::vector<OpenBlock>& blocks) override {
    if (isZoneBlock(blocks)) {
      zone_ = AccessScope{.name = unescapeString(blocks.back().name)};
      return;
    }
    if (blocks.size() != 1) return;
    if (blocks.front().kind == OpenBlock::Kind::options) settings.haveOptions = true;
    if (blocks.front().kind == OpenBlock::Kind::view) {
      // Added as the view opens, so that views.back() is the view whose statements follow.
      settings.views.push_back(AccessScope{.name = unescapeString(blocks.front().name)});
    }
  }

  void onBlockClose(const std::vector<OpenBlock>& blocks, std::size_t) override {
    if (!isZoneBlock(blocks) || !zone_) return;
    // Only zones with one of these three lists are kept, so settings.zones is not a list of all
    // zones: one that sets just allow-query is left out.
    if (zone_->allowTransfer || zone_->alsoNotify || zone_->allowNotify) settings.zones.push_back(std::move(*zone_));
    zone_.reset();
  }

  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view text) override {
    ConfigLexer lexer(text);
    const Token keyword = *lexer.next();
    const std::string word = support::toLowerASCII(keyword.text);
    if (word == "acl") {
      // An acl inside a block is ignored.
      if (blocks.empty()) readAcl(lexer);
      return;
    }
    AccessScope* scope = scopeOf(blocks);
    if (!scope) return;  // settings named does not take from here
    if (word == "notify" || word == "recursion") {
      auto value = lexer.next();
      if (value && value->kind == TokenKind::word) {
        (word == "notify" ? scope->notify : scope->recursion) = support::toLowerASCII(value->text);
      }
      return;
    }
    // The word matches at most one name below, so the list is moved once. A repeated statement
    // replaces the earlier list, while one without a readable list leaves it in place.
    auto list = listAfterOptions(lexer);
    if (!list) return;
    if (word == "allow-transfer") scope->allowTransfer = std::move(list);
    if (word == "allow-notify") scope->allowNotify = std::move(list);
    if (word == "also-notify") scope->alsoNotify = std::move(list);
    if (word == "allow-query") scope->allowQuery = std::move(list);
    if (word == "allow-recursion") scope->allowRecursion = std::move(list);
    if (word == "allow-query-cache") scope->allowQueryCache = std::move(list);
  }

 private:
  // The pointer is good for the current statement only: a later view can make settings.views
  // reallocate, and closing the zone empties zone_.
  AccessScope* scopeOf(const std::vector<OpenBlock>& blocks) {
    if (isZoneBlock(blocks)) return zone_ ? &*zone_ : nullptr;
    if (blocks.size() != 1) return nullptr;
    if (blocks.front().kind == OpenBlock::Kind::options) return &settings.options;
    if (blocks.front().kind == OpenBlock::Kind::view && !settings.views.empty()) return &settings.views.back();
    return nullptr;
  }

  // The list after the statement's own options ("port 53", "transport tls").
  static std::optional<MatchList> listAfterOptions(ConfigLexer& lexer) {
    // Skips to the opening brace: for "also-notify port 53 { ... }" the tokens "port" and "53" are
    // passed over.
    while (auto t = lexer.next()) {
      if (t->kind != TokenKind::open) continue;
      MatchList list;
      if (!readMatchList(lexer, list)) return std::nullopt;
      return list;
    }
    return std::nullopt;
  }

  void readAcl(ConfigLexer& lexer) {
    auto name = lexer.next();
    if (!name || (name->kind != TokenKind::word && name->kind != TokenKind::string)) return;
    if (auto list = listAfterOptions(lexer)) settings.acls[aclKey(unescapeString(name->text))] = std::move(*list);
  }

  std::optional<AccessScope> zone_;  // the zone statement being read
};

// A view's own setting, else the options'.
template <class T>
void inherit(std::optional<T>& own, const std::optional<T>& global) {
  // The global value is taken whole or not at all, never merged. An empty list of the view's own
  // still counts as set and keeps the global one out.
  if (!own) own = global;
}

}  // namespace

std::vector<AccessScope> AccessSettings::servingScopes() const {
  // Without views the options are the one serving scope; with views they only fill gaps and are no
  // scope themselves.
  if (views.empty()) return {options};
  // A copy, so that the stored views keep showing just what they set themselves.
  std::vector<AccessScope> scopes = views;
  for (auto& s : scopes) {
    inherit(s.allowTransfer, options.allowTransfer);
    inherit(s.allowNotify, options.allowNotify);
    inherit(s.alsoNotify, options.alsoNotify);
    inherit(s.allowQuery, options.allowQuery);
    inherit(s.allowRecursion, options.allowRecursion);
    inherit(s.allowQueryCache, options.allowQueryCache);
    inherit(s.notify, options.notify);
    inherit(s.recursion, options.recursion);
  }
  return scopes;
}

Result<AccessSettings> readAccessSettings(const ServerView& view, const std::string& confPath, WalkTrail* trail) {
  AccessReader reader;
  reader.read(view, confPath, {}, trail);
  if (reader.failure) return fail(*reader.failure);
  reader.settings.missingIncludes = reader.missingIncludes();
  return std::move(reader.settings);
}

bool switchedOff(const std::optional<std::string>& value) {
  // An unset value is not switched off. The comparison relies on the reader having lowered the
  // case, so that "No" matches "no".
  return value && (*value == "no" || *value == "false" || *value == "0");
}

bool transferAllowed(const AccessScope& scope, const support::IPAddress& address, const AclTable& acls) {
  // With no allow-transfer list in the scope, any address is let through.
  return !scope.allowTransfer || allows(*scope.allowTransfer, address, acls);
}

bool notified(const AccessScope& scope, const support::IPAddress& address) {
  // Needs an also-notify list that names the address; without one the answer is no, whatever
  // notify says.
  return !switchedOff(scope.notify) && scope.alsoNotify && notifiesOnDnsPort(*scope.alsoNotify, address);
}

bool slaveCovered(const AccessSettings& settings, const support::IPAddress& address) {
  const auto scopes = settings.servingScopes();
  // Every scope has to agree: with two views, one whose allow-transfer leaves the address out
  // makes the result false.
  const bool served = std::all_of(scopes.begin(), scopes.end(), [&](const AccessScope& scope) {
    return transferAllowed(scope, address, settings.acls) && notified(scope, address);
  });
  // Zones are tested as written, without inheritance. An unset list leaves the scopes' answer
  // standing, which is why a missing also-notify passes here but fails in notified().
  return served && std::all_of(settings.zones.begin(), settings.zones.end(), [&](const AccessScope& zone) {
           return transferAllowed(zone, address, settings.acls) &&
                  (!zone.alsoNotify || notifiesOnDnsPort(*zone.alsoNotify, address));
         });
}

}  // namespace vodarurer::dns::bind
