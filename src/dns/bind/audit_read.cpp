// The audit's view of the configuration: one text in which every include
// statement is replaced by the files named reads for it, in place.
#include <vector>

#include "dns/bind/audit.h"
#include "dns/bind/config_reader.h"

namespace vodarurer::dns::bind {

namespace {

// The reader follows the includes; this visitor only copies the text around
// them. Each file's text is copied up to an include statement when the
// statement has been read, and the statement itself is left out, so the files it
// names land where it stood (and a statement naming nothing leaves nothing).
class ExpandedText final : public ConfigReader {
 public:
  ExpandedText() { wantStatements({"include"}); }

  std::string text;

  WalkStep onUnreadable(const WalkFile&, const support::FileRead&) override { return WalkStep::Continue; }

 protected:
  void onFileStart(const WalkFile&) override { frames_.push_back({currentText(), 0}); }

  void onFileEnd(const WalkFile&) override {
    Frame& f = frames_.back();
    text.append(f.text.substr(f.copied));
    frames_.pop_back();
  }

  // Called before the reader follows the statement's include.
  void onStatement(const std::vector<OpenBlock>&, std::string_view statement) override {
    // Only the shape the reader follows: include "<path>";
    ConfigLexer lexer(statement);
    auto first = lexer.next(), path = lexer.next(), end = lexer.next();
    if (!first || !path || path->kind != TokenKind::string || !end || end->kind != TokenKind::semicolon) return;
    Frame& f = frames_.back();
    const std::size_t begin = std::size_t(statement.data() - f.text.data());
    text.append(f.text.substr(f.copied, begin - f.copied));
    f.copied = begin + statement.size();
  }

 private:
  struct Frame {
    std::string_view text;
    std::size_t copied;  // the text before this offset is in the output (or left out)
  };
  std::vector<Frame> frames_;
};

}  // namespace

std::string readNamedConfRec(const std::string& path, const support::FileSystem& files) {
  ExpandedText reader;
  reader.read(files, path);
  return std::move(reader.text);
}

}  // namespace vodarurer::dns::bind
