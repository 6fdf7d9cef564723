/*
 * Checks that a list of names gives back exactly the names put in, by index, as strings and in
 * comparisons, including empty and repeated ones and differing letter case.
 */
#include "support/name_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vodarurer::support {
namespace {

using Names = std::vector<std::string>;

TEST(NameList, NamesKeepTheirBoundaries) {
  for (const Names& names : {Names{}, Names{"a.example"}, Names{"a", "", "bc"}, Names{"", ""},
                             Names{"example.com", "example.com", "Shop.Example."}}) {
    const NameList list(names);
    EXPECT_EQ(list.size(), names.size());
    EXPECT_EQ(list.empty(), names.empty());
    EXPECT_EQ(list.strings(), names);
    EXPECT_TRUE(list == names);
    for (std::size_t i = 0; i < names.size(); i++) EXPECT_EQ(list[i], names[i]) << i;
  }
  // The same bytes split differently are other names.
  EXPECT_FALSE(NameList({"a", "bc"}) == NameList({"ab", "c"}));
  EXPECT_FALSE(NameList({"a", "bc"}) == (Names{"ab", "c"}));
  // A list that is only the beginning of the other is not equal to it, whichever side is the
  // shorter.
  EXPECT_FALSE(NameList({"a", "b"}) == (Names{"a"}));
  EXPECT_FALSE(NameList({"a"}) == (Names{"a", "b"}));
}

TEST(NameList, ReservingKeepsWhatIsThereAndWhatComesAfter) {
  NameList list{"first.example"};
  // Large enough to be asked of the kernel at once.
  const std::size_t count = 300000;
  // One more than count, for the name already there. The second figure allows 16 for each name,
  // while zone100000.example has 18 characters, so the pushes must hold up beyond it.
  list.reserve(count + 1, (count + 1) * 16);
  for (std::size_t i = 0; i < count; i++) list.push_back("zone" + std::to_string(i) + ".example");
  ASSERT_EQ(list.size(), count + 1);
  EXPECT_EQ(list[0], "first.example");
  EXPECT_EQ(list[1], "zone0.example");
  // The name put in first shifts the others by one, so the last of them stands at count.
  EXPECT_EQ(list[count], "zone" + std::to_string(count - 1) + ".example");
}

}  // namespace
}  // namespace vodarurer::support
