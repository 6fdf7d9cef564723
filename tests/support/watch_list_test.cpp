/*
 * Checks which folders and names a watch list derives from the files and patterns a reader used,
 * and when a name in them counts as changed. Each test fills an in-memory file system, reads it to
 * get the identities the list is given, and only then alters the files and asks the list about
 * them. That order matters: the list compares what the files hold now with what was handed over at
 * the time of reading.
 */
#include "support/watch_list.h"

#include <gtest/gtest.h>

#include "testutil/memory_files.h"
#include "testutil/watch_layout.h"

using namespace vodarurer;
using support::WatchList;

namespace {

// Reads the file as it stands at the moment of the call, so a test must call this before it
// changes the file, or the list would take the new state for the one read.
std::optional<support::FileIdentity> identity(const testutil::MemoryFiles& files, const std::string& path) {
  return files.read(path).identity;
}

}  // namespace

TEST(WatchList, WatchesTheFoldersWhereWhatWasReadCouldChange) {
  testutil::MemoryFiles files;
  files.files = {{"/etc/bind/named.conf", "x"},
                 {"/etc/bind/zones/a.conf", "a"},
                 {"/etc/bind/sites/one/zones.conf", "1"},
                 {"/etc/bind/sites/two/other", "2"}};
  WatchList list;
  // The "./" in the path must not make a second folder: the name is expected under plain
  // /etc/bind, beside new.
  list.addFile(files, "/etc/bind/./named.conf", identity(files, "/etc/bind/named.conf"));
  list.addFile(files, "/etc/bind/zones/a.conf", identity(files, "/etc/bind/zones/a.conf"));
  list.addPattern(files, "/etc/bind/zones/*.conf");
  // A folder that does not exist yet is watched for where it would appear.
  list.addFile(files, "/etc/bind/new/deeper/zones.conf", std::nullopt);
  // A pattern in the middle: every matching folder, and the one they are in.
  list.addPattern(files, "/etc/bind/sites/*/zones.conf");
  // Neither /srv nor /srv/none exists, so the nearest existing folder, the root, is watched for
  // the name srv.
  list.addPattern(files, "/srv/none/*.conf");

  // After the colon stand the single names, + for one that was there and - for one that was
  // missing, and after the bar the patterns. The folders are compared in order too:
  // new/deeper/zones.conf adds only new- to /etc/bind, as the first missing part of its path.
  EXPECT_EQ(testutil::watchLayout(list), (std::vector<std::string>{
                              "/etc/bind: named.conf+ new-",
                              "/etc/bind/zones: a.conf+ | *.conf",
                              "/etc/bind/sites: | *",
                              "/etc/bind/sites/one: zones.conf+",
                              "/etc/bind/sites/two: zones.conf-",
                              "/: srv-",
                          }));
  // Names and patterns both count: two in /etc/bind, two in zones, one each in sites, sites/one,
  // sites/two and the root make 8.
  EXPECT_EQ(list.entries(), 8u);
}

// A name matters when it now holds something else than was read.
TEST(WatchList, ChangedOnlyWhenANameThatMattersHoldsSomethingElse) {
  // The change is applied after the list is built; folder and entry then say which name the list
  // is asked about. The entry need not be one that was added: named.conf.bak and b.txt are asked
  // about to show that they do not matter.
  struct Case {
    std::string name;
    std::function<void(testutil::MemoryFiles&)> change;
    std::string folder, entry;
    bool want;
  } cases[] = {
      {"untouched", [](auto&) {}, "/etc/bind", "named.conf", false},
      {"written again as it was", [](auto& f) { f.files["/etc/bind/named.conf"] = "x"; }, "/etc/bind", "named.conf",
       false},
      {"written", [](auto& f) { f.files["/etc/bind/named.conf"] = "y"; }, "/etc/bind", "named.conf", true},
      {"deleted", [](auto& f) { f.files.erase("/etc/bind/named.conf"); }, "/etc/bind", "named.conf", true},
      {"another file", [](auto& f) { f.files["/etc/bind/named.conf.bak"] = "x"; }, "/etc/bind", "named.conf.bak",
       false},
      {"missing still", [](auto&) {}, "/etc/bind", "missing.conf", false},
      {"missing appears", [](auto& f) { f.files["/etc/bind/missing.conf"] = "m"; }, "/etc/bind", "missing.conf",
       true},
      {"a new match", [](auto& f) { f.files["/etc/bind/zones/b.conf"] = "b"; }, "/etc/bind/zones", "b.conf", true},
      {"no match", [](auto& f) { f.files["/etc/bind/zones/b.txt"] = "b"; }, "/etc/bind/zones", "b.txt", false},
      {"a match read, written again", [](auto& f) { f.files["/etc/bind/zones/a.conf"] = "a"; }, "/etc/bind/zones",
       "a.conf", false},
  };
  for (const auto& c : cases) {
    testutil::MemoryFiles files;
    files.files = {{"/etc/bind/named.conf", "x"}, {"/etc/bind/zones/a.conf", "a"}};
    WatchList list;
    // No digest is given here, so the identity alone decides. The nullopt for missing.conf records
    // that it was absent, which makes its appearance a change. a.conf is added both by name and
    // through the pattern, so a match already read is not taken for a new one.
    list.addFile(files, "/etc/bind/named.conf", identity(files, "/etc/bind/named.conf"));
    list.addFile(files, "/etc/bind/missing.conf", std::nullopt);
    list.addFile(files, "/etc/bind/zones/a.conf", identity(files, "/etc/bind/zones/a.conf"));
    list.addPattern(files, "/etc/bind/zones/*.conf");
    c.change(files);
    const auto& folders = list.folders();
    // changed() takes the folder's position in folders(), not its path, so the position is
    // searched for first. The assertion ends the test when the folder is not watched, as the end
    // iterator would give a position outside the list.
    const auto folder = std::find_if(folders.begin(), folders.end(), [&](auto& f) { return f.path == c.folder; });
    ASSERT_NE(folder, folders.end()) << c.name;
    EXPECT_EQ(list.changed(files, std::size_t(folder - folders.begin()), c.entry), c.want) << c.name;
  }
}

// A file whose status changed but that holds the bytes read (touched, or
// written again with them) is no change, when what it held is known; other
// bytes of the same size are. Without a digest, the status alone tells.
TEST(WatchList, TheSameBytesAreNoChangeWhenTheirDigestIsKnown) {
  // About 57 years after the epoch. Setting it as the modification time changes the file's status
  // even where the bytes stay "abc".
  const auto later = std::chrono::system_clock::time_point(std::chrono::hours(500000));
  struct Case {
    std::string name;
    std::string now;  // the file's content after the change
    bool digest;
    bool want;
  } cases[] = {
      {"touched", "abc", true, false},
      {"written with other bytes of the same size", "abd", true, true},
      {"touched, no digest kept", "abc", false, true},
  };
  for (const auto& c : cases) {
    testutil::MemoryFiles files;
    files.files["/etc/bind/named.conf"] = "abc";
    const support::FileRead read = files.read("/etc/bind/named.conf");
    WatchList list;
    // Identity and digest come from the same read, so both describe the same bytes. With nullopt
    // the list cannot compare contents, and the touched file counts as changed.
    list.addFile(files, "/etc/bind/named.conf", read.identity,
                 c.digest ? support::contentDigest(*read.text) : std::nullopt);
    files.files["/etc/bind/named.conf"] = c.now;
    files.modified["/etc/bind/named.conf"] = later;
    // Only one file was added, so its folder has position 0. stillAsRead asks about the whole list
    // and must here be the exact opposite.
    EXPECT_EQ(list.changed(files, 0, "named.conf"), c.want) << c.name;
    EXPECT_EQ(list.stillAsRead(files), !c.want) << c.name;
  }
  EXPECT_FALSE(support::contentDigest(std::string(support::kDigestMostBytes + 1, 'x')))
      << "a file that large is told by its status alone";
}
