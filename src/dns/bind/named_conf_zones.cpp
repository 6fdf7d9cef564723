#include "dns/bind/named_conf_zones.h"

#include "dns/bind/config_lexer.h"
#include "dns/bind/config_reader.h"
#include "support/files.h"
#include "support/glob.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::dns::bind {

namespace {

class ZoneReader final : public ConfigReader {
 public:
  ZoneReader(const std::string& zone, bool wantFile) : zone_(zone), wantFile_(wantFile) {
    if (wantFile_) wantStatements({"file"});
  }

  NamedConfZone found;
  std::optional<Error> error;

  std::string directoryAtEnd() const { return workingDirectory(); }

 protected:
  void onBlockOpen(const std::vector<OpenBlock>& blocks) override {
    if (!isZoneBlock(blocks)) return;
    if (!zonevalidate::sameZone(unescapeString(blocks.back().name), zone_)) return;
    found.declared = true;
    inZone_ = true;
    if (!wantFile_) stop();
  }

  void onBlockClose(const std::vector<OpenBlock>& blocks, std::size_t) override {
    if (isZoneBlock(blocks)) inZone_ = false;
  }

  // Only the zone's own file clause counts, not one in a nested block.
  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view text) override {
    if (!inZone_ || !isZoneBlock(blocks)) return;
    ConfigLexer lexer(text);
    lexer.next();
    auto path = lexer.next();
    if (!path || path->kind != TokenKind::string) return;
    found.file = serverPath(workingDirectory(), unescapeString(path->text));
    stop();
  }

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    if (file.depth > 0) return WalkStep::Continue;
    error = read.text.error();
    return WalkStep::Stop;
  }

 private:
  const std::string& zone_;
  bool wantFile_;
  bool inZone_ = false;
};

class IncludeFinder final : public ConfigReader {
 public:
  IncludeFinder(const support::FileSystem& files, const std::string& path)
      : files_(files), wanted_(files.resolve(path)) {
    wantStatements({"include"});
  }

  bool found = false;
  std::optional<Error> error;

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    if (file.depth > 0) return WalkStep::Continue;
    error = read.text.error();
    return WalkStep::Stop;
  }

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

// Reads everything and keeps only what the reader itself notes: the
// includes named would refuse.
class WholeReading final : public ConfigReader {
 public:
  std::optional<Error> error;

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    if (file.depth > 0) return WalkStep::Continue;
    error = read.text.error();
    return WalkStep::Stop;
  }
};

}  // namespace

Result<std::vector<MissingInclude>> missingIncludes(const support::FileSystem& files, const std::string& namedConf) {
  WholeReading reader;
  reader.read(files, namedConf);
  if (reader.error) return fail(*reader.error);
  return reader.missingIncludes();
}

Result<bool> includesFile(const support::FileSystem& files, const std::string& namedConf, const std::string& path) {
  IncludeFinder finder(files, path);
  finder.read(files, namedConf);
  if (finder.error) return fail(*finder.error);
  return finder.found;
}

Result<NamedConfZone> readNamedConfZone(const support::FileSystem& files, const std::string& namedConf,
                                        const std::string& zone, bool wantFile) {
  ZoneReader reader(zone, wantFile);
  const bool complete = reader.read(files, namedConf) == WalkStep::Continue;
  if (reader.error) return fail(*reader.error);
  if (complete) reader.found.workingDirectory = reader.directoryAtEnd();
  return reader.found;
}

}  // namespace vodarurer::dns::bind
