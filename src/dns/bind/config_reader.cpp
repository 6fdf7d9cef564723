#include "dns/bind/config_reader.h"

#include <algorithm>

#include "support/files.h"

namespace vodarurer::dns::bind {

std::string serverPath(std::string_view workingDirectory, std::string_view path) {
  return support::pathFrom(workingDirectory, path);
}

bool ConfigReader::isZoneBlock(const std::vector<OpenBlock>& blocks) {
  return !blocks.empty() && blocks.back().kind == OpenBlock::Kind::zone &&
         (blocks.size() == 1 || (blocks.size() == 2 && blocks.front().kind == OpenBlock::Kind::view));
}

std::string_view ConfigReader::viewOf(const std::vector<OpenBlock>& blocks) {
  return !blocks.empty() && blocks.front().kind == OpenBlock::Kind::view ? blocks.front().name : std::string_view();
}

void ConfigReader::startReading(std::string_view startDirectory) {
  blocks_.clear();
  statement_.reset();
  copies_.clear();
  filesStarted_ = 0;
  missing_.clear();
  workingDirectory_ = startDirectory;
  stopped_ = false;
}

WalkStep ConfigReader::read(const ServerView& view, const std::string& root, WalkRules rules, WalkTrail* trail) {
  startReading(view.startDirectory);
  return IncludeWalker(view.files, rules, trail).walk(serverPath(view.startDirectory, root), *this);
}

WalkStep ConfigReader::readText(std::string_view text) {
  startReading(kServerStartDirectory);
  return cut(nullptr, WalkFile{}, text);
}

void ConfigReader::onMissing(const WalkFile& from, std::string_view written, const std::string& path) {
  missing_.push_back({.from = from.path, .written = std::string(written), .path = path});
}

WalkStep ConfigReader::onFile(IncludeWalker& walker, const WalkFile& file, const std::string& text) {
  return cut(&walker, file, text);
}

WalkStep ConfigReader::cut(IncludeWalker* walker, const WalkFile& file, std::string_view text) {
  const std::size_t outerFile = current_;
  const WalkFile* outerWalkFile = file_;
  const std::string_view outerText = text_;
  current_ = filesStarted_++;
  file_ = &file;
  text_ = text;
  onFileStart(file);

  ConfigLexer lexer(text);
  Token token;
  for (;;) {
    if (stopped_) break;
    if (passOverBodies_ && statement_.tokens == 0 && !headsMatter()) {
      int depth = 0;
      const auto end = lexer.skipBody(depth);
      openPassedOver(depth);
      if (end == ConfigLexer::BodyEnd::end) break;
    }
    if (!lexer.next(token)) break;
    switch (token.kind) {
      case TokenKind::open:
        openBlock(token);
        break;
      case TokenKind::close:
        closeBlock(file, token);
        break;
      case TokenKind::semicolon:
        if (endStatement(walker, file, token) == WalkStep::Stop) stopped_ = true;
        break;
      default:
        addToken(token);
        // Below the levels where statements declare views and zones, only an
        // include has to be told apart: the rest of the statement up to its
        // next brace or semicolon is passed over, much faster than cut.
        if (statement_.tokens == 1 && !headsMatter() && !isKeyword(token, "include")) lexer.skipToStructure();
    }
  }
  if (!stopped_ && lexer.error()) onStructureError(file, {.braces = false, .what = *lexer.error()});
  keepPastFile();
  if (!stopped_ && file.depth == 0 && !blocks_.empty()) onStructureError(file, {.braces = true, .what = "block not closed"});

  onFileEnd(file);
  current_ = outerFile;
  file_ = outerWalkFile;
  text_ = outerText;
  return stopped_ ? WalkStep::Stop : WalkStep::Continue;
}

bool ConfigReader::headsMatter() const {
  return blocks_.empty() ||
         (blocks_.size() == 1 &&
          (blocks_.front().kind == OpenBlock::Kind::view || blocks_.front().kind == OpenBlock::Kind::options));
}

void ConfigReader::addToken(const Token& token) {
  switch (statement_.tokens++) {
    case 0:
      statement_.first = token;
      statement_.file = current_;
      statement_.begin = token.begin;
      statement_.captured = wantAll_ || std::any_of(wanted_.begin(), wanted_.end(), [&](std::string_view keyword) {
                              return isKeyword(token, keyword);
                            });
      break;
    case 1:
      statement_.second = token;
      break;
    case 2:
      statement_.third = token;
      break;
    default:
      break;
  }
}

void ConfigReader::openBlock(const Token& brace) {
  // Below the levels where statements declare views and zones, nothing a
  // reader asks for has a name.
  const bool named = headsMatter();
  OpenBlock& block = blocks_.emplace_back();
  const Statement& s = statement_;
  if (s.tokens >= 1 && s.first.kind == TokenKind::word && named) {
    block.keyword.assign(s.first.text);
    for (char& c : block.keyword) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    block.kind = block.keyword == "zone"      ? OpenBlock::Kind::zone
                 : block.keyword == "view"    ? OpenBlock::Kind::view
                 : block.keyword == "options" ? OpenBlock::Kind::options
                                              : OpenBlock::Kind::other;
  }
  if (s.tokens >= 2 && (s.second.kind == TokenKind::word || s.second.kind == TokenKind::string)) {
    block.name = s.second.text;
  }
  if (s.tokens >= 3 && s.third.kind == TokenKind::word) block.className = s.third.text;
  block.file = current_;
  block.offset = brace.begin;
  block.statementTokens = s.tokens;
  block.statementHead = {s.first, s.second, s.third};
  block.statementCaptured = s.captured;
  block.statementFile = s.file;
  block.statementBegin = s.begin;
  statement_.reset();
  onBlockOpen(blocks_);
}

void ConfigReader::closeBlock(const WalkFile& file, const Token& brace) {
  if (blocks_.empty()) {
    onStructureError(file, {.braces = true, .what = "\"}\" without \"{\""});
    return;
  }
  onBlockClose(blocks_, brace.begin);
  const OpenBlock& block = blocks_.back();
  statement_.tokens = block.statementTokens + 1;
  // The tokens read inside the block are not the statement's; the block
  // itself stands in the statement as its closing brace.
  Token* head[] = {&statement_.first, &statement_.second, &statement_.third};
  for (int i = 0; i < 3; i++) *head[i] = i < block.statementTokens ? block.statementHead[std::size_t(i)] : brace;
  statement_.captured = block.statementCaptured;
  statement_.file = block.statementFile;
  statement_.begin = block.statementBegin;
  blocks_.pop_back();
}

WalkStep ConfigReader::endStatement(IncludeWalker* walker, const WalkFile& file, const Token& semicolon) {
  const Statement& s = statement_;
  if (s.captured && s.file == current_) onStatement(blocks_, text_.substr(s.begin, semicolon.end - s.begin));
  if (s.tokens == 2 && s.second.kind == TokenKind::string) {
    if (isKeyword(s.first, "include") && walker) {
      std::string target = unescapeString(s.second.text);
      statement_.reset();
      return walker->include(file, target, workingDirectory_, viewOf(blocks_));
    }
    // named changes into the directory as soon as it has read the statement,
    // so that it applies to every relative path read after it.
    if (isKeyword(s.first, "directory") && blocks_.size() == 1 && blocks_.front().kind == OpenBlock::Kind::options) {
      workingDirectory_ = serverPath(workingDirectory_, unescapeString(s.second.text));
    }
  }
  statement_.reset();
  return WalkStep::Continue;
}

void ConfigReader::openPassedOver(int depth) {
  for (; depth > 0; depth--) {
    OpenBlock& block = blocks_.emplace_back();
    block.file = current_;
    block.statementFile = current_;
  }
}

void ConfigReader::keepPastFile() {
  auto keep = [&](std::string_view& text) {
    if (text.empty() || (text.data() >= text_.data() + text_.size()) || text.data() < text_.data()) return;
    text = copies_.emplace_back(text);
  };
  // Every block, not only those opened in this file: an included file may
  // close a block of the file including it and open another right after,
  // whose name is then the closed statement's, in the including file's text.
  for (auto& block : blocks_) {
    keep(block.name);
    keep(block.className);
    for (int i = 0; i < std::min(block.statementTokens, 3); i++) keep(block.statementHead[std::size_t(i)].text);
  }
  if (statement_.tokens == 0) return;
  keep(statement_.first.text);
  keep(statement_.second.text);
  keep(statement_.third.text);
  statement_.file = std::size_t(-1);  // a wanted statement split over files is not handed on
}

}  // namespace vodarurer::dns::bind
