/*
 * Checks that a list of zones becomes a map from zone to owner, with one log line that counts
 * known and unknown owners.
 */
#include "panel/owner_map.h"

#include <gtest/gtest.h>

#include "logging/logging.h"
#include "testutil/tempdir.h"

using namespace vodarurer;

TEST(BuildOwnerMap, KeysAreTheZonesAsGivenAndTheCountIsLogged) {
  testutil::TempDir dir;
  panel::OwnerSources sources;
  sources.cpanelFile = dir.write("userdomains", "example.com: alice\nexample.net: \n");
  logging::Capture log;
  // The lookup ignores case, blanks and the final dot, yet the key keeps the spelling it was
  // given, so two spellings of one domain make two entries.
  auto owners = panel::BuildOwnerMap({" Example.COM. ", "example.net", "example.com", "example.com"}, "cPanel",
                                      sources);
  EXPECT_EQ(owners, (panel::OwnerMap{{" Example.COM. ", "alice"}, {"example.net", "N/A"}, {"example.com", "alice"}}));
  // The count goes by the list, not the map: example.com stands there twice, so known is 3
  // although the map has two known owners.
  EXPECT_EQ(log.text(), "[owners] known=3 unknown=1\n");
}

TEST(BuildOwnerMap, WithoutAPanelEveryOwnerIsUnknown) {
  logging::Capture log;
  auto owners = panel::BuildOwnerMap({"a.example", "b.example", "c.example"}, "N/A");
  EXPECT_EQ(owners.size(), 3u);
  for (const auto& [zone, owner] : owners) EXPECT_EQ(owner, "N/A") << zone;
  EXPECT_EQ(log.text(), "[owners] known=0 unknown=3\n");
}
