/*
 * Answers questions about named.conf and its includes by walking them with small ConfigReader
 * subclasses: which file a zone uses, which zones use a file, whether a file is included, which
 * includes are missing. Each public function builds one reader, runs read() and checks the
 * reader's error before it hands out the result the callbacks gathered. A reader that has its
 * answer calls stop(), so the rest of the configuration stays unread. zoneFileOf turns a file
 * statement into a path for both the zone lookup and the search by file.
 */
#include "dns/bind/named_conf_zones.h"

#include <algorithm>

#include "dns/bind/config_lexer.h"
#include "dns/bind/config_reader.h"
#include "support/files.h"
#include "support/glob.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::dns::bind {

namespace {

// A reading in which only named.conf itself must be readable: an included
// file that cannot be read declares nothing.
class TopLevelReading : public ConfigReader {
 public:
  std::optional<Error> error;

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    // Depth 0 is named.conf itself; anything deeper was reached through an include and is passed
    // over.
    if (file.depth > 0) return WalkStep::Continue;
    error = read.text.error();
    return WalkStep::Stop;
  }
};

class ZoneReader final : public TopLevelReading {
 public:
  // Keeps a reference to the zone name, so the caller's string must outlive the reader.
  ZoneReader(const std::string& zone, bool wantFile) : zone_(zone), wantFile_(wantFile) {
    if (wantFile_) wantStatements({"file"});
  }

  NamedConfZone found;

  std::string directoryAtEnd() const { return workingDirectory(); }

 protected:
  void onBlockOpen(const std::vector<OpenBlock>& blocks) override {
    if (!isZoneBlock(blocks)) return;
    if (!zonevalidate::sameZone(blocks.back().name, zone_)) return;
    found.declared = true;
    inZone_ = true;
    // Without the file wanted, the declaration alone is the answer; otherwise reading goes on,
    // past this block too if it names no file.
    if (!wantFile_) stop();
  }

  void onBlockClose(const std::vector<OpenBlock>& blocks, std::size_t) override {
    if (isZoneBlock(blocks)) inZone_ = false;
  }

  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view text) override {
    if (!inZone_) return;
    // A file statement in a block nested in the zone gives nothing here, and the search continues.
    found.file = zoneFileOf(blocks, text, workingDirectory());
    if (found.file) stop();
  }

 private:
  const std::string& zone_;
  bool wantFile_;
  bool inZone_ = false;
};

// The zones whose own file statement names the file: by another path, a
// relative one or one through a link, as long as it is the same file.
class FileUsers final : public TopLevelReading {
 public:
  FileUsers(const support::FileSystem& files, const std::string& path)
      : files_(files), wanted_(files.resolve(support::cleanPath(path))) {
    wantStatements({"file"});
  }

  std::vector<std::string> zones;

 protected:
  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view text) override {
    auto file = zoneFileOf(blocks, text, workingDirectory());
    // Both sides are cleaned and resolved, so two spellings of one file compare equal.
    if (!file || files_.resolve(support::cleanPath(*file)) != wanted_) return;
    const std::string written = unescapeString(blocks.back().name);
    auto zone = zonevalidate::Normalize(written);
    // A name that cannot be normalized is still reported, unescaped but otherwise as written.
    const std::string name = zone ? *zone : written;
    // A zone declared in several views with the same file is listed once.
    if (std::find(zones.begin(), zones.end(), name) == zones.end()) zones.push_back(name);
  }

 private:
  const support::FileSystem& files_;
  std::string wanted_;
};

class IncludeFinder final : public TopLevelReading {
 public:
  IncludeFinder(const support::FileSystem& files, const std::string& path)
      : files_(files), wanted_(files.resolve(path)) {
    wantStatements({"include"});
  }

  bool found = false;

 protected:
  void onStatement(const std::vector<OpenBlock>&, std::string_view text) override {
    ConfigLexer lexer(text);
    lexer.next();
    auto target = lexer.next();
    if (!target || target->kind != TokenKind::string) return;
    const std::string named = support::cleanPath(serverPath(workingDirectory(), unescapeString(target->text)));
    if (files_.resolve(named) == wanted_ || support::globMatch(named, wanted_)) {
      found = true;
      stop();
    }
  }

 private:
  const support::FileSystem& files_;
  std::string wanted_;
};

}  // namespace

std::optional<std::string> zoneFileOf(const std::vector<OpenBlock>& blocks, std::string_view statement,
                                      const std::string& workingDirectory) {
  if (!ConfigReader::isZoneBlock(blocks)) return std::nullopt;
  ConfigLexer lexer(statement);
  // Skips the keyword; the token after it must be a quoted string to count as a path.
  lexer.next();
  auto path = lexer.next();
  if (!path || path->kind != TokenKind::string) return std::nullopt;
  return serverPath(workingDirectory, unescapeString(path->text));
}

Result<std::vector<MissingInclude>> missingIncludes(const ServerView& view, const std::string& namedConf) {
  // Everything is read; the reader itself notes the includes named would
  // refuse.
  TopLevelReading reader;
  reader.read(view, namedConf);
  if (reader.error) return fail(*reader.error);
  return reader.missingIncludes();
}

Result<bool> includesFile(const ServerView& view, const std::string& namedConf, const std::string& path) {
  IncludeFinder finder(view.files, path);
  finder.read(view, namedConf);
  if (finder.error) return fail(*finder.error);
  return finder.found;
}

Result<NamedConfZone> readNamedConfZone(const ServerView& view, const std::string& namedConf,
                                        const std::string& zone, bool wantFile) {
  ZoneReader reader(zone, wantFile);
  // A reader that stopped early may not have met the options directory yet, so the working
  // directory is filled in only after a full read.
  const bool complete = reader.read(view, namedConf) == WalkStep::Continue;
  if (reader.error) return fail(*reader.error);
  if (complete) reader.found.workingDirectory = reader.directoryAtEnd();
  return reader.found;
}

Result<std::vector<std::string>> zonesUsingFile(const ServerView& view, const std::string& namedConf,
                                                const std::string& path) {
  FileUsers reader(view.files, path);
  reader.read(view, namedConf);
  if (reader.error) return fail(*reader.error);
  return std::move(reader.zones);
}

}  // namespace vodarurer::dns::bind
