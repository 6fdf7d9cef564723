#include "support/accounts.h"

#include <gtest/gtest.h>

#include "testutil/memory_files.h"

namespace vodarurer::support {
namespace {

constexpr std::string_view kPasswd =
    "root:x:0:0:root:/root:/bin/bash\n"
    "# a comment\n"
    "broken:x:notanumber:5::/:/bin/false\n"
    "bind:x:102:105::/var/cache/bind:/usr/sbin/nologin\n"
    "named:x:25:25:Named:/var/named:/sbin/nologin\n"
    "big:x:4294967295:1::/:/bin/false\n";
constexpr std::string_view kGroup =
    "root:x:0:\n"
    "bind:x:105:\n"
    "shadow:x:42:named,bind\n"
    "ssl-cert:x:110:postgres,bind\n"
    "binder:x:7:binds\n";

TEST(Accounts, FindsTheUserAndEveryGroupItIsIn) {
  struct Case {
    std::string_view name;
    std::optional<Account> want;
  };
  const Case cases[] = {
      {"bind", Account{.name = "bind", .uid = 102, .gid = 105, .groups = {105, 42, 110}}},
      {"named", Account{.name = "named", .uid = 25, .gid = 25, .groups = {25, 42}}},
      {"root", Account{.name = "root", .uid = 0, .gid = 0, .groups = {0}}},
      {"broken", std::nullopt},  // an id that does not read
      {"big", std::nullopt},     // (uid_t)-1 is no one's id
      {"bin", std::nullopt},     // a prefix of a listed name is not that name
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(findAccount(kPasswd, kGroup, c.name), c.want) << c.name;
}

TEST(Accounts, TheFirstListedNameWins) {
  testutil::MemoryFiles fs;
  fs.files[kPasswdFile] = std::string(kPasswd);
  fs.files[kGroupFile] = std::string(kGroup);
  EXPECT_EQ(lookupAccount({"pdns", "named", "bind"}, fs)->name, "named");
  EXPECT_EQ(lookupAccount({"pdns"}, fs), std::nullopt);
  // Without the group file an account keeps its primary group.
  fs.files.erase(kGroupFile);
  EXPECT_EQ(lookupAccount({"bind"}, fs)->groups, std::vector<gid_t>{105});
}

// A user's name by its number, for the words of a refusal: the first
// well-formed entry with the number.
TEST(Accounts, TheFirstEntryWithTheNumberNamesTheUser) {
  const std::string passwd = std::string(kPasswd) +
                             ":x:1000:1000::/:/bin/sh\n"
                             "admin:x:1000:1000:Admin:/home/admin:/bin/bash\n"
                             "again:x:1000:1000::/:/bin/sh\n"
                             "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin";
  struct Case {
    uid_t uid;
    std::optional<std::string> want;
  } cases[] = {{0, "root"}, {102, "bind"}, {1000, "admin"}, {65534, "nobody"}, {5, std::nullopt}, {4242, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(accountNameIn(passwd, c.uid), c.want) << c.uid;
  EXPECT_EQ(accountNameOf(0, testutil::MemoryFiles{}), std::nullopt) << "no password file";
}

}  // namespace
}  // namespace vodarurer::support
