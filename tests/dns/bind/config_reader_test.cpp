/*
 * Checks what a configuration reader reports, and in which order, while it walks a file and its
 * includes. A recorder derived from the reader turns each callback into a line of text, so a whole
 * walk compares as one list. Includes are followed where they stand, with the blocks open at that
 * point still open, and a directory setting met on the way moves the start of later relative
 * paths.
 */
#include "dns/bind/config_reader.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "testutil/memory_files.h"

using namespace vodarurer::dns::bind;
using vodarurer::testutil::MemoryFiles;
using Lines = std::vector<std::string>;

namespace {

// Records blocks as "keyword name class @view", wanted statements as their
// text, and structure errors.
struct Recorder final : ConfigReader {
  Lines events;

  // Statements are reported just for the names asked for here, so type and file never show up in
  // the events. Blocks are reported without being asked for.
  Recorder() { wantStatements({"also-notify"}); }

  WalkStep onUnreadable(const WalkFile& file, const vodarurer::support::FileRead&) override {
    events.push_back("unreadable " + file.path);
    return WalkStep::Continue;
  }

 protected:
  void onBlockOpen(const std::vector<OpenBlock>& blocks) override {
    const OpenBlock& b = blocks.back();
    // An empty name, class or view leaves its spaces behind: acl x outside a view gives "acl x  @
    // in ..." with two spaces before the @.
    events.push_back(fmt::format("{}{} {} {} @{} in {}", isZoneBlock(blocks) ? "zone! " : "", b.keyword, b.name,
                                 b.className, viewOf(blocks), currentWalkFile().path));
  }
  void onStatement(const std::vector<OpenBlock>&, std::string_view text) override {
    events.push_back("statement " + std::string(text));
  }
  void onStructureError(const WalkFile& file, const StructureError& error) override {
    events.push_back(fmt::format("error {} {}", file.path, error.what));
  }
};

Lines read(MemoryFiles& fs, const std::string& root, std::string* workingDirectory = nullptr) {
  Recorder r;
  r.read(fs, root);
  // Read after the walk, because the directory setting is met during it.
  if (workingDirectory) *workingDirectory = r.workingDirectory();
  return r.events;
}

}  // namespace

TEST(ConfigReader, StatementsAcrossIncludesWhereverTheyStand) {
  MemoryFiles fs;
  fs.files = {
      {"/c/named.conf",
       "include \"c/early.conf\";\n"  // before `directory`: taken from "/"
       "options { include \"/c/opts.conf\"; also-notify { 192.0.2.1; }; };\n"
       "view \"in\" IN { zone \"a.example\" { include \"body.conf\"; }; include \"split.conf\"; };\n"},
      {"/c/early.conf", "acl x { any; };\n"},
      {"/c/opts.conf", "directory \"work\";\n"},  // relative to "/"
      {"/work/body.conf", "type primary; file \"a.db\";\n"},
      {"/work/split.conf", "zone b.example ch {\n"},  // closed by the including file
  };
  // split.conf opens zone b.example and leaves it open, so the "};" that ends the text above
  // closes that zone. This second one closes the view; without it the walk would end with a block
  // not closed.
  fs.files["/c/named.conf"] += "};\n";
  std::string wd;
  EXPECT_EQ(read(fs, "/c/named.conf", &wd),
            (Lines{"acl x  @ in /c/early.conf", "options   @ in /c/named.conf", "also-notify   @ in /c/named.conf",
                   "statement also-notify { 192.0.2.1; };", "view in IN @in in /c/named.conf",
                   "zone! zone a.example  @in in /c/named.conf", "zone! zone b.example ch @in in /work/split.conf"}));
  EXPECT_EQ(wd, "/work");
  EXPECT_EQ(serverPath(wd, "db/a.db"), "/work/db/a.db");
  EXPECT_EQ(serverPath(wd, "/var/a.db"), "/var/a.db");
  EXPECT_EQ(serverPath("/", "x"), "/x");
}

TEST(ConfigReader, WhatDoesNotReadAsConfiguration) {
  MemoryFiles fs;
  fs.files = {
      {"/s/stray.conf", "a; }; zone \"after.example\" { };\n"},
      {"/s/open.conf", "zone \"x\" {\n"},
      {"/s/string.conf", "include \"/s/inner.conf\";\n"},
      {"/s/inner.conf", "zone \"in\" { file \"open; };\n"},
  };
  // The stray brace is an error but does not end the reading: the zone after it is still reported.
  EXPECT_EQ(read(fs, "/s/stray.conf"),
            (Lines{"error /s/stray.conf \"}\" without \"{\"", "zone! zone after.example  @ in /s/stray.conf"}));
  EXPECT_EQ(read(fs, "/s/open.conf"), (Lines{"zone! zone x  @ in /s/open.conf", "error /s/open.conf block not closed"}));
  // The rest of a file with an open string is lost, and the block it opened
  // stays open for the including file.
  EXPECT_EQ(read(fs, "/s/string.conf"),
            (Lines{"zone! zone in  @ in /s/inner.conf", "error /s/inner.conf unterminated quoted string",
                   "error /s/string.conf block not closed"}));
}
