/*
 * Checks that passwd text gives a user's name by number, and that a missing file gives none.
 */
#include "support/user_names.h"

#include <gtest/gtest.h>

#include "testutil/tempdir.h"

using namespace vodarurer;

TEST(UserNames, TheFirstEntryWithTheNumberNamesTheUser) {
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n"
      "# a comment line has no fields\n"
      ":x:1000:1000::/:/bin/sh\n"
      "admin:x:1000:1000:Admin:/home/admin:/bin/bash\n"
      "again:x:1000:1000::/:/bin/sh\n"
      "odd:x:10x:1::/:\n"
      "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin";
  // For 1000, the entry with an empty name is passed over and admin wins because it stands before
  // again. 10x does not count as 10, and the last entry needs no newline.
  struct Case {
    uid_t uid;
    std::optional<std::string> want;
  } cases[] = {{0, "root"}, {1000, "admin"}, {65534, "nobody"}, {10, std::nullopt}, {4242, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(support::userNameIn(passwd, c.uid), c.want) << c.uid;
}

TEST(UserNames, AnUnreadableFileNamesNobody) {
  testutil::TempDir dir;
  EXPECT_EQ(support::userNameOf(0, dir.file("missing")), std::nullopt);
}
