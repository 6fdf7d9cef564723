#include "dns/bind/slave_config.h"

#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

// The access settings as named takes them, and the first options block:
// one statement reader over the whole configuration.
class SlaveConfigReader final : public ConfigReader {
 public:
  SlaveConfig config;
  AccessSettings& settings = config.access;
  std::optional<Error> failure;

  SlaveConfigReader() {
    wantStatements({"acl", "allow-transfer", "allow-notify", "also-notify", "allow-query", "allow-recursion",
                    "allow-query-cache", "notify", "recursion"});
  }

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    if (file.depth == 0) {
      failure = read.text.error();
      return WalkStep::Stop;
    }
    if (!config.options && !config.optionsUnreadable) config.optionsUnreadable = read.text.error();
    return WalkStep::Continue;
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
      settings.views.push_back(AccessScope{.name = unescapeString(blocks.front().name)});
    }
  }

  void onBlockClose(const std::vector<OpenBlock>& blocks, std::size_t offset) override {
    if (blocks.size() == 1 && blocks.front().kind == OpenBlock::Kind::options && !config.options &&
        blocks.front().file == currentFile()) {
      config.options = OptionsBlock{currentWalkFile().reached, std::string(currentText()),
                                    BraceSpan{blocks.front().offset, offset}};
    }
    if (!isZoneBlock(blocks) || !zone_) return;
    if (zone_->allowTransfer || zone_->alsoNotify || zone_->allowNotify) settings.zones.push_back(std::move(*zone_));
    zone_.reset();
  }

  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view text) override {
    ConfigLexer lexer(text);
    const Token keyword = *lexer.next();
    const std::string word = support::toLowerASCII(keyword.text);
    if (word == "acl") {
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
  AccessScope* scopeOf(const std::vector<OpenBlock>& blocks) {
    if (isZoneBlock(blocks)) return zone_ ? &*zone_ : nullptr;
    if (blocks.size() != 1) return nullptr;
    if (blocks.front().kind == OpenBlock::Kind::options) return &settings.options;
    if (blocks.front().kind == OpenBlock::Kind::view && !settings.views.empty()) return &settings.views.back();
    return nullptr;
  }

  // The list after the statement's own options ("port 53", "transport tls").
  static std::optional<MatchList> listAfterOptions(ConfigLexer& lexer) {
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

}  // namespace

Result<SlaveConfig> readSlaveConfig(const ServerView& view, const std::string& confPath) {
  SlaveConfigReader reader;
  reader.read(view, confPath, {}, &reader.config.trail);
  if (reader.failure) return fail(*reader.failure);
  reader.settings.missingIncludes = reader.missingIncludes();
  return std::move(reader.config);
}

}  // namespace vodarurer::dns::bind
