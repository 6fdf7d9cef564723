/*
 * Follows the include statements of a bind zones file and puts each file it reaches on a watch
 * list, with the identity and digest of what was read. addFile reads one file, hands its text to
 * bindConfigIncludes and calls itself for the targets found, one level deeper each time.
 * bindConfigIncludes sees the text only through Tokens, whose position moves forward with each
 * call of next. Braces and semicolons are dropped on the way, so a statement counts at whatever
 * depth it stands.
 */
#include "dns/powerdns/bind_config_reading.h"

#include "support/files.h"

namespace vodarurer::dns::powerdns {

namespace {

// The include levels PowerDNS follows below the zones file.
constexpr int kMostLevels = 10;

bool isWordChar(char c) { return c != '"' && c != ' ' && c != '\t' && c != '\n' && c != '{' && c != '}' && c != ';'; }

// Reads the text as PowerDNS's lexer cuts it: words, quoted strings and
// the rest, comments left out.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  // The next word or quoted string (quoted: true), skipping comments and
  // punctuation; empty at the end.
  std::string_view next(bool& quoted) {
    quoted = false;
    for (;;) {
      skipBlanksAndComments();
      if (at_ >= text_.size()) return {};
      const char c = text_[at_];
      if (c == '"') {
        const std::size_t end = text_.find('"', at_ + 1);
        const std::size_t close = end == std::string_view::npos ? text_.size() : end;
        std::string_view word = text_.substr(at_ + 1, close - at_ - 1);
        at_ = std::min(close + 1, text_.size());
        quoted = true;
        return word;
      }
      if (!isWordChar(c)) {
        at_++;
        continue;
      }
      // The character here belongs to a word and starts no comment, so the word is never empty: an
      // empty result without quoted means the end of the text.
      const std::size_t start = at_;
      while (at_ < text_.size() && isWordChar(text_[at_]) && !startsComment()) at_++;
      return text_.substr(start, at_ - start);
    }
  }

 private:
  bool startsComment() const {
    return text_[at_] == '#' || text_.substr(at_, 2) == "//" || text_.substr(at_, 2) == "/*";
  }

  void skipBlanksAndComments() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        at_++;
      } else if (text_.substr(at_, 2) == "/*") {
        const std::size_t end = text_.find("*/", at_ + 2);
        at_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else if (c == '#' || text_.substr(at_, 2) == "//") {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end;
      } else {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

void addFile(const support::FileSystem& files, const std::string& path, const std::string& startDirectory, int level,
             support::WatchList& list) {
  const support::FileRead read = files.read(path);
  // A file that cannot be read is listed too, without identity or digest.
  list.addFile(files, path, read.text ? read.identity : std::nullopt,
               read.text ? support::contentDigest(*read.text) : std::nullopt);
  // The zones file is level 0, so files at level 10 are still listed but not followed. This bound
  // also ends the recursion when a file includes itself.
  if (!read.text || level >= kMostLevels) return;
  for (const auto& include : bindConfigIncludes(*read.text)) {
    // With "/" as the start and `directory "/etc/bind"` set before it, `include "a.conf"` gives
    // /etc/bind/a.conf. The directory of one file does not carry over into the files it includes.
    const std::string from =
        include.directory.empty() ? startDirectory : support::pathFrom(startDirectory, include.directory);
    addFile(files, support::pathFrom(from, include.target), startDirectory, level + 1, list);
  }
}

}  // namespace

std::vector<BindInclude> bindConfigIncludes(std::string_view text) {
  std::vector<BindInclude> out;
  std::string directory;
  Tokens tokens(text);
  bool quoted = false;
  for (std::string_view word = tokens.next(quoted); !word.empty() || quoted; word = tokens.next(quoted)) {
    // Quoted strings are passed over here, so a file named "include" is not taken for the
    // statement.
    if (quoted || (word != "include" && word != "directory")) continue;
    const bool isInclude = word == "include";
    std::string_view value = tokens.next(quoted);
    if (!quoted || value.empty()) continue;
    if (isInclude) {
      out.push_back({std::string(value), directory});
    } else {
      directory = std::string(value);
    }
  }
  return out;
}

void addBindConfigReading(const support::FileSystem& files, const std::string& path, const std::string& startDirectory,
                          support::WatchList& list) {
  addFile(files, path, startDirectory, 0, list);
}

}  // namespace vodarurer::dns::powerdns
