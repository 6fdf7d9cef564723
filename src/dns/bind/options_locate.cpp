#include "dns/bind/options_locate.h"

#include "dns/bind/config_reader.h"

namespace vodarurer::dns::bind {

namespace {

// The first `options` statement with a block, in the order named reads the
// configuration. Files are named by the path they were reached by, so that
// the editor can refuse a link; any file that cannot be read before the
// block is found ends the search with its error.
class OptionsFinder final : public ConfigReader {
 public:
  std::optional<OptionsBlock> found;
  std::optional<Error> failure;

  WalkStep onUnreadable(const WalkFile&, const support::FileRead& read) override {
    failure = read.text.error();
    return WalkStep::Stop;
  }

 protected:
  void onBlockClose(const std::vector<OpenBlock>& blocks, std::size_t offset) override {
    if (blocks.size() != 1 || blocks.front().kind != OpenBlock::Kind::options) return;
    // A block that a file opens and an included file closes cannot be
    // edited as one text.
    if (blocks.front().file != currentFile()) return;
    found = OptionsBlock{currentWalkFile().reached, std::string(currentText()), BraceSpan{blocks.front().offset, offset}};
    stop();
  }
};

}  // namespace

Result<std::optional<OptionsBlock>> locateOptionsBlock(const std::string& path, const ServerView& view) {
  OptionsFinder finder;
  finder.read(view, path);
  if (finder.failure) return std::unexpected(*finder.failure);
  return std::move(finder.found);
}

}  // namespace vodarurer::dns::bind
