// Whether a reading read files that stood still, judged by what it read.
#include "support/quiet_reading.h"

#include <gtest/gtest.h>

#include <functional>

#include "testutil/fake_clock.h"
#include "testutil/memory_files.h"

using namespace vodarurer;
using namespace std::chrono_literals;

// A file's time must lie far enough before the reading began: 500 ms is too close and 1000 ms is
// enough. After that the file must still be as it was read, where equal bytes outweigh a changed
// time.
TEST(QuietReading, WhatTheReadingReadMustHaveStoodStillAndStillBeSo) {
  const testutil::FixedWallClock clock;
  const auto readStart = clock.now();
  struct Case {
    std::string name;
    // Negative for a time after the reading began: -2min puts the file two minutes ahead.
    std::chrono::milliseconds writtenBefore;  // the file's time, before the reading began
    std::function<void(testutil::MemoryFiles&)> since;  // done after the reading
    bool quiet;
  } cases[] = {
      {"written a while before", 5s, [](auto&) {}, true},
      {"written just before", 500ms, [](auto&) {}, false},
      {"written a moment before", 1000ms, [](auto&) {}, true},
      {"written again since, other bytes", 5s,
       [&](auto& f) {
         f.files["/etc/bind/named.conf"] = "zone \"b.example\" {};\n";
         f.modified["/etc/bind/named.conf"] = readStart + 10ms;
       },
       false},
      {"touched since: the same bytes", 5s, [&](auto& f) { f.modified["/etc/bind/named.conf"] = readStart; }, true},
      {"a missing include appeared", 5s, [](auto& f) { f.files["/etc/bind/missing.conf"] = "\n"; }, false},
      {"a time a clock set ahead: judged by staying as read", -2min, [](auto&) {}, true},
  };
  for (const auto& c : cases) {
    testutil::MemoryFiles files;
    files.files["/etc/bind/named.conf"] = "zone \"a.example\" {};\n";
    files.modified["/etc/bind/named.conf"] = readStart - c.writtenBefore;
    const support::FileRead read = files.read("/etc/bind/named.conf");
    support::WatchList list;
    // The digest of the bytes read is what lets a file that was merely touched pass as unchanged.
    list.addFile(files, "/etc/bind/named.conf", read.identity, support::contentDigest(*read.text));
    // No identity records that the file was absent when read, so its appearance later counts as a
    // change.
    list.addFile(files, "/etc/bind/missing.conf", std::nullopt);
    // Runs once the list is complete, so the change falls between the reading and its judgement.
    c.since(files);
    EXPECT_EQ(support::readQuietly(list, readStart, files), c.quiet) << c.name;
  }
}

TEST(QuietReading, QuietFromAMomentAfterTheNewestWrite) {
  const testutil::FixedWallClock clock;
  testutil::MemoryFiles files;
  files.files = {{"/a", "a"}, {"/b", "b"}, {"/c", "c"}};
  files.modified = {{"/a", clock.now() - 10s}, {"/b", clock.now() - 200ms}, {"/c", clock.now() + 1h}};
  support::WatchList list;
  for (const char* path : {"/a", "/b", "/c"}) list.addFile(files, path, files.read(path).identity);
  // Of the times not ahead of now, the one of /b is the newest, at 200 ms ago, so the quiet moment
  // is counted from it; /a is older and has no say.
  EXPECT_EQ(support::quietFrom(list, clock.now()), clock.now() - 200ms + support::kQuietMoment)
      << "a time an hour ahead is a clock's error";
  // With nothing watched there is nothing to wait for, hence the earliest time there is.
  EXPECT_EQ(support::quietFrom(support::WatchList(), clock.now()), support::WallClock::TimePoint::min());
}
