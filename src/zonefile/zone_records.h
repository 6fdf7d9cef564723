#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Splitting zone-file text into records and their tokens, as BIND's loader
// does: a ";" starts a comment up to the line end, parentheses let a record
// run over several lines, a quoted string or a backslash escape keeps its
// characters inside the token. Tokens are byte ranges into the text, so that
// an edit can replace exactly one of them.
namespace vodarurer::zonefile {

struct ZoneToken {
  std::size_t start = 0;
  std::size_t end = 0;  // one past the last byte

  std::string_view in(std::string_view text) const { return text.substr(start, end - start); }
};

struct ZoneRecord {
  // The first token stands in the first column: an owner name, or a
  // directive when it begins with "$". Otherwise the record has no owner of
  // its own.
  bool ownerGiven = false;
  // The first tokens, at most as many as the scanner keeps.
  std::vector<ZoneToken> tokens;
  // All tokens of the record, kept or not.
  std::size_t tokenCount = 0;
  // The text ended inside parentheses.
  bool unclosed = false;
};

class ZoneRecordScanner {
 public:
  // Keeps at most `keep` tokens per record, so that a record that swallows
  // the rest of a large file (an unclosed parenthesis) costs no memory.
  ZoneRecordScanner(std::string_view text, std::size_t keep) : text_(text), keep_(keep) {}

  // The next record with at least one token, or nothing at the end. The
  // record is the scanner's own and stays valid until the next call.
  const ZoneRecord* next();

 private:
  std::size_t escapeWidth(std::size_t pos) const;
  std::size_t tokenEnd(std::size_t pos) const;

  std::string_view text_;
  std::size_t keep_;
  std::size_t pos_ = 0;
  ZoneRecord record_;
};

// Whether the token is the ASCII lower-case word in any letter case.
bool tokenIs(std::string_view token, std::string_view lowerWord);

}  // namespace vodarurer::zonefile
