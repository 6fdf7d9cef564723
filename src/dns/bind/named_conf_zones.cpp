#include "dns/bind/named_conf_zones.h"

#include "dns/bind/config_lexer.h"
#include "dns/bind/config_reader.h"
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
    auto name = zonevalidate::Normalize(blocks.back().name);
    if (!name || *name != zone_) return;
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

}  // namespace

Result<NamedConfZone> readNamedConfZone(const support::FileSystem& files, const std::string& namedConf,
                                        const std::string& zone, bool wantFile) {
  ZoneReader reader(zone, wantFile);
  const bool complete = reader.read(files, namedConf) == WalkStep::Continue;
  if (reader.error) return fail(*reader.error);
  if (complete) reader.found.workingDirectory = reader.directoryAtEnd();
  return reader.found;
}

}  // namespace vodarurer::dns::bind
