#include "dns/bind/config_reader.h"

namespace vodarurer::dns::bind {

namespace {

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string serverPath(std::string_view workingDirectory, std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::string out(workingDirectory);
  if (!out.ends_with('/')) out.push_back('/');
  out.append(path);
  return out;
}

bool ConfigReader::isZoneBlock(const std::vector<OpenBlock>& blocks) {
  return !blocks.empty() && blocks.back().keyword == "zone" &&
         (blocks.size() == 1 || (blocks.size() == 2 && blocks.front().keyword == "view"));
}

const std::string& ConfigReader::viewOf(const std::vector<OpenBlock>& blocks) {
  static const std::string none;
  return !blocks.empty() && blocks.front().keyword == "view" ? blocks.front().name : none;
}

WalkStep ConfigReader::read(FileReader& files, const std::string& root, WalkRules rules) {
  blocks_.clear();
  statement_ = {};
  files_.clear();
  workingDirectory_ = kServerStartDirectory;
  stopped_ = false;
  return IncludeWalker(files, rules).walk(root, *this);
}

WalkStep ConfigReader::onFile(IncludeWalker& walker, const WalkFile& file, const std::string& text) {
  const std::size_t outerFile = current_;
  const std::string_view outerText = text_;
  current_ = files_.size();
  files_.push_back(file.path);
  text_ = text;
  onFileStart(file);

  ConfigLexer lexer(text);
  while (!stopped_) {
    auto token = lexer.next();
    if (!token) break;
    switch (token->kind) {
      case TokenKind::open:
        openBlock(*token);
        break;
      case TokenKind::close:
        closeBlock(file, *token);
        break;
      case TokenKind::semicolon:
        if (endStatement(walker, file, *token) == WalkStep::Stop) stopped_ = true;
        break;
      default:
        addToken(*token);
    }
  }
  if (!stopped_ && lexer.error()) onStructureError(file, {.braces = false, .what = *lexer.error()});
  keepStatementPastFile();
  if (!stopped_ && file.depth == 0 && !blocks_.empty()) onStructureError(file, {.braces = true, .what = "block not closed"});

  onFileEnd(file);
  current_ = outerFile;
  text_ = outerText;
  return stopped_ ? WalkStep::Stop : WalkStep::Continue;
}

void ConfigReader::addToken(const Token& token) {
  switch (statement_.tokens++) {
    case 0:
      statement_.first = token;
      statement_.file = current_;
      statement_.begin = token.begin;
      statement_.captured = wantsStatement(token);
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
  OpenBlock block;
  const Statement& s = statement_;
  if (s.tokens >= 1 && s.first.kind == TokenKind::word) block.keyword = lowerAscii(s.first.text);
  if (s.tokens >= 2 && (s.second.kind == TokenKind::word || s.second.kind == TokenKind::string)) {
    block.name = s.second.text;
  }
  if (s.tokens >= 3 && s.third.kind == TokenKind::word) block.className = s.third.text;
  block.file = current_;
  block.offset = brace.begin;
  block.statementTokens = s.tokens;
  block.statementCaptured = s.captured;
  block.statementFile = s.file;
  block.statementBegin = s.begin;
  blocks_.push_back(std::move(block));
  statement_ = {};
  onBlockOpen(blocks_);
}

void ConfigReader::closeBlock(const WalkFile& file, const Token& brace) {
  if (blocks_.empty()) {
    onStructureError(file, {.braces = true, .what = "\"}\" without \"{\""});
    return;
  }
  onBlockClose(blocks_, brace.begin);
  const OpenBlock& block = blocks_.back();
  statement_ = {};
  statement_.tokens = block.statementTokens + 1;
  statement_.captured = block.statementCaptured;
  statement_.file = block.statementFile;
  statement_.begin = block.statementBegin;
  blocks_.pop_back();
}

WalkStep ConfigReader::endStatement(IncludeWalker& walker, const WalkFile& file, const Token& semicolon) {
  const Statement s = statement_;
  statement_ = {};
  if (s.tokens == 2 && s.second.kind == TokenKind::string) {
    if (isKeyword(s.first, "include")) {
      return walker.include(file, unescapeString(s.second.text), workingDirectory_, viewOf(blocks_));
    }
    // named changes into the directory as soon as it has read the statement,
    // so that it applies to every relative path read after it.
    if (isKeyword(s.first, "directory") && blocks_.size() == 1 && blocks_.front().keyword == "options") {
      workingDirectory_ = serverPath(workingDirectory_, unescapeString(s.second.text));
    }
  }
  if (s.captured && s.file == current_) onStatement(blocks_, text_.substr(s.begin, semicolon.end - s.begin));
  return WalkStep::Continue;
}

void ConfigReader::keepStatementPastFile() {
  if (statement_.tokens == 0) return;
  Token* leading[] = {&statement_.first, &statement_.second, &statement_.third};
  for (int i = 0; i < 3 && i < statement_.tokens; i++) {
    if (leading[i]->text.data() == statementCopies_[i].data()) continue;  // kept from an earlier file
    statementCopies_[i] = leading[i]->text;
    leading[i]->text = statementCopies_[i];
  }
  statement_.file = std::size_t(-1);  // a wanted statement split over files is not handed on
}

}  // namespace vodarurer::dns::bind
