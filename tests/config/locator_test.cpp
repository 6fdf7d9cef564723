/*
 * Checks how a configuration file is searched for, which directories it may lie in, how its owner
 * and mode are hardened, and the load that joins these steps. The fixture gives the tests a
 * temporary tree with folders cwd, etc and bin, and moves the process into cwd. `places` points
 * the code under test at etc and at a pretended executable in bin, so a test steers the result by
 * writing files and changing `places`. The working directory and the environment belong to the
 * whole process, so SetUp and TearDown must run around each test.
 */
#include "config/locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "logging/logging.h"
#include "testutil/memory_files.h"
#include "testutil/tempdir.h"

using namespace vodarurer::config;
using vodarurer::testutil::TempDir;

namespace {

// Runs a test inside its own working directory with the discovery
// environment variables cleared, restoring both afterwards.
class LocatorTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Handed to each call under test. A test that replaces a member, such as `executable` or
  // `files`, changes what the later calls in that test see.
  Places places;
  std::string oldCwd;

  void SetUp() override {
    // Taken before the move into cwd below, as TearDown needs the place the process came from.
    oldCwd = std::filesystem::current_path();
    for (const char* v : {"VODARURER_CONFIG", "ZEZEVAZA_CONFIG", "MOOR_CONFIG"}) ::unsetenv(v);
    // These folders must exist before the move: current_path throws when its target is missing.
    std::filesystem::create_directories(dir.file("cwd"));
    std::filesystem::create_directories(dir.file("etc"));
    std::filesystem::create_directories(dir.file("bin"));
    std::filesystem::current_path(dir.file("cwd"));
    places.etcDir = dir.file("etc");
    exe("vodarurer");
  }
  void TearDown() override {
    // Members such as `dir` are destroyed after TearDown, so the process leaves the temporary tree
    // while that tree still belongs to the test.
    std::filesystem::current_path(oldCwd);
    for (const char* v : {"VODARURER_CONFIG", "ZEZEVAZA_CONFIG", "MOOR_CONFIG"}) ::unsetenv(v);
  }
  // Creates no file in bin: it only changes the path the program seems to run from. The directory
  // of that path is searched, and its last part decides which file name is preferred there.
  void exe(const std::string& name) {
    std::string path = dir.file("bin/" + name);
    // The path is captured by value because the function object is called long after this method
    // has returned.
    places.executable = [path]() -> vodarurer::Result<std::string> { return path; };
  }
};

}  // namespace

// Files are added from the weakest place to the strongest and none is removed, so each expectation
// shows that the new place beats those before it: etc, the working directory, the executable's
// directory, the environment, the flag.
TEST_F(LocatorTest, SearchOrder) {
  dir.write("etc/vodarurer.conf", "");
  // A flag naming a missing file is no error here: the search goes on down to etc.
  EXPECT_EQ(resolvePathIn(dir.file("missing.conf"), places).value(), dir.file("etc/vodarurer.conf"));

  dir.write("cwd/zezevaza.conf", "");
  EXPECT_EQ(resolvePathIn("", places).value(), "zezevaza.conf");  // relative, as written
  dir.write("cwd/vodarurer.conf", "");
  // Both names now lie in the working directory, and vodarurer.conf wins over zezevaza.conf.
  EXPECT_EQ(resolvePathIn("", places).value(), "vodarurer.conf");

  dir.write("bin/zezevaza.conf", "");
  dir.write("bin/vodarurer.conf", "");
  EXPECT_EQ(resolvePathIn("", places).value(), dir.file("bin/vodarurer.conf"));
  // Both names lie in bin, so the answer can change only through the executable's name: vodarurer
  // took vodarurer.conf, gridmoor-NODE takes zezevaza.conf.
  exe("gridmoor-NODE");
  EXPECT_EQ(resolvePathIn("", places).value(), dir.file("bin/zezevaza.conf"));

  // The first variable will name a file that does not exist and is passed over; the second names
  // this one, which then beats the files in bin.
  std::string fromEnv = dir.write("env.conf", "");
  ::setenv("VODARURER_CONFIG", dir.file("nope").c_str(), 1);
  ::setenv("ZEZEVAZA_CONFIG", fromEnv.c_str(), 1);
  EXPECT_EQ(resolvePathIn("", places).value(), fromEnv);

  std::string flag = dir.write("flag.conf", "");
  EXPECT_EQ(resolvePathIn(flag, places).value(), flag);
}

TEST_F(LocatorTest, NothingFound) {
  // A failing executable lookup only drops that place from the search. Its text "no exe" does not
  // reach the caller, who gets the general message.
  places.executable = []() -> vodarurer::Result<std::string> { return vodarurer::fail("no exe"); };
  EXPECT_EQ(resolvePathIn("", places).error().message(),
            "no configuration file found (use -c, MOOR{AGENT,NODE,_}CONFIG, next to the binary, CWD, or OS default)");
}

TEST_F(LocatorTest, AllowedDirectories) {
  // None of these files is created, so the answer must not depend on their existence. The path
  // etcetera/x.conf starts with the same letters as etc and is still refused: whole path
  // components are compared, not leading text.
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {dir.file("etc/vodarurer.conf"), true},
      {dir.file("etc/sub/x.conf"), true},
      {"local.conf", true},  // relative to the working directory
      {dir.file("bin/vodarurer.conf"), true},
      {dir.file("etcetera/x.conf"), false},
      {dir.file("elsewhere/x.conf"), false},
  };
  for (const auto& c : cases) {
    auto v = isAllowedConfigPath(c.path, places);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->allowed, c.allowed) << c.path;
  }
  // The path is normalised before the check, and the reason shows the normalised form:
  // elsewhere/../elsewhere/x.conf is reported as elsewhere/x.conf.
  auto outside = isAllowedConfigPath(dir.file("elsewhere/../elsewhere/x.conf"), places);
  EXPECT_EQ(outside->reason, "path is outside allowed directories (" + dir.file("elsewhere/x.conf") + ")");

  // The working directory is read at the time of the call. With / as that directory every absolute
  // path lies below it, so the path refused above is now allowed.
  std::filesystem::current_path("/");
  EXPECT_TRUE(isAllowedConfigPath(dir.file("elsewhere/x.conf"), places)->allowed);
}

TEST_F(LocatorTest, HardeningFixesTheModeOfRootsOwnFile) {
  std::string path = dir.write("etc/vodarurer.conf", "token=t\n", 0644);
  // Needs root. Group 1234 is set so that a hardening which also reset the group would show up
  // below.
  ASSERT_EQ(::chown(path.c_str(), 0, 1234), 0);
  vodarurer::logging::Capture log;
  ASSERT_TRUE(ensureStrictPerms(path, false, places).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 1234u);
  // The mask 07777 takes in the set-user, set-group and sticky bits as well, so none of them may
  // be left over.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[config] fixed permissions on " + path + ": 644 -> 0600"}));
  // Emptied so that the second call is judged alone: the mode is 0600 by now, and a file that
  // needs no change must cause no log line.
  log.clear();
  ASSERT_TRUE(ensureStrictPerms(path, false, places).has_value());
  EXPECT_TRUE(log.lines().empty());
}

// A file another user owns or may write, or one in a folder another user
// could put another file in, may be theirs: it is never used, not even
// with the override, and never taken over.
TEST_F(LocatorTest, AnotherUsersFileIsRefusedAndLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  struct Case {
    std::string name;
    // Gets both paths and spoils just one property of one of them.
    std::function<void(const std::string& file, const std::string& folder)> make;
    std::string reason;  // {0}: the file, {1}: its folder
  };
  // Before `make` runs, each file would pass: mode 0600, root's own, in root's folder below the
  // working directory. The refusal must therefore come from the single change the row makes.
  const Case cases[] = {
      {"owned by another user", [](auto& file, auto&) { ::chown(file.c_str(), 1000, 1000); },
       "owned by uid 1000, not root — a file another user owns is never used as root's configuration"},
      {"writable by its group", [](auto& file, auto&) { ::chmod(file.c_str(), 0660); },
       "mode 0660 lets group or others write it"},
      {"in another user's folder", [](auto&, auto& folder) { ::chown(folder.c_str(), 1000, 1000); },
       "folder {1} is owned by uid 1000 — another user could put another file there"},
      {"in a folder open to all", [](auto&, auto& folder) { ::chmod(folder.c_str(), 0777); },
       "folder {1} has mode 0777 — another user could put another file there"},
  };
  for (const auto& c : cases) {
    // The distance from the start of the array is the row's index, which gives each case a folder
    // of its own. A folder given away or opened by one row then cannot spoil the next.
    const std::string folder = dir.file("cwd/" + std::to_string(&c - cases));
    std::filesystem::create_directories(folder);
    const std::string file = dir.write("cwd/" + std::to_string(&c - cases) + "/vodarurer.conf", "token=t\n", 0600);
    c.make(file, folder);
    // Taken after `make`, so the spoiled owner and mode are what must survive the refusals.
    struct stat before {};
    ::stat(file.c_str(), &before);
    // The override does lift the refusals for place and for links in the tests further down, so
    // both values are tried here.
    for (bool allowUnsafe : {false, true}) {
      auto refused = ensureStrictPerms(file, allowUnsafe, places);
      ASSERT_FALSE(refused.has_value()) << c.name;
      // The pattern is put together at run time, which fmt accepts only through fmt::runtime.
      // Reasons without {1} simply leave the folder argument unused.
      EXPECT_EQ(refused.error().message(),
                fmt::format(fmt::runtime("refusing config path \"{0}\": " + c.reason), file, folder))
          << c.name;
    }
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
  }
  // Root's file in root's sticky folder: others cannot replace it there.
  const std::string sticky = dir.file("cwd/sticky");
  // The mode gets a call of its own because create_directories does not set the sticky bit. Apart
  // from that bit, 01777 equals the 0777 refused in the last row above.
  std::filesystem::create_directories(sticky);
  ::chmod(sticky.c_str(), 01777);
  EXPECT_TRUE(ensureStrictPerms(dir.write("cwd/sticky/vodarurer.conf", "", 0600), false, places).has_value());
}

TEST_F(LocatorTest, Refusals) {
  // Lies in the temporary tree but under none of etc, bin and cwd. Mode 0644 gives nobody else
  // write access, so the place is the sole ground for refusal.
  std::string outside = dir.write("home/admin/vodarurer.conf", "", 0644);
  auto refused = ensureStrictPerms(outside, false, places);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "refusing config path \"" + outside + "\": path is outside allowed directories (" + outside +
                ") (allowed base directories: /etc, executable dir, current working directory; use "
                "--allow-unsafe-config-path to override)");
  struct stat st {};
  ::stat(outside.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "a refused file is left alone";

  // The override lifts the rule about the place, not the hardening: the same call brings 0644 down
  // to 0600.
  ASSERT_TRUE(ensureStrictPerms(outside, true, places).has_value());
  ::stat(outside.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ::chmod(dir.file("etc").c_str(), 0755);
  // The chmod above fixes the mode text as drwxr-xr-x whatever the umask was when SetUp made the
  // folder.
  EXPECT_EQ(ensureStrictPerms(dir.file("etc"), false, places).error().message(),
            "refusing non-regular config path \"" + dir.file("etc") + "\" (mode=drwxr-xr-x)");

  // Only the start is compared, since the rest of the message carries the system's own reason.
  EXPECT_TRUE(ensureStrictPerms(dir.file("etc/missing"), false, places)
                  .error()
                  .message()
                  .starts_with("lstat config \"" + dir.file("etc/missing") + "\": lstat "));
}

TEST_F(LocatorTest, SymbolicLinksNeedTheOverrideWhichHardensTheTarget) {
  // Link and target both lie in etc, so being a link is the one thing left to refuse.
  std::string target = dir.write("etc/real.conf", "token=t\n", 0644);
  std::string link = dir.file("etc/vodarurer.conf");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(ensureStrictPerms(link, false, places).error().message(),
            "refusing symlink config path \"" + link +
                "\" for safety (use --allow-unsafe-config-path to override)");

  vodarurer::logging::Capture log;
  auto followed = ensureStrictPerms(link, true, places);
  ASSERT_TRUE(followed.has_value());
  // The result is the target's path, not the link's: a caller that opens what it was given does
  // not pass through the link again.
  EXPECT_EQ(*followed, target);
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LocatorTest, LoadDefaultReturnsThePathAndTheConfig) {
  dir.write("cwd/vodarurer.conf", "token=abc\n", 0600);
  auto loaded = loadDefaultIn("", false, places);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  // The path comes back relative, as the search found it, so it is good only while the working
  // directory stays the same.
  EXPECT_EQ(loaded->path, "vodarurer.conf");
  EXPECT_EQ(loaded->config.Token, "abc");
}

// Discovery, hardening and reading all go through the system's files: a
// file system of the test's own sees the whole load, and the machine's
// files are not looked at.
TEST_F(LocatorTest, FindsHardensAndReadsThroughTheGivenFiles) {
  vodarurer::testutil::MemoryFiles files;
  const std::string path = "/etc/vodarurer.conf";
  files.files[path] = "token=abc\n";
  // Mode 0640 lets the group read but not write, so it is repaired, where 0660 was refused above.
  // Group 7 must survive the repair.
  files.attributes[path] = {.mode = 0640, .haveOwner = true, .uid = 0, .gid = 7};
  places.etcDir = "/etc";
  // Only a pointer to a local object is stored, so `places` must not be used once this test's body
  // has ended.
  places.files = &files;
  vodarurer::logging::Capture log;
  auto loaded = loadDefaultIn("", false, places);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->path, path);
  EXPECT_EQ(loaded->config.Token, "abc");
  EXPECT_EQ(files.attributes[path].mode, 0600u);
  EXPECT_EQ(files.attributes[path].gid, 7u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[config] fixed permissions on " + path + ": 640 -> 0600"});
}
