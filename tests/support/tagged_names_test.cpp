#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/name_list.h"
#include "support/tagged_names.h"

using vodarurer::support::TaggedNames;

namespace {

// Names of every size the storage treats differently: enough short ones to
// outgrow the small first block and fill more than one full block, names
// longer than a block (before and after short ones), and empty ones.
std::vector<std::string> sampleNames(const std::string& shape) {
  std::vector<std::string> names;
  const auto shorts = [&](int count) {
    for (int i = 0; i < count; i++) names.push_back("z" + std::to_string(names.size()) + ".example");
  };
  if (shape == "short") shorts(400000);
  if (shape == "long first") {
    names.push_back(std::string(5 << 20, 'a'));
    shorts(1000);
  }
  if (shape == "long between") {
    shorts(200000);
    names.push_back(std::string((2 << 20) + 1, 'b'));
    names.push_back("");
    names.push_back(std::string(70000, 'c'));
    shorts(1000);
  }
  return names;
}

TEST(TaggedNames, EveryNameAndTagReadsBackWhileEarlierOnesAreLetGo) {
  for (const char* shape : {"short", "long first", "long between"}) {
    SCOPED_TRACE(shape);
    const auto names = sampleNames(shape);
    TaggedNames stored;
    for (std::size_t i = 0; i < names.size(); i++) stored.add(names[i], std::uint32_t(i % 3));
    ASSERT_EQ(stored.size(), names.size());
    for (std::size_t i = 0; i < names.size(); i++) {
      // Compared without a copy: a failure would print megabytes.
      ASSERT_TRUE(stored.name(i) == names[i]) << "name " << i << " of " << names[i].size() << " bytes";
      ASSERT_EQ(stored.tag(i), i % 3);
      ASSERT_EQ(stored.hash(i), vodarurer::support::nameHash(names[i]));
      stored.releaseBefore(i);
    }
  }
}

}  // namespace
