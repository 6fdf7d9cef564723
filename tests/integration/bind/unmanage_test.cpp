// Taking the managed block out again gives named the configuration it had
// before the edit, as named-checkconf -p prints it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "dns/bind/options_text.h"
#include "dns/bind/slave_config.h"
#include "dns/bind/unmanage.h"
#include "support/exec.h"
#include "testutil/options_edit_cases.h"
#include "testutil/tempdir.h"

using namespace vodarurer::dns::bind;
using vodarurer::support::runCommand;
using vodarurer::testutil::TempDir;

namespace {

const std::string kPrelude =
    "key \"k\" { algorithm hmac-sha256; secret \"c2VjcmV0\"; };\n"
    "acl trusted { 10.0.0.0/8; };\n";

struct Files {
  TempDir dir;
  int count = 0;
  std::string write(const std::string& text) { return dir.write(fmt::format("c{}.conf", count++), text); }
  // The text as named reads it: the options block and the settings it takes.
  SlaveConfig read(const std::string& text) {
    auto config = readSlaveConfig(vodarurer::support::systemFileSystem(), write(text));
    EXPECT_TRUE(config && config->options) << text;
    return config && config->options ? std::move(*config) : SlaveConfig{.options = OptionsBlock{}};
  }
  // What named makes of the text.
  std::string parsed(const std::string& text) {
    auto r = runCommand("named-checkconf", {"-p", write(text)});
    EXPECT_TRUE(r.ok()) << r.output << "\n" << text;
    return r.output;
  }
};

}  // namespace

TEST(Unmanage, TheEditTakenOutGivesNamedWhatItHadBefore) {
  Files files;
  for (const auto& c : vodarurer::testutil::optionsEditCases()) {
    if (c.slaves.empty()) continue;
    SCOPED_TRACE(c.name);
    const std::string before = kPrelude + c.before;
    const SlaveConfig original = files.read(before);
    const std::string managed =
        editOptionsBlock(before, original.options->span, vodarurer::dns::SlaveList(c.slaves), original.access).content;
    const SlaveConfig edited = files.read(managed);
    const std::string undone = withoutManagedBlock(managed, edited.options->span, edited.access).content;
    // Nothing to take out the second time.
    const SlaveConfig again = files.read(undone);
    EXPECT_EQ(withoutManagedBlock(undone, again.options->span, again.access).content, undone);
    // Only a configuration the program never edited is the one to come back
    // to (some cases start from an earlier edit, or hold the markers' texts
    // in comments).
    if (before.find("moor") != std::string::npos) continue;
    EXPECT_EQ(undone.find("moor"), std::string::npos) << undone;
    // A slave's address of the administrator's that the edit moved ahead of
    // a denial stays there: the block does not record where it stood.
    if (before.find("none") == std::string::npos && before.find('!') == std::string::npos) {
      EXPECT_EQ(files.parsed(undone), files.parsed(before)) << "managed:\n" << managed << "undone:\n" << undone;
    }
  }
}
