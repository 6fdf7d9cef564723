#pragma once

#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "dns/bind/config_lexer.h"
#include "dns/bind/include_walker.h"

// named.conf read as named reads it: one stream of statements in which each
// include statement is replaced by the files it names, wherever it stands
// (also inside options, a view or a zone), and relative paths are taken from
// the directory named works in at that point of the reading.
//
// A reader is a walk visitor; the readers of the configuration (listing,
// view detection, health check, coverage, options search, zone lookup)
// derive from it and override the hooks they need:
//
//   struct Zones : ConfigReader {
//     void onBlockOpen(const std::vector<OpenBlock>& blocks) override {
//       if (isZoneBlock(blocks)) names.emplace_back(blocks.back().name);
//     }
//     WalkStep onUnreadable(const WalkFile&, const support::FileRead&) override { ... }
//   };
//   Zones z;
//   z.read(support::systemFileSystem(), "/etc/bind/named.conf");
namespace vodarurer::dns::bind {

// The directory named works in before a `directory` statement: the service
// manager starts it in "/". A relative include before any `directory`, and a
// relative `directory` itself, are taken from here.
inline constexpr std::string_view kServerStartDirectory = "/";

// A path of the configuration (include, directory, zone file) as named
// opens it: an absolute path as written, a relative one below the directory
// named works in.
std::string serverPath(std::string_view workingDirectory, std::string_view path);

// The file system as the running named sees it, and the directory it was
// started in: relative paths before a `directory` statement start there.
// Converts from a file system alone for a named started in "/".
struct ServerView {
  ServerView(const support::FileSystem& files, std::string startDirectory = std::string(kServerStartDirectory))
      : files(files), startDirectory(std::move(startDirectory)) {}

  const support::FileSystem& files;
  std::string startDirectory;
};

// An include named would refuse to load: its file is missing, or its
// pattern matches nothing.
struct MissingInclude {
  std::string from;     // the file that holds the statement
  std::string written;  // the path as the statement writes it
  std::string path;     // as named opens it
};

// One open brace and the statement it belongs to.
// Its texts point into the file being read, or into the reader's own copies
// once that file has ended; they live as long as the block is open.
// Keywords, names and classes are read at the top level and directly inside
// a view or `options` only, where statements declare zones and views.
struct OpenBlock {
  // The statements the readers tell apart.
  enum class Kind : unsigned char { other, zone, view, options };

  Kind kind = Kind::other;
  std::string keyword;          // the statement's first word, lower case; empty for a list inside a list
  std::string_view name;        // its second token (a string without quotes, escapes kept); may be empty
  std::string_view className;   // its third token when that is a word (a view's or zone's class)
  std::size_t file = 0;         // the file it stands in: its ConfigReader::currentFile()
  std::size_t offset = 0;   // of "{" in that file

  // The state of the enclosing statement, taken up again after "}".
  int statementTokens = 0;
  std::array<Token, 3> statementHead{};  // its first tokens, valid up to statementTokens
  bool statementCaptured = false;
  std::size_t statementFile = 0;
  std::size_t statementBegin = 0;
};

struct StructureError {
  bool braces = false;     // a brace without its partner, rather than an unterminated string or comment
  std::string_view what;  // "unterminated quoted string", "block not closed" ...
};

class ConfigReader : public WalkVisitor {
 public:
  // Reads the configuration from `root`; the hooks are called on the way.
  // With a trail, what was read is left in it.
  WalkStep read(const ServerView& view, const std::string& root, WalkRules rules = {}, WalkTrail* trail = nullptr);
  // Reads one text as a file of the configuration that includes nothing:
  // its include statements are statements like others. For the editors,
  // which cut and change one file.
  WalkStep readText(std::string_view text);

  WalkStep onFile(IncludeWalker& walker, const WalkFile& file, const std::string& text) final;
  void onMissing(const WalkFile& from, std::string_view written, const std::string& path) override;

  // The includes of the last reading that named would refuse.
  const std::vector<MissingInclude>& missingIncludes() const { return missing_; }

  // Whether the innermost block is a zone of the server: a zone statement
  // at the top level or directly inside a view.
  static bool isZoneBlock(const std::vector<OpenBlock>& blocks);
  // The view a block stands in (empty outside views).
  static std::string_view viewOf(const std::vector<OpenBlock>& blocks);

  // The directory named works in at this point of the reading; after the
  // reading, the one it works in when it opens zone files, so a zone's
  // relative `file` is serverPath(workingDirectory(), file).
  const std::string& workingDirectory() const { return workingDirectory_; }

 protected:
  // A "{" opened; blocks.back() is its block.
  virtual void onBlockOpen(const std::vector<OpenBlock>& /*blocks*/) {}
  // A "}" closes blocks.back() at `offset` of the current file.
  virtual void onBlockClose(const std::vector<OpenBlock>& /*blocks*/, std::size_t /*offset*/) {}
  // Asks for the statements starting with these words (lower case) whole,
  // through onStatement.
  void wantStatements(std::vector<std::string_view> keywords) { wanted_ = std::move(keywords); }
  // Asks for every statement, whatever its first word.
  void wantAllStatements() { wantAll_ = true; }
  // Lets the reading pass over the insides of blocks below the levels where
  // views and zones are declared (zone bodies, lists) without cutting them
  // into statements: only their includes are followed. No hook is called
  // for what is passed over, so it is for readers that ask for nothing
  // there (the listing); it makes a large configuration several times
  // faster to read.
  void passOverBodies() { passOverBodies_ = true; }
  // A wanted statement, from its first word to its ";", when it stands in
  // one file.
  virtual void onStatement(const std::vector<OpenBlock>& /*blocks*/, std::string_view /*text*/) {}
  // The text does not read as configuration: an unterminated string or
  // comment (the rest of that file is not read), a "}" without "{" (it is
  // passed over), or blocks left open at the end of the configuration.
  virtual void onStructureError(const WalkFile& /*file*/, const StructureError& /*error*/) {}
  // A file begins or ends (after its includes).
  virtual void onFileStart(const WalkFile& /*file*/) {}
  virtual void onFileEnd(const WalkFile& /*file*/) {}

  // Ends the reading after the current hook.
  void stop() { stopped_ = true; }

  // The number of the file being read (files are numbered as they begin;
  // OpenBlock::file holds it), the file itself, and its text.
  std::size_t currentFile() const { return current_; }
  const WalkFile& currentWalkFile() const { return *file_; }
  std::string_view currentText() const { return text_; }

 private:
  struct Statement {
    int tokens = 0;
    Token first, second, third;  // valid up to `tokens`
    bool captured = false;
    std::size_t file = 0, begin = 0;

    // Cheaper than assigning a fresh one, which zeroes every token.
    void reset() {
      tokens = 0;
      captured = false;
    }
  };
  // The texts of the statement and of the blocks still open when their file
  // ends.
  void keepPastFile();
  // Stands in for blocks passed over that are still open.
  void openPassedOver(int depth);
  bool headsMatter() const;
  void addToken(const Token& token);
  void openBlock(const Token& brace);
  void closeBlock(const WalkFile& file, const Token& brace);
  WalkStep endStatement(IncludeWalker* walker, const WalkFile& file, const Token& semicolon);

  void startReading(std::string_view startDirectory);
  // The statements of a text (of a file, with the walker that follows its
  // includes, or of one text alone without one).
  WalkStep cut(IncludeWalker* walker, const WalkFile& file, std::string_view text);

  std::vector<std::string_view> wanted_;
  bool wantAll_ = false;
  bool passOverBodies_ = false;
  std::vector<OpenBlock> blocks_;
  Statement statement_;
  std::deque<std::string> copies_;
  // Only the files being read are kept, not every file read: a
  // configuration of one file per zone has hundreds of thousands.
  std::size_t filesStarted_ = 0;
  std::size_t current_ = 0;
  const WalkFile* file_ = nullptr;
  std::string_view text_;
  std::string workingDirectory_{kServerStartDirectory};
  std::vector<MissingInclude> missing_;
  bool stopped_ = false;
};

}  // namespace vodarurer::dns::bind
