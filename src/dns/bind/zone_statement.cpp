/*
 * Splits configuration lines into tokens and recognises the head of a zone declaration among them.
 * The tokenizer hands out views into the line and shortens what is left after each one. The
 * recogniser feeds on these tokens and keeps its phase and the pending name between calls, so the
 * lines of a file must be given in order to one state object.
 */
#include "dns/bind/zone_statement.h"

#include "dns/bind/patterns.h"

namespace vodarurer::dns::bind {

namespace {

// White space in the Unicode sense of the byte's own value.
bool isSeparator(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0;
}

bool isPunctuation(char c) { return c == ';' || c == '{' || c == '}'; }

bool equalsFold(std::string_view token, std::string_view lowerWord) {
  if (token.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < token.size(); i++) {
    // Setting bit 0x20 turns 'Z' (0x5A) into 'z' (0x7A) and leaves lower case alone. This works
    // only while lowerWord consists of lower-case ASCII letters.
    if ((token[i] | 0x20) != lowerWord[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> BindLineTokenizer::next() {
  std::size_t i = 0;
  while (i < rest_.size() && isSeparator(static_cast<unsigned char>(rest_[i]))) i++;
  if (i == rest_.size()) {
    rest_ = {};
    return std::nullopt;
  }
  std::size_t end = i + 1;
  const char c = rest_[i];
  if (c == '"') {
    while (end < rest_.size() && rest_[end] != '"') end += rest_[end] == '\\' ? 2 : 1;
    // A backslash skips the byte after it, so in "a\"b" the scan goes 1, 2, 4, 5 and stops at the
    // last quote. A backslash that ends the line carries end past the size, hence the clamp before
    // remove_prefix.
    end = end < rest_.size() ? end + 1 : rest_.size();
  } else if (!isPunctuation(c)) {
    while (end < rest_.size() && !isSeparator(static_cast<unsigned char>(rest_[end])) && rest_[end] != '"' &&
           !isPunctuation(rest_[end])) {
      end++;
    }
  }
  std::string_view token = rest_.substr(i, end - i);
  rest_.remove_prefix(end);
  return token;
}

std::vector<std::string_view> tokenizeBindLine(std::string_view line) {
  std::vector<std::string_view> tokens;
  BindLineTokenizer tokenizer(line);
  while (auto t = tokenizer.next()) tokens.push_back(*t);
  return tokens;
}

std::optional<std::string> zoneParserState::consumeLine(std::string_view line) {
  // Without the keyword a line cannot move the recogniser out of its
  // waiting phase, so it need not be tokenised.
  if (phase == 0 && !patterns::containsFold(line, "zone")) return std::nullopt;
  BindLineTokenizer tokenizer(line);
  while (auto token = tokenizer.next()) {
    switch (phase) {
      case 0:
        if (equalsFold(*token, "zone")) phase = 1;
        break;
      case 1: {
        std::string_view content;
        // The size test keeps a lone quote, which is both front and back, from counting as an
        // empty quoted name.
        bool quoted = token->size() >= 2 && token->front() == '"' && token->back() == '"';
        if (quoted) {
          content = token->substr(1, token->size() - 2);
          // One closing dot is dropped, so "example.com." yields example.com, while "." becomes
          // empty and is given up like an unquoted name.
          if (content.ends_with('.')) content.remove_suffix(1);
        }
        if (content.empty()) {
          phase = 0;
          name.clear();
        } else {
          phase = 2;
          // Copied into the state, because the token is a view into a line that may be gone when
          // the brace arrives.
          name = content;
        }
        break;
      }
      default:
        // Other tokens, such as the class IN, leave the phase as it is and the name pending.
        if (*token == ";") {
          phase = 0;
          name.clear();
        } else if (*token == "{") {
          std::string complete = std::move(name);
          phase = 0;
          name.clear();
          return complete;
        }
    }
  }
  return std::nullopt;
}

}  // namespace vodarurer::dns::bind
