/*
 * Checks a set of names that remembers insertion order: first on a few names, then on the places
 * it gives its members, and last against the standard containers over a long random run. Names are
 * compared byte for byte, the empty one being a member like any other.
 */
#include "support/name_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using vodarurer::support::NameSet;

namespace {

std::vector<std::string> members(const NameSet& set) { return {set.begin(), set.end()}; }

}  // namespace

TEST(NameSet, KeepsEachOnceInTheOrderFirstInserted) {
  NameSet set;
  EXPECT_TRUE(set.insert("b.example"));
  EXPECT_TRUE(set.insert("a.example"));
  EXPECT_FALSE(set.insert("b.example"));
  EXPECT_TRUE(set.insert(""));
  EXPECT_EQ(members(set), (std::vector<std::string>{"b.example", "a.example", ""}));
  EXPECT_TRUE(set.contains(""));
  EXPECT_FALSE(set.contains("a.exampl"));
  // The final dot counts, so the absolute form of a name is a different member.
  EXPECT_FALSE(set.contains("a.example."));

  EXPECT_TRUE(set.erase("b.example"));
  EXPECT_FALSE(set.erase("b.example"));
  EXPECT_FALSE(set.contains("b.example"));
  EXPECT_EQ(members(set), (std::vector<std::string>{"a.example", ""}));
  // Back after its removal, it comes last.
  EXPECT_TRUE(set.insert("b.example"));
  EXPECT_EQ(members(set), (std::vector<std::string>{"a.example", "", "b.example"}));
  EXPECT_EQ(set.size(), 3u);

  // Equality disregards order, though iteration keeps it: the set now runs a.example, the empty
  // name, b.example. The two sets after it differ in size and in one member.
  EXPECT_EQ(set, (NameSet{"b.example", "", "a.example"}));
  EXPECT_NE(set, (NameSet{"b.example", "a.example"}));
  EXPECT_NE(set, (NameSet{"b.example", "a.example", "c.example"}));
  set.clear();
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.contains("a.example"));
  EXPECT_EQ(set.begin(), set.end());
}

// Each member found has its own place, below places(): what marks members
// seen without a second set relies on.
TEST(NameSet, PlacesAreDistinctAndInRange) {
  NameSet set;
  for (int i = 0; i < 1000; i++) set.insert("zone" + std::to_string(i));
  // Takes out 334 of the 1000 names, so the places are checked on a set with erasures behind it.
  for (int i = 0; i < 1000; i += 3) set.erase("zone" + std::to_string(i));
  std::set<std::size_t> places;
  for (const auto member : set) {
    const auto place = set.find(member);
    ASSERT_TRUE(place);
    // A caller can therefore keep one mark per place in an array of places() entries.
    EXPECT_LT(*place, set.places());
    EXPECT_TRUE(places.insert(*place).second) << member;
  }
  EXPECT_FALSE(set.find("zone0"));
}

// Inserts and erasures at random, with growth, erased entries and rebuilds
// among them, against the standard set.
TEST(NameSet, AgreesWithAStandardSetUnderChurn) {
  // A fixed seed gives the same sequence on each run, so a step number in a failure can be reached
  // again.
  std::mt19937 rng(7);
  NameSet set;
  std::set<std::string> model;
  std::vector<std::string> order;  // the model's members in first-insertion order
  for (int step = 0; step < 200000; step++) {
    // With 5000 names over 200000 steps, repeated insertions and erasures of absent names both
    // come up often.
    const std::string name = std::to_string(rng() % 5000) + ".example";
    if (rng() % 3 == 0) {
      ASSERT_EQ(set.erase(name), model.erase(name) == 1) << step;
      // The name leaves the order too, so that a later insertion puts it at the end, as the set
      // must do.
      std::erase(order, name);
    } else {
      const bool added = model.insert(name).second;
      ASSERT_EQ(set.insert(name), added) << step;
      if (added) order.push_back(name);
    }
    ASSERT_EQ(set.size(), model.size()) << step;
  }
  EXPECT_EQ(members(set), order);
  std::vector<std::string> names;
  // The last 500 names were not drawn above, as the draw stops at 4999, so these must be reported
  // absent.
  for (int i = 0; i < 5500; i++) names.push_back(std::to_string(i) + ".example");
  const std::vector<bool> found = set.containsEach(names);
  ASSERT_EQ(found.size(), names.size());
  for (std::size_t i = 0; i < names.size(); i++) {
    EXPECT_EQ(set.contains(names[i]), model.contains(names[i])) << names[i];
    EXPECT_EQ(found[i], model.contains(names[i])) << names[i];
  }
  // Even an empty set gives one answer per name, and each is false.
  EXPECT_TRUE(NameSet().containsEach(names) == std::vector<bool>(names.size()));
}
