#include "zonefile/zone_records.h"

#include <algorithm>

namespace vodarurer::zonefile {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool endsToken(char c) { return isBlank(c) || c == '\n' || c == ';' || c == '(' || c == ')'; }

}  // namespace

// A backslash takes the next character with it, but never a line end.
std::size_t ZoneRecordScanner::escapeWidth(std::size_t pos) const {
  return pos + 1 < text_.size() && text_[pos + 1] != '\n' ? 2 : 1;
}

std::size_t ZoneRecordScanner::tokenEnd(std::size_t pos) const {
  const std::size_t n = text_.size();
  while (pos < n && !endsToken(text_[pos])) {
    if (text_[pos] == '\\') {
      pos += escapeWidth(pos);
    } else if (text_[pos] == '"') {
      // A quoted string ends at its closing quote. One that runs into the
      // line end is the loader's complaint; the token simply stops there.
      pos++;
      while (pos < n && text_[pos] != '"' && text_[pos] != '\n') {
        pos += text_[pos] == '\\' ? escapeWidth(pos) : 1;
      }
      if (pos < n && text_[pos] == '"') pos++;
    } else {
      pos++;
    }
  }
  return pos;
}

const ZoneRecord* ZoneRecordScanner::next() {
  const std::size_t n = text_.size();
  ZoneRecord& record = record_;
  record.ownerGiven = false;
  record.tokens.clear();
  record.tokenCount = 0;
  record.unclosed = false;
  int depth = 0;
  while (pos_ < n) {
    const char c = text_[pos_];
    if (c == '\n') {
      pos_++;
      if (depth == 0 && record.tokenCount > 0) return &record;
    } else if (isBlank(c)) {
      pos_++;
    } else if (c == ';') {
      pos_ = std::min(text_.find('\n', pos_), n);
    } else if (c == '(') {
      depth++;
      pos_++;
    } else if (c == ')') {
      // A stray closing parenthesis is the loader's complaint, not ours.
      if (depth > 0) depth--;
      pos_++;
    } else {
      ZoneToken token{pos_, tokenEnd(pos_)};
      if (record.tokenCount == 0) record.ownerGiven = pos_ == 0 || text_[pos_ - 1] == '\n';
      if (record.tokens.size() < keep_) record.tokens.push_back(token);
      record.tokenCount++;
      pos_ = token.end;
    }
  }
  if (record.tokenCount == 0) return nullptr;
  record.unclosed = depth > 0;
  return &record;
}

bool tokenIs(std::string_view token, std::string_view lowerWord) {
  if (token.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < token.size(); i++) {
    char c = token[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != lowerWord[i]) return false;
  }
  return true;
}

}  // namespace vodarurer::zonefile
