/*
 * Writes zone and include lines for named's configuration and reads zone lines back. Reading goes
 * through the configuration reader instead of comparing text, so spacing and layout do not matter.
 * The writers put their values between quotes without escaping, so a value has to pass
 * bindStanzaUnsafeValue first.
 */
#include "dns/bind/managed_lines.h"

#include "dns/bind/config_reader.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::dns::bind {

namespace {

// The first zone statement of a text that declares a zone, and its file.
class FirstZone final : public ConfigReader {
 public:
  FirstZone() { wantStatements({"zone", "file"}); }

  std::optional<ManagedEntry> found;

  WalkStep onUnreadable(const WalkFile&, const support::FileRead&) override { return WalkStep::Continue; }

 protected:
  void onBlockOpen(const std::vector<OpenBlock>& blocks) override {
    // Forgets the file of an earlier zone, so that a zone without one is not given its
    // neighbour's.
    if (blocks.size() == 1 && blocks.front().kind == OpenBlock::Kind::zone) file_.clear();
  }

  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view text) override {
    ConfigLexer lexer(text);
    const Token first = *lexer.next();
    auto second = lexer.next();
    if (!second || (second->kind != TokenKind::word && second->kind != TokenKind::string)) return;
    if (isKeyword(first, "file")) {
      if (blocks.size() == 1 && blocks.front().kind == OpenBlock::Kind::zone) file_ = unescapeString(second->text);
      return;
    }
    // Only a zone at the top level with a body counts. Its file is taken from file_, so the body's
    // statements have to arrive before the zone statement itself.
    if (!blocks.empty() || text.find('{') == std::string_view::npos) return;
    found = ManagedEntry{.name = std::string(second->text), .file = file_};
    stop();
  }

 private:
  std::string file_;
};

}  // namespace

std::string zoneStatementLine(const std::string& zone, const std::string& file) {
  return "zone \"" + zone + "\" IN { type master; file \"" + file + "\"; };";
}

std::string includeLine(const std::string& path) { return "include \"" + path + "\";"; }

// Names the first kind found in this fixed order, not the first in the text: a;"b gives "quote".
// Nothing means none of them occurs.
std::optional<std::string> bindStanzaUnsafeValue(std::string_view text) {
  if (text.find('"') != std::string_view::npos) return "quote";
  if (text.find_first_of("\r\n") != std::string_view::npos) return "newline";
  if (text.find(';') != std::string_view::npos) return "semicolon";
  if (text.find('\\') != std::string_view::npos) return "backslash";
  return std::nullopt;
}

std::optional<ManagedEntry> parseManagedLine(std::string_view line) {
  FirstZone reader;
  reader.readText(line);
  return std::move(reader.found);
}

// A line that declares no zone matches no name.
bool declaresZone(std::string_view line, std::string_view zone) {
  auto entry = parseManagedLine(line);
  return entry && zonevalidate::sameZone(entry->name, zone);
}

}  // namespace vodarurer::dns::bind
