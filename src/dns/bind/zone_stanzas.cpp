/*
 * Finds zone statements in a configuration text by byte range and cuts those of one zone out of
 * it. The reader subclass lets its base class walk the text and hand statements to onStatement,
 * which filters them and turns each view into offsets. Removal then joins the stretches left
 * between the cuts.
 */
#include "dns/bind/zone_stanzas.h"

#include <algorithm>

#include "dns/bind/config_reader.h"
#include "dns/bind/statement_cut.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::dns::bind {

namespace {

// The zone statements of the server: at the top level or directly inside a
// view, with a block (a name alone declares nothing).
class ZoneStatements final : public ConfigReader {
 public:
  explicit ZoneStatements(std::string_view text) : text_(text) { wantStatements({"zone"}); }

  std::vector<ZoneStanza> found;

  WalkStep onUnreadable(const WalkFile&, const support::FileRead&) override { return WalkStep::Continue; }

 protected:
  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view statement) override {
    if (!blocks.empty() && (blocks.size() != 1 || blocks.front().kind != OpenBlock::Kind::view)) return;
    ConfigLexer lexer(statement);
    lexer.next();
    auto name = lexer.next();
    if (!name || (name->kind != TokenKind::word && name->kind != TokenKind::string)) return;
    bool hasBlock = false;
    while (auto t = lexer.next()) hasBlock = hasBlock || t->kind == TokenKind::open;
    if (!hasBlock) return;
    // The subtraction holds only while the statement is a view into text_ itself, so the
    // constructor and readText must be given the same text.
    const std::size_t start = std::size_t(statement.data() - text_.data());
    found.push_back({.start = start, .end = start + statement.size(), .name = std::string(name->text)});
  }

 private:
  std::string_view text_;
};

}  // namespace

std::vector<ZoneStanza> findZoneStanzas(std::string_view text) {
  ZoneStatements reader(text);
  reader.readText(text);
  return std::move(reader.found);
}

std::optional<std::string> removeZoneStanzas(std::string_view text, std::string_view zone) {
  std::string out;
  std::size_t copied = 0;
  bool removed = false;
  for (const auto& stanza : findZoneStanzas(text)) {
    if (!zonevalidate::sameZone(stanza.name, zone)) continue;
    const auto [from, to] = statementCut(text, stanza.start, stanza.end);
    // Cuts are taken in the order found. Should two overlap, nothing removed comes back: after a
    // cut ending at 40, one from 38 to 60 copies nothing and moves copied to 60.
    if (from > copied) out.append(text.substr(copied, from - copied));
    copied = std::max(copied, to);
    removed = true;
  }
  if (!removed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace vodarurer::dns::bind
