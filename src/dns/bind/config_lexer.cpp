/*
 * Splits BIND configuration text into tokens and makes masked copies of it that keep every
 * position. next() skips space and comments, then cuts one token. It shares with
 * maskCommentsAndStrings() the helpers that find where a comment or string ends. When either is
 * unterminated, next() sets error_ and jumps to the end of the text, while the mask blanks the
 * rest.
 */
#include "dns/bind/config_lexer.h"

#include <cstring>

namespace vodarurer::dns::bind {

namespace {

bool endsWord(char c) {
  return isConfigSpace(c) || c == '{' || c == '}' || c == ';' || c == '!' || c == '"' || c == '#';
}

bool startsComment(std::string_view text, std::size_t i) {
  return text[i] == '#' || (text[i] == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*'));
}

// The end of the comment starting at i (after a "*/" or at the line feed),
// or npos for an unterminated block comment.
std::size_t commentEnd(std::string_view text, std::size_t i) {
  if (text[i] == '/' && text[i + 1] == '*') {
    std::size_t close = text.find("*/", i + 2);
    return close == std::string_view::npos ? close : close + 2;
  }
  std::size_t eol = text.find('\n', i);
  return eol == std::string_view::npos ? text.size() : eol;
}

// The position of the closing quote of the string opened at i, or npos.
std::size_t stringEnd(std::string_view text, std::size_t i) {
  std::size_t k = i + 1;
  for (;;) {
    const void* hit = std::memchr(text.data() + k, '"', text.size() - k);
    if (!hit) return std::string_view::npos;
    std::size_t quote = std::size_t(static_cast<const char*>(hit) - text.data());
    // A quote closes the string only after an even run of backslashes: \" is escaped, but in \\"
    // the backslashes pair up and the quote closes. The count stops at the opening quote.
    std::size_t backslashes = 0;
    while (quote - backslashes > i + 1 && text[quote - backslashes - 1] == '\\') backslashes++;
    if (backslashes % 2 == 0) return quote;
    k = quote + 1;
  }
}

}  // namespace

bool ConfigLexer::skipSpace() {
  while (pos_ < text_.size()) {
    if (isConfigSpace(text_[pos_])) {
      pos_++;
    } else if (startsComment(text_, pos_)) {
      std::size_t end = commentEnd(text_, pos_);
      if (end == std::string_view::npos) {
        error_ = "unterminated comment";
        pos_ = text_.size();
        return false;
      }
      pos_ = end;
    } else {
      return true;
    }
  }
  return false;
}

// Returns nothing both at the end of the text and on an error; error_ tells them apart.
std::optional<Token> ConfigLexer::next() {
  if (!skipSpace()) return std::nullopt;
  Token t;
  t.begin = pos_;
  switch (text_[pos_]) {
    case '{':
      t.kind = TokenKind::open;
      break;
    case '}':
      t.kind = TokenKind::close;
      break;
    case ';':
      t.kind = TokenKind::semicolon;
      break;
    case '!':
      t.kind = TokenKind::bang;
      break;
    case '"': {
      std::size_t close = stringEnd(text_, pos_);
      if (close == std::string_view::npos) {
        error_ = "unterminated quoted string";
        pos_ = text_.size();
        return std::nullopt;
      }
      t.kind = TokenKind::string;
      // The text leaves out the quotes and keeps escapes as written, while begin and end include
      // the quotes: "a.b" at 0 gives a.b with end 5.
      t.text = text_.substr(pos_ + 1, close - pos_ - 1);
      t.end = pos_ = close + 1;
      return t;
    }
    default: {
      std::size_t k = pos_;
      while (k < text_.size() && !endsWord(text_[k]) && !startsComment(text_, k)) {
        // A backslash takes the next byte along, so an escaped delimiter does not end the word.
        k += text_[k] == '\\' && k + 1 < text_.size() ? 2 : 1;
      }
      t.kind = TokenKind::word;
      t.text = text_.substr(pos_, k - pos_);
      t.end = pos_ = k;
      return t;
    }
  }
  t.text = text_.substr(pos_, 1);
  t.end = ++pos_;
  return t;
}

std::string unescapeString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); i++) {
    // A backslash that is the last byte has nothing to escape and is kept.
    if (text[i] == '\\' && i + 1 < text.size()) i++;
    out.push_back(text[i]);
  }
  return out;
}

bool isKeyword(const Token& token, std::string_view lowerKeyword) {
  if (token.kind != TokenKind::word || token.text.size() != lowerKeyword.size()) return false;
  for (std::size_t i = 0; i < lowerKeyword.size(); i++) {
    // Setting bit 0x20 lowers ASCII letters and leaves digits and hyphens as they are, so
    // lowerKeyword must already be lower case.
    if ((token.text[i] | 0x20) != lowerKeyword[i]) return false;
  }
  return true;
}

std::string maskCommentsAndStrings(std::string_view text) {
  std::string out(text);
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; k++) {
      // Line breaks stay and other bytes become spaces one for one, so offsets and line numbers
      // found in the copy hold in the original.
      if (out[k] != '\n' && out[k] != '\r') out[k] = ' ';
    }
  };
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i + 1;
    if (startsComment(text, i)) {
      end = commentEnd(text, i);
    } else if (text[i] == '"') {
      end = stringEnd(text, i);
      if (end != std::string_view::npos) end++;
    } else if (text[i] == '\\') {
      i += 2;  // an escaped byte starts nothing
      continue;
    } else {
      i++;
      continue;
    }
    if (end == std::string_view::npos) end = text.size();
    blank(i, end);
    i = end;
  }
  return out;
}

}  // namespace vodarurer::dns::bind
