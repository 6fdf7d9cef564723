#include "dns/bind/zone_stanzas.h"

#include "dns/bind/config_lexer.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

std::vector<ZoneStanza> findZoneStanzas(std::string_view text) {
  std::vector<ZoneStanza> found;
  std::vector<bool> inView;  // per open block: whether it is a view
  // The statement being read at the current level: its first two tokens.
  int tokens = 0;
  Token first, second;
  // A zone block that opened, and the depth it stands at.
  std::optional<ZoneStanza> zone;
  std::size_t zoneDepth = 0;
  bool zoneClosed = false;

  ConfigLexer lexer(text);
  while (auto token = lexer.next()) {
    switch (token->kind) {
      case TokenKind::open: {
        const bool serverLevel = inView.empty() || (inView.size() == 1 && inView.front());
        if (!zone && serverLevel && tokens >= 2 && isKeyword(first, "zone") && second.kind == TokenKind::string) {
          zone = ZoneStanza{.start = first.begin, .name = std::string(second.text)};
          zoneDepth = inView.size();
          zoneClosed = false;
        }
        inView.push_back(tokens >= 1 && isKeyword(first, "view"));
        tokens = 0;
        break;
      }
      case TokenKind::close:
        if (inView.empty()) break;
        inView.pop_back();
        if (zone && inView.size() == zoneDepth) zoneClosed = true;
        tokens = 1;  // the statement of the block goes on up to its ";"
        first = *token;
        break;
      case TokenKind::semicolon:
        if (zone && inView.size() == zoneDepth) {
          if (zoneClosed) {
            zone->end = token->end;
            found.push_back(std::move(*zone));
          }
          zone.reset();
        }
        tokens = 0;
        break;
      default:
        if (tokens == 0) first = *token;
        if (tokens == 1) second = *token;
        tokens++;
    }
  }
  return found;
}

std::optional<std::string> removeZoneStanzas(std::string_view text, std::string_view zone) {
  std::string out;
  std::size_t copied = 0;
  bool removed = false;
  const std::string wanted = support::toLowerUnicode(zone);
  for (const auto& stanza : findZoneStanzas(text)) {
    if (support::toLowerUnicode(stanza.name) != wanted) continue;
    std::size_t from = stanza.start;
    while (from > copied && isConfigSpace(text[from - 1])) from--;
    std::size_t to = stanza.end;
    while (to < text.size() && isConfigSpace(text[to])) to++;
    out.append(text.substr(copied, from - copied));
    out.push_back('\n');
    copied = to;
    removed = true;
  }
  if (!removed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace vodarurer::dns::bind
