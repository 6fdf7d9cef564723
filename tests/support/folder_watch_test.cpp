// The machine's folder watch (inotify), on the test's own folder.
#include "support/folder_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "support/file_system.h"
#include "support/files.h"
#include "testutil/tempdir.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using vodarurer::support::FolderEvents;

namespace {

// Each test gets its own folder, open watch and cancel token, so events left unread by one cannot
// reach another.
struct FolderWatchTest : ::testing::Test {
  testutil::TempDir dir;
  std::unique_ptr<support::FolderWatch> watch = support::systemFolderWatcher().open().value();
  support::CancelToken cancel;

  // The names events told of, until none came for a tenth of a second.
  std::multiset<std::string> namesTold(const std::string& folder) {
    // One change may be told by several events, so names can repeat; callers compare them as a set
    // or ask only whether one is there.
    std::multiset<std::string> names;
    // The bound keeps a stream of events that does not stop from holding the test: a hundred
    // rounds of a tenth of a second are about ten seconds of waiting at most.
    for (int round = 0; round < 100; round++) {
      const FolderEvents got = watch->wait(cancel, std::chrono::steady_clock::now() + 100ms);
      EXPECT_FALSE(got.overflowed);
      if (got.events.empty()) break;
      for (const auto& e : got.events) {
        EXPECT_EQ(e.folder, folder);
        names.insert(e.name);
      }
    }
    return names;
  }
};

void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(support::dirName(path));
  std::ofstream(path) << text;
}

// Opened without O_CREAT, so the file must exist already; a change in place is then the only thing
// the folder sees. A failed assertion here leaves this helper, not the test that called it.
void append(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  ::close(fd);
}

}  // namespace

TEST_F(FolderWatchTest, TellsWhichEntryChangedHoweverItChanged) {
  struct Case {
    std::string name;
    std::function<void(const std::string& folder)> change;
    std::set<std::string> want;  // each name told at least once
  } cases[] = {
      {"written in place", [](const std::string& f) { append(f + "/a.conf", "more"); }, {"a.conf"}},
      {"renamed into place",
       [](const std::string& f) {
         // The text is first written under the temporary name in the same folder, so both that
         // name and the final one are expected.
         writeFile(f + "/.a.conf.tmp", "new");
         std::rename((f + "/.a.conf.tmp").c_str(), (f + "/a.conf").c_str());
       },
       {".a.conf.tmp", "a.conf"}},
      {"created", [](const std::string& f) { writeFile(f + "/b.conf", "b"); }, {"b.conf"}},
      {"deleted", [](const std::string& f) { std::filesystem::remove(f + "/a.conf"); }, {"a.conf"}},
      {"read", [](const std::string& f) { (void)support::systemFileSystem().read(f + "/a.conf"); }, {}},
  };
  // All cases share one watch. Each has its own folder and stops watching it at the end, so an
  // event of one case would be caught by the folder check in namesTold() during the next.
  for (const auto& c : cases) {
    const std::string folder = dir.file(c.name);
    // Written before the watch is added, so the creation of the starting file is not among the
    // events; the read case could not expect silence otherwise.
    writeFile(folder + "/a.conf", "old");
    ASSERT_TRUE(watch->add(folder)) << c.name;
    c.change(folder);
    const auto told = namesTold(folder);
    EXPECT_EQ(std::set<std::string>(told.begin(), told.end()), c.want) << c.name;
    watch->remove(folder);
  }
}

// The event is about the folder itself and not an entry in it, which is why the name is empty.
TEST_F(FolderWatchTest, AFolderThatGoesAwayIsToldWithoutAName) {
  const std::string folder = dir.file("gone");
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(watch->add(folder));
  std::filesystem::remove(folder);
  EXPECT_TRUE(namesTold(folder).contains(""));
}

TEST_F(FolderWatchTest, AFolderNoLongerWatchedTellsNothing) {
  const std::string folder = dir.file("left");
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(watch->add(folder));
  watch->remove(folder);
  // The folder still exists and really changes here, so silence can only come from the removed
  // watch.
  writeFile(folder + "/a.conf", "a");
  EXPECT_TRUE(namesTold(folder).empty());
}

TEST_F(FolderWatchTest, AMissingFolderCannotBeWatched) {
  auto added = watch->add(dir.file("missing"));
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().is(ENOENT));
}

// More changes than the kernel queues while nobody reads: the wait says
// events were lost rather than telling of some of them as if that was all.
TEST_F(FolderWatchTest, ALostEventIsToldAsAnOverflow) {
  const std::string queued = testutil::readAll("/proc/sys/fs/inotify/max_queued_events");
  ASSERT_FALSE(queued.empty());
  const std::string folder = dir.file("flood");
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(watch->add(folder));
  // Each file is two events: created, then closed after writing.
  const int files = std::stoi(queued) / 2 + 100;
  for (int i = 0; i < files; i++) {
    const int fd = ::open((folder + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  bool overflowed = false;
  // The events that did fit may be handed out over several waits before the loss is told, so
  // waiting goes on until the overflow shows or a wait brings nothing at all.
  for (int round = 0; round < 100 && !overflowed; round++) {
    const FolderEvents got = watch->wait(cancel, std::chrono::steady_clock::now() + 100ms);
    if (!got.overflowed && got.events.empty()) break;
    overflowed = got.overflowed;
  }
  EXPECT_TRUE(overflowed);
}

TEST_F(FolderWatchTest, AWaitEndsAtItsTimeOrWithTheCancellation) {
  ASSERT_TRUE(watch->add(dir.path()));
  const auto until = std::chrono::steady_clock::now() + 50ms;
  const FolderEvents quiet = watch->wait(cancel, until);
  // The wait may end late on a busy machine but not early, so only the lower limit is checked.
  EXPECT_GE(std::chrono::steady_clock::now(), until);
  EXPECT_FALSE(quiet.cancelled);
  EXPECT_TRUE(quiet.events.empty());

  // With an hour to go, an answer within the 30 seconds allowed below must come from the
  // cancellation and not from the deadline.
  auto waited = std::async(std::launch::async,
                           [&] { return watch->wait(cancel, std::chrono::steady_clock::now() + 1h).cancelled; });
  // Gives the other thread time to be inside its wait, so that the cancellation has to wake it.
  std::this_thread::sleep_for(50ms);
  cancel.cancel();
  ASSERT_EQ(waited.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(waited.get());
  // The token stays cancelled, so a wait begun afterwards returns at once.
  EXPECT_TRUE(watch->wait(cancel, std::chrono::steady_clock::now() + 1h).cancelled) << "cancelled before the wait";
}
