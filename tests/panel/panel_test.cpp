/*
 * Checks how the hosting panel on a machine is detected and how the owner of a zone is found in
 * that panel's records. A file of domain and owner lines, or the output of the Plesk tool, is
 * parsed into a table keyed by cleaned domain name; a zone is then cleaned the same way and looked
 * up, with "N/A" for an unknown owner. Temporary folders, in-memory files and a shell script stand
 * in for the real panels. The tests in which the script has to run need root, because the tool
 * must be owned by root.
 */
#include "panel/panel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "logging/logging.h"
#include "support/rooted_file_system.h"
#include "support/textfmt.h"
#include "testutil/memory_files.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using panel::OwnerTable;
using testutil::TempDir;

TEST(Detect, TheFirstPanelFoundWins) {
  struct Case {
    std::vector<std::string> dirs, files;
    std::string want;
  } cases[] = {
      {{}, {}, "N/A"},
      {{"var/cpanel", "usr/local/psa"}, {}, "cPanel"},
      {{"usr/local/cpanel"}, {}, "cPanel"},
      {{"usr/local/directadmin", "usr/local/psa"}, {}, "DirectAdmin"},
      {{}, {"usr/sbin/plesk"}, "Plesk"},
      {{"usr/local/psa"}, {}, "Plesk"},
  };
  for (const Case& c : cases) {
    TempDir root;
    for (const auto& d : c.dirs) std::filesystem::create_directories(root.file(d));
    for (const auto& f : c.files) root.write(f, "");
    // Absolute paths are looked up below the temporary folder, so a panel installed on the test
    // machine does not count.
    EXPECT_EQ(panel::Detect(support::RootedFileSystem(support::systemFileSystem(), root.path())), c.want);
  }
}

TEST(LoadMapFromKV, ReadsDomainOwnerLines) {
  TempDir dir;
  // Of these lines two entries survive. The comment, the blank line and those without a separator,
  // a domain or an owner are dropped; names are trimmed and lower-cased, the carriage return goes
  // with the blanks, and the later example.com line replaces the first.
  std::string path = dir.write("userdomains",
                               "example.com: alice: extra\n"
                               "# comment: nobody\n"
                               "  \n"
                               "empty.org:\n"
                               "no-separator\n"
                               " Spaced.ORG :  bob  \r\n"
                               "EXAMPLE.com: carol\n"
                               ": orphan\n");
  auto table = panel::loadMapFromKV(path, ':');
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, (OwnerTable{{"example.com", "carol"}, {"spaced.org", "bob"}}));
  EXPECT_FALSE(panel::loadMapFromKV(dir.file("missing"), ':'));
}

TEST(LoadMapFromKV, StopsAtAnOverLongLineKeepingWhatCameBefore) {
  TempDir dir;
  // The line of x's is over the reader's limit. It ends the reading without an error, so ann is
  // kept and ben, further down, is not reached.
  std::string path =
      dir.write("domainowners", "a.example: ann\n" + std::string(70000, 'x') + ": long\nb.example: ben\n");
  EXPECT_EQ(panel::loadMapFromKV(path, ':').value(), (OwnerTable{{"a.example", "ann"}}));
}

TEST(OwnerLookup, ZonesAreMatchedTrimmedLowerCasedWithoutTheFinalDot) {
  TempDir dir;
  panel::OwnerSources sources;
  sources.cpanelFile = dir.write("userdomains", "example.com: alice\n");
  sources.directAdminFile = dir.write("domainowners", "example.net: dora\n");
  sources.plesk = [](const std::vector<std::string>&) {
    return std::make_shared<const OwnerTable>(OwnerTable{{"example.org", "pete"}});
  };
  // One final dot is dropped and no more: "example.com.." becomes "example.com." and finds
  // nothing. The panel's name is matched with its case, so "cpanel" names no panel.
  struct Case {
    std::string zone, panel, want;
  } cases[] = {
      {" Example.COM. ", "cPanel", "alice"}, {"example.com..", "cPanel", "N/A"},
      {"example.net", "DirectAdmin", "dora"}, {"example.com", "DirectAdmin", "N/A"},
      {"EXAMPLE.org.", "Plesk", "pete"},      {"example.com", "cpanel", "N/A"},
      {"example.com", "N/A", "N/A"},
  };
  for (const Case& c : cases) {
    auto table = panel::ownerTableFor(c.panel, {c.zone}, sources);
    EXPECT_EQ(panel::lookupOwner(table.get(), c.zone), c.want) << c.zone << " " << c.panel;
  }
  sources.cpanelFile = dir.file("missing");
  EXPECT_EQ(panel::ownerTableFor("cPanel", {"example.com"}, sources), nullptr);
  EXPECT_EQ(panel::FindOwner("example.com", "N/A"), "N/A");
}

// The panels' owner files are written from their users' input. An owner
// is sent as written only when it is an account name's kind of text.
TEST(OwnerLookup, OneRuleForWhatIsSentAsAnOwner) {
  using namespace std::string_literals;
  // An owner is taken whole or not at all: kMaxOwnerBytes bytes pass, one more gives "N/A" and not
  // a shortened name.
  struct Case {
    std::string recorded, sent;
  } cases[] = {
      {"  alice ", "alice"},
      {"josé", "josé"},
      {"dave smith", "dave smith"},
      {std::string(panel::kMaxOwnerBytes, 'a'), std::string(panel::kMaxOwnerBytes, 'a')},
      {std::string(panel::kMaxOwnerBytes + 1, 'a'), "N/A"},
      {std::string(60000, 'x'), "N/A"},
      {"ev\x1b[2Jil", "N/A"},           // a terminal escape sequence
      {"nul\0byte"s, "N/A"},            // a NUL inside
      {"bad\xff\xfeutf8", "N/A"},       // not UTF-8
      {"admin\u202Etxt.exe", "N/A"},    // a direction override
      {"tab\there", "N/A"},
      {"", "N/A"},
  };
  for (const auto& c : cases) EXPECT_EQ(panel::knownOwner(c.recorded), c.sent) << support::quote(c.recorded);

  // As a panel user's file gives them, through the lookup of every zone.
  testutil::MemoryFiles files;
  // The s suffix makes a std::string that keeps the NUL; as a plain literal the text would end at
  // "a".
  files.files["/etc/userdomains"] = "ok.example: bob\nesc.example: \x1b]0;owned\x07\nnul.example: a\0b\n"s;
  auto table = panel::loadMapFromKV("/etc/userdomains", ':', files);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(panel::lookupOwner(&*table, "ok.example"), "bob");
  EXPECT_EQ(panel::lookupOwner(&*table, "esc.example"), "N/A");
  EXPECT_EQ(panel::lookupOwner(&*table, "nul.example"), "N/A");
}

TEST(ParseTwoColumnOutput, TakesTheFirstTwoFields) {
  // Both tabs and runs of blanks part the fields, and a row with one field is dropped. The first
  // row's owner is replaced by the last row's, which is for the same domain.
  auto table = panel::parseTwoColumnOutput("example.com\tdave smith\n\n  single  \nA.Example   ann\textra\n"
                                           "example.com\tdan\n");
  EXPECT_EQ(table, (OwnerTable{{"example.com", "dan"}, {"a.example", "ann"}}));
}

namespace {

// A stand-in for the panel's tool: records its arguments, prints the
// owners of the file "owners", or fails when there is a file "down".
std::string writeFakePlesk(const TempDir& dir, unsigned mode = 0755) {
  // Each run appends to this file, so it shows both the arguments and how often the tool was
  // called.
  std::string args = dir.file("args");
  // The owners are in a file of their own, so a test can change the answer between runs. The
  // reader has to drop the row without an owner and lower-case the second name.
  dir.write("owners", "example.com\tdave smith\nEXAMPLE.net\tcarol\nlonely\n");
  // The arguments are written before the check for "down", so a failing run is counted too.
  return dir.write("plesk",
                   "#!/bin/sh\n"
                   "for a in \"$@\"; do printf '<%s>' \"$a\" >> '" + args + "'; done\n"
                   "[ -e '" + dir.file("down") + "' ] && exit 1\n"
                   "cat '" + dir.file("owners") + "'\n"
                   "echo 'noise on stderr' >&2\n",
                   mode);
}

// How often the stand-in ran.
std::size_t runsOf(const TempDir& dir) {
  const std::string args = testutil::readAll(dir.file("args"));
  std::size_t runs = 0;
  for (std::size_t at = 0; (at = args.find("<db>", at)) != std::string::npos; at++) runs++;
  return runs;
}

}  // namespace

TEST(PleskOwners, RunsTheToolOnceAndKeepsItsTable) {
  if (::geteuid() != 0) GTEST_SKIP() << "the tool must be owned by root";
  TempDir dir;
  panel::PleskOwners owners(writeFakePlesk(dir));
  auto first = owners.tableFor({"example.com", "unknown.example"});
  // The owner ends at the blank, so "dave smith" reads as "dave".
  EXPECT_EQ(*first, (OwnerTable{{"example.com", "dave"}, {"example.net", "carol"}}));
  EXPECT_EQ(owners.tableFor({"example.net"}), first);
  EXPECT_EQ(testutil::readAll(dir.file("args")),
            "<db><-N><-B><-e><SELECT d.name, c.login\n\t\t\t   FROM domains d\n\t\t\t   JOIN clients c ON d.cl_id = "
            "c.id;>");
}

// A domain created after the table was built: the tool runs again, once
// for the list that needs it; a run that fails keeps the last good table.
TEST(PleskOwners, AZoneTheTableLacksRunsTheToolAgainOnceForTheList) {
  if (::geteuid() != 0) GTEST_SKIP() << "the tool must be owned by root";
  TempDir dir;
  panel::PleskOwners owners(writeFakePlesk(dir));
  (void)owners.tableFor({"example.com"});
  dir.write("owners", "example.com\tdave\nnew.example\tnina\n");
  EXPECT_EQ(panel::lookupOwner(owners.tableFor({"example.com"}).get(), "new.example"), "N/A") << "not needed";
  EXPECT_EQ(runsOf(dir), 1u);

  // Three zones are not in the table, but one run serves the list; the two that are still unknown
  // after it do not cause another.
  auto fresh = owners.tableFor({"example.com", "new.example", "ghost.example", "other-ghost.example"});
  EXPECT_EQ(panel::lookupOwner(fresh.get(), "new.example"), "nina");
  EXPECT_EQ(runsOf(dir), 2u);

  dir.write("down", "");
  // The same pointer shows that the old table was kept, and the count of 3 that the tool was
  // tried.
  EXPECT_EQ(owners.tableFor({"ghost.example"}), fresh);
  EXPECT_EQ(runsOf(dir), 3u);
}

TEST(PleskOwners, ARefusedToolIsLoggedOnceAndLeavesNoOwners) {
  TempDir dir;
  // This needs no root, since the mode alone gets the tool refused.
  std::string tool = writeFakePlesk(dir, 0777);
  logging::Capture log;
  panel::PleskOwners owners(tool);
  EXPECT_TRUE(owners.tableFor({"example.com"})->empty());
  EXPECT_TRUE(owners.tableFor({"example.com"})->empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[panel] Plesk owner lookup disabled: refusing to execute \"" +
                                                  tool + "\": file is group/world-writable (mode 0777)"});
  EXPECT_TRUE(testutil::readAll(dir.file("args")).empty()) << "the refused tool must not run";
}

TEST(PleskOwners, AFailingToolLeavesNoOwnersSilently) {
  if (::geteuid() != 0) GTEST_SKIP() << "the tool must be owned by root";
  TempDir dir;
  // A good row is printed before the exit status 1, so this shows that the output of a failed run
  // is thrown away.
  std::string tool = dir.write("plesk", "#!/bin/sh\necho 'example.com dave'\nexit 1\n", 0755);
  logging::Capture log;
  EXPECT_TRUE(panel::PleskOwners(tool).tableFor({"example.com"})->empty());
  EXPECT_TRUE(log.lines().empty());
}
