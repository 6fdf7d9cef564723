#include "dns/bind/config_lexer.h"

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vodarurer::dns::bind {

namespace {

// The first position from `pos` that holds one of the bytes, or the size.
// Sixteen bytes at a time where the processor has SSE2 (every x86-64 does):
// most of a zone's body is plain text between such bytes.
template <char... Bytes>
std::size_t nextOf(const char* data, std::size_t pos, std::size_t size) {
#ifdef __SSE2__
  for (; pos + 16 <= size; pos += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(Bytes)))), ...);
    if (int mask = _mm_movemask_epi8(hits)) return pos + std::size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  while (pos < size && ((data[pos] != Bytes) && ...)) pos++;
  return pos;
}

// The bytes that end a word by themselves ("/" does when a comment follows).
constexpr auto kEndsWord = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view(" \t\n\v\f\r{};!\"#")) table[c] = true;
  return table;
}();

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
    std::size_t backslashes = 0;
    while (quote - backslashes > i + 1 && text[quote - backslashes - 1] == '\\') backslashes++;
    if (backslashes % 2 == 0) return quote;
    k = quote + 1;
  }
}

}  // namespace

bool ConfigLexer::skipSpace() {
  const char* data = text_.data();
  const std::size_t size = text_.size();
  while (pos_ < size) {
    const char c = data[pos_];
    if (isConfigSpace(c)) {
      pos_++;
    } else if (c == '#' || (c == '/' && pos_ + 1 < size && (data[pos_ + 1] == '/' || data[pos_ + 1] == '*'))) {
      std::size_t end = commentEnd(text_, pos_);
      if (end == std::string_view::npos) {
        error_ = "unterminated comment";
        pos_ = size;
        return false;
      }
      pos_ = end;
    } else {
      return true;
    }
  }
  return false;
}

bool ConfigLexer::passOver() {
  const std::size_t size = text_.size();
  std::size_t end;
  switch (text_[pos_]) {
    case '\\':
      end = std::min(pos_ + 2, size);
      break;
    case '"':
      end = stringEnd(text_, pos_);
      if (end == std::string_view::npos) {
        error_ = "unterminated quoted string";
        pos_ = size;
        return false;
      }
      end++;
      break;
    default:
      if (!startsComment(text_, pos_)) {
        end = pos_ + 1;  // a "/" of a network, say
        break;
      }
      end = commentEnd(text_, pos_);
      if (end == std::string_view::npos) {
        error_ = "unterminated comment";
        pos_ = size;
        return false;
      }
  }
  pos_ = end;
  return true;
}

bool ConfigLexer::skipToStructure() {
  const char* data = text_.data();
  const std::size_t size = text_.size();
  for (;;) {
    pos_ = nextOf<'{', '}', ';', '"', '#', '/', '\\'>(data, pos_, size);
    if (pos_ >= size) return false;
    const char c = data[pos_];
    if (c == '{' || c == '}' || c == ';') return true;
    if (!passOver()) return false;
  }
}

std::optional<ConfigLexer::BodyEnd> ConfigLexer::skipBodyQuickly(int& depth) {
  const char* data = text_.data();
  const std::size_t size = text_.size();
  for (;;) {
    pos_ = nextOf<'{', '}', '"', '#', '/', '\\', 'u', 'U'>(data, pos_, size);
    if (pos_ >= size) return BodyEnd::end;
    switch (data[pos_]) {
      case '{':
        depth++;
        pos_++;
        break;
      case '}':
        if (depth == 0) return BodyEnd::close;
        depth--;
        pos_++;
        break;
      case 'u':
      case 'U':
        // Every include has a "u", seldom seen elsewhere outside strings
        // and comments; where one may stand, the body is read carefully.
        if (pos_ >= 4 && pos_ + 3 <= size && isKeyword(Token{.text = text_.substr(pos_ - 4, 7)}, "include")) {
          return std::nullopt;
        }
        pos_++;
        break;
      default:
        if (!passOver()) return BodyEnd::end;
    }
  }
}

ConfigLexer::BodyEnd ConfigLexer::skipBody(int& depth) {
  const std::size_t start = pos_;
  if (auto end = skipBodyQuickly(depth)) return *end;
  pos_ = start;
  depth = 0;
  const char* data = text_.data();
  const std::size_t size = text_.size();
  bool atStatement = true;
  for (;;) {
    if (atStatement) {
      if (!skipSpace()) return BodyEnd::end;
      if (startsInclude()) return BodyEnd::include;
      atStatement = false;
    }
    pos_ = nextOf<'{', '}', ';', '"', '#', '/', '\\'>(data, pos_, size);
    if (pos_ >= size) return BodyEnd::end;
    switch (data[pos_]) {
      case '{':
        depth++;
        break;
      case '}':
        if (depth == 0) return BodyEnd::close;
        depth--;
        break;
      case ';':
        break;
      default:
        if (!passOver()) return BodyEnd::end;
        continue;
    }
    pos_++;
    atStatement = true;
  }
}

bool ConfigLexer::startsInclude() const {
  const std::size_t size = text_.size(), after = pos_ + 7;
  if (after > size || !isKeyword(Token{.text = text_.substr(pos_, 7)}, "include")) return false;
  return after == size || kEndsWord[static_cast<unsigned char>(text_[after])] || startsComment(text_, after);
}

bool ConfigLexer::next(Token& t) {
  if (!skipSpace()) return false;
  const char* data = text_.data();
  const std::size_t size = text_.size();
  t.begin = pos_;
  switch (data[pos_]) {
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
        pos_ = size;
        return false;
      }
      t.kind = TokenKind::string;
      t.text = text_.substr(pos_ + 1, close - pos_ - 1);
      t.end = pos_ = close + 1;
      return true;
    }
    default: {
      std::size_t k = pos_;
      while (k < size) {
        const char c = data[k];
        if (kEndsWord[static_cast<unsigned char>(c)]) break;
        if (c == '/' && k + 1 < size && (data[k + 1] == '/' || data[k + 1] == '*')) break;
        k += c == '\\' && k + 1 < size ? 2 : 1;
      }
      t.kind = TokenKind::word;
      t.text = text_.substr(pos_, k - pos_);
      t.end = pos_ = k;
      return true;
    }
  }
  t.text = text_.substr(pos_, 1);
  t.end = ++pos_;
  return true;
}

std::string unescapeString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\' && i + 1 < text.size()) i++;
    out.push_back(text[i]);
  }
  return out;
}

bool isKeyword(const Token& token, std::string_view lowerKeyword) {
  if (token.kind != TokenKind::word || token.text.size() != lowerKeyword.size()) return false;
  for (std::size_t i = 0; i < lowerKeyword.size(); i++) {
    if ((token.text[i] | 0x20) != lowerKeyword[i]) return false;
  }
  return true;
}

void forEachCommentOrString(std::string_view text,
                            const std::function<void(bool comment, std::size_t begin, std::size_t end)>& found) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end;
    bool comment = startsComment(text, i);
    if (comment) {
      end = commentEnd(text, i);
    } else if (text[i] == '"') {
      end = stringEnd(text, i);
      if (end != std::string_view::npos) end++;
    } else {
      i += text[i] == '\\' ? 2 : 1;  // an escaped byte starts nothing
      continue;
    }
    if (end == std::string_view::npos) end = text.size();
    found(comment, i, end);
    i = end;
  }
}

}  // namespace vodarurer::dns::bind
