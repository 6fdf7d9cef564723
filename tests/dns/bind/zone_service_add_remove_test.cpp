// Adding and removing zones with the tools answered by a fake runner: what
// is written, which tools run in which order, and that a failure at any
// step leaves named.conf, the managed include and the zone files exactly as
// they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "logging/logging.h"
#include "support/textfmt.h"
#include "support/utf8.h"
#include "service_fixture.h"

using namespace vodarurer::testutil;

namespace {

// The line holds no zone statement, so the service has nothing to sort it by;
// AddWritesTheZoneFileAndTheSortedInclude uses it to show that such lines survive a rewrite.
const std::string kHandWritten = "# kept by hand\n";

// Expected texts are built from zoneFile() and managed(), so the tests compare whole files byte
// for byte. A change to the statement the service writes has to be matched in managed(), or nearly
// every comparison here fails.
class ZoneChanges : public ServiceFixture {
 public:
  std::string zoneFile(const std::string& zone) const { return zoneDir + "/" + zone + ".zone"; }
  // Gives the statement as the service writes it, both to the managed include and, on a forced
  // add, to named.conf. It carries no line end; callers add "\n" where the file has one.
  std::string managed(const std::string& zone) const {
    return "zone \"" + zone + "\" IN { type master; file \"" + zoneFile(zone) + "\"; };";
  }
  // A full disk for the backups of the file of that name.
  void refuseBackupsOf(const std::string& name) {
    // The name is captured by value because the hook runs later, inside the service call. The
    // leading slash ties the match to the whole file name, and ".bak." limits it to backups: with
    // "named.conf", writing named.conf itself still gets through and only its backup fails.
    fileSystem.refuseReplace = [name](const std::string& path, const vodarurer::support::FileAttributes&) {
      if (path.find("/" + name + ".bak.") == std::string::npos) return vodarurer::Status{};
      return vodarurer::Status(vodarurer::fail("no space left on device"));
    };
  }
};

}  // namespace

TEST_F(ZoneChanges, AddWritesTheZoneFileAndTheSortedInclude) {
  dir.write("etc/zones.managed.conf", managed("m.test") + "\n" + kHandWritten);
  ASSERT_TRUE(service().AddZone("New.Test.", "", 0, kManaged));

  // The serial is the day of the fixture's clock followed by 01: 2025-03-15 gives 2025031501.
  EXPECT_EQ(readAll(zoneFile("new.test")),
            "$TTL 3600\n"
            "@   IN  SOA ns1.new.test. hostmaster.new.test. (\n"
            "        2025031501 ; serial\n"
            "        3600       ; refresh\n"
            "        900        ; retry\n"
            "        1209600    ; expire\n"
            "        86400 )    ; minimum\n"
            "@      IN NS  ns1.new.test.\n"
            "ns1    IN A   127.0.0.1\n");
  // The rewrite puts the comment line first and the statements after it in name order, so the
  // comment that stood below m.test moves above it. The backup checked next must still have the
  // old order.
  EXPECT_EQ(readAll(includePath), kHandWritten + managed("m.test") + "\n" + managed("new.test") + "\n");
  EXPECT_EQ(readAll(includePath + ".bak." + kStamp), managed("m.test") + "\n" + kHandWritten);
  // The order matters: the new zone file is checked by itself, then the whole configuration with
  // the zone in it, and the running server is told only after both have passed.
  EXPECT_EQ(toolLines(), (std::vector<std::string>{"named-checkzone new.test " + zoneFile("new.test"),
                                                             "named-checkconf " + conf, "rndc reconfig"}));
  // The checkers run with the server's rights; rndc, which only talks to
  // the server, as the administrator (and so does the look for the running
  // server).
  for (const auto& call : runner.calls()) {
    if (call.line().starts_with("pgrep ")) continue;
    EXPECT_EQ(call.options.runAs.has_value(), !call.line().starts_with("rndc")) << call.line();
  }
  // The entries count takes in the comment line: one comment and two zones make 3. The TTL is
  // logged as the value used, 3600, while ns_ip is logged as it was passed, here empty, although
  // the zone file got 127.0.0.1.
  EXPECT_EQ(actionLog(), "2025-03-15T08:30:00Z action=managed-include-update path=" + includePath + " entries=3\n" +
                             "2025-03-15T08:30:00Z action=add-zone zone=new.test file=" + zoneFile("new.test") +
                             " ttl=3600 ns_ip= force=false\n");
}

// named reads the managed include only where an include statement names
// it: one in a comment is none, one reached through a relative path or a
// pattern counts.
TEST_F(ZoneChanges, TheManagedIncludeMustBeIncludedAsNamedReadsIt) {
  // The message quotes the full line to add, so it can be copied into named.conf as it stands.
  const std::string missing = "managed include missing in named.conf: add this line first: include \"" +
                              includePath + "\";";
  // The two refused cases hold the right path inside a line comment and a block comment. The two
  // accepted ones reach it by a path relative to the directory option and by a pattern that
  // matches etc/zones.managed.conf.
  struct Case {
    std::string conf;
    bool included;
  } cases[] = {
      {"// include \"" + includePath + "\";\n", false},
      {"/* include \"" + includePath + "\"; */\n", false},
      {"options { directory \"" + dir.path() + "\"; };\ninclude \"etc/zones.managed.conf\";\n", true},
      {"include \"" + dir.path() + "/etc/*.conf\";\n", true},
  };
  for (const auto& c : cases) {
    dir.write("named.conf", c.conf);
    // A successful round leaves a.test both in the zone folder and in the include. Without
    // clearing both, the next round would be refused for an existing zone and not for the reason
    // under test.
    std::filesystem::remove_all(dir.file("zones"));
    dir.write("etc/zones.managed.conf", "");
    auto added = service().AddZone("a.test", "192.0.2.1", 60, kManaged);
    EXPECT_EQ(added ? "" : added.error().message(), c.included ? "" : missing) << c.conf;
  }
}

// named would not load a configuration whose include names nothing:
// nothing is edited until it is mended. The managed include itself may be
// missing until its first zone.
TEST_F(ZoneChanges, AConfigurationNamedWouldNotLoadIsNotEdited) {
  // Both included files are absent when the service runs, yet the refusal names only gone.conf.
  // That shows the managed include is exempt from the rule.
  dir.write("named.conf", "include \"" + includePath + "\";\ninclude \"" + dir.file("gone.conf") + "\";\n");
  std::filesystem::remove(includePath);
  const auto before = files();
  // The message gives the path as written and as resolved; the two are equal here because the path
  // is absolute.
  const std::string refused = conf + " includes \"" + dir.file("gone.conf") + "\" (read as " + dir.file("gone.conf") +
                              "), which does not exist — named would not load this configuration; zones are not "
                              "added or removed until it is fixed";
  EXPECT_EQ(service().AddZone("a.test", "", 0, kManaged).error().message(), refused);
  EXPECT_EQ(service().RemoveZone("a.test", kWhole).error().message(), refused);
  EXPECT_EQ(files(), before);
  // The refusal comes before any tool is started, not from named-checkconf.
  EXPECT_TRUE(tools().empty());

  // With the dangling include gone, the same add succeeds while the managed include file is still
  // absent.
  dir.write("named.conf", "include \"" + includePath + "\";\n");
  EXPECT_TRUE(service().AddZone("a.test", "", 0, kManaged));
}

// Each name is declared in a different place or spelling: in the managed include, inside a view of
// an included file, in named.conf with a trailing dot, and with an escaped first letter.
TEST_F(ZoneChanges, ZonesDeclaredAnywhereAreNotAddedAgain) {
  dir.write("etc/zones.managed.conf", managed("managed.test") + "\n");
  dir.write("views.conf", "view \"other\" {\n  zone \"Viewed.Test\" { type primary; file \"v.zone\"; };\n};\n");
  // The doubled backslash leaves \101 in the file. The digits are decimal, as in DNS names, so
  // they mean byte 101, the letter e; read as octal they would give A and the duplicate would be
  // missed.
  dir.write("named.conf", readAll(conf) + "include \"" + dir.file("views.conf") + "\";\n"
                          "zone \"hidden.test.\" IN { type master; file \"h.zone\"; };\n"
                          "zone \"\\101scaped.test\" IN { type master; file \"e.zone\"; };\n");
  // viewed.test lies outside the active view and hidden.test is excluded, yet both must still
  // count as existing. The duplicate check may not use a zone list narrowed by these settings,
  // since named loads the zones regardless.
  cfg.ActiveView = "internal";
  cfg.ExcludeZones = {"hidden.test"};
  // "\\101" is "e" to named.
  for (const char* zone : {"managed.test", "viewed.test", "HIDDEN.test", "escaped.test"}) {
    const auto before = files();
    // The add is forced, to show that force does not skip the duplicate check.
    auto added = service().AddZone(zone, "", 0, kWhole);
    ASSERT_FALSE(added);
    // The error carries the name in lower case, so "HIDDEN.test" is reported as hidden.test.
    EXPECT_EQ(added.error().message(),
              "zone already exists in current BIND configuration: " + vodarurer::support::toLowerUnicode(zone));
    EXPECT_EQ(files(), before);
  }
  EXPECT_TRUE(tools().empty());
}

TEST_F(ZoneChanges, ZoneFilesAreFoundWhereNamedReadsThem) {
  // Relative names are taken from the directory named works in, not from
  // the folder of the file that holds the statement.
  dir.write("etc/zones.managed.conf", "zone \"rel.test\" IN { type master; file \"rel.zone\"; };\n");
  // The commented statement names another file for a.test and must be ignored. In the real one the
  // also-notify block closes a brace before the file option, so a reader that stops at the first
  // closing brace would miss the file.
  dir.write("conf/zones.conf",
            "// zone \"a.test\" { file \"/old/a.zone\"; };\n"
            "view \"v\" { zone \"a.test\" { type primary; also-notify { 127.0.0.2; }; file \"data/a.zone\"; }; };\n");
  dir.write("named.conf", "options {\n  directory \"" + dir.file("work") + "\";\n};\ninclude \"" + includePath +
                              "\";\ninclude \"conf/*.conf\";\n");
  std::filesystem::create_directories(dir.file("work"));
  ::symlink(dir.file("conf").c_str(), dir.file("work/conf").c_str());

  // Neither zone file is created in this test: the fake runner answers for named-checkzone, and
  // what counts is the path handed to it.
  ASSERT_TRUE(service().CheckZone("A.test"));
  ASSERT_TRUE(service().CheckZone("rel.test"));
  EXPECT_EQ(toolLines(), (std::vector<std::string>{"named-checkzone a.test " + dir.file("work/data/a.zone"),
                                                             "named-checkzone rel.test " + dir.file("work/rel.zone")}));
  EXPECT_EQ(service().CheckZone("none.test").error().message(), "zone not found in named configuration: none.test");

  // Force removal edits named.conf itself, never an included file.
  const auto before = files();
  // CheckZone has just found a.test through the include, so this refusal shows that forced removal
  // searches a smaller range than the check does.
  EXPECT_EQ(service().RemoveZone("a.test", kWhole).error().message(),
            "zone stanza not found in named.conf root for force removal: a.test");
  EXPECT_EQ(files(), before);

  // The brace is never closed, so the statement is incomplete and does not count as a declaration.
  dir.write("named.conf", "zone \"x.test\" {");
  EXPECT_EQ(service().CheckZone("x.test").error().message(), "zone not found in named configuration: x.test");
  // A missing named.conf is reported as ENOENT and not as an unknown zone, so callers can tell the
  // two apart.
  std::filesystem::remove(conf);
  EXPECT_TRUE(service().CheckZone("x.test").error().is(ENOENT));
}

TEST_F(ZoneChanges, ForceAddGoesToNamedConfWithoutTheInclude) {
  // This named.conf does not include the managed file, which would stop an add with kManaged;
  // kWhole needs no such line and must not create the include either.
  const std::string bare = dir.write("named.conf", "options { };\n", 0644);
  ASSERT_TRUE(service().AddZone("a.test", "", 7200, kWhole));
  EXPECT_EQ(readAll(bare), "options { };\n" + managed("a.test") + "\n");
  EXPECT_TRUE(readAll(zoneFile("a.test")).starts_with("$TTL 7200\n"));
  EXPECT_FALSE(std::filesystem::exists(includePath));
  EXPECT_NE(actionLog().find("action=named-conf-update path=" + conf + "\n"), std::string::npos);
  EXPECT_NE(actionLog().find("ttl=7200 ns_ip= force=true\n"), std::string::npos);
}

// The same statement inside a comment declares nothing: the forced add
// writes it where named reads it.
TEST_F(ZoneChanges, ForcedAddSeesThroughACommentedStatement) {
  // The commented statement is identical to the one the service writes, so a plain text search
  // would take the zone as already present. The add must append a second copy after the comment.
  const std::string commented = "options { };\n/*\n" + managed("a.test") + "\n*/\n";
  dir.write("named.conf", commented);
  ASSERT_TRUE(service().AddZone("a.test", "", 0, kWhole));
  EXPECT_EQ(readAll(conf), commented + managed("a.test") + "\n");
  ASSERT_TRUE(service().CheckZone("a.test"));
  EXPECT_EQ(toolLines().back(), "named-checkzone a.test " + zoneFile("a.test"));
}

// A forced add and its removal give named.conf back byte for byte, blanks
// and line ends at its end included.
TEST_F(ZoneChanges, ForcedAddThenRemoveGivesBackNamedConf) {
  // The first text ends in blank lines, one of them with spaces, and the second has no final line
  // end. Whatever the add puts between the old text and its statement must go again with the
  // removal.
  for (const std::string original : {"options { };\n  \n\n", "options { };"}) {
    dir.write("named.conf", original);
    ASSERT_TRUE(service().AddZone("a.test", "", 0, kWhole));
    ASSERT_TRUE(service().RemoveZone("a.test", kWhole));
    EXPECT_EQ(readAll(conf), original);
    // Removal leaves the zone file under its ".deleted-" name, and the stamp is fixed, so the
    // second round would meet the same name again.
    std::filesystem::remove_all(dir.file("zones"));
  }
}

// Each case makes a different step fail, from validation through backup and the checkers to rndc
// as the last step. The files must come back the same no matter how much had been written by then.
TEST_F(ZoneChanges, FailedAddsLeaveEveryFileAsItWas) {
  struct Case {
    std::string name;
    // Runs after the common reset in the loop, so a case states only how it differs from a working
    // set-up.
    std::function<void(ZoneChanges&)> setUp;
    std::string zone;
    vodarurer::dns::manage::ZoneScope scope;
    std::string error;  // "%s" stands for the fixture's folder
    // One case passes an address with a line break in it. Its expected error shows the break as
    // \n, which keeps the message on one line.
    std::string nsIP = "";
  } cases[] = {
      {"invalid zone", [](ZoneChanges&) {}, "bad zone", kManaged, "invalid zone: zone contains whitespace"},
      {"name server not an address", [](ZoneChanges&) {}, "a.test", kWhole,
       "invalid ns_ip \"192.0.2.1\\n2025-03-15T08:30:00Z action=add-zone\": not an IPv4 or IPv6 address",
       "192.0.2.1\n2025-03-15T08:30:00Z action=add-zone"},
      {"include not referenced", [](ZoneChanges& f) { f.dir.write("named.conf", "options { };\n"); },
       "a.test", kManaged,
       "managed include missing in named.conf: add this line first: include \"%s/etc/zones.managed.conf\";"},
      {"zone file exists", [](ZoneChanges& f) { f.dir.write("zones/a.test.zone", "mine\n"); }, "a.test", kManaged,
       "zone file already exists: %s/zones/a.test.zone"},
      {"checkzone refuses", [](ZoneChanges& f) { f.runner.answer("named-checkzone a.test " + f.zoneFile("a.test"),
                                                                 exited(1, "bad data\n")); },
       "a.test", kManaged, "command failed: named-checkzone [a.test %s/zones/a.test.zone]: exit status 1: bad data"},
      {"checkconf refuses", [](ZoneChanges& f) { f.runner.answer("named-checkconf " + f.conf, exited(1, "dup\n")); },
       "a.test", kManaged, "named-checkconf rejected the configuration: exit status 1: dup"},
      {"checkconf refuses force", [](ZoneChanges& f) { f.runner.answer("named-checkconf " + f.conf, exited(1, "x")); },
       "a.test", kWhole, "named-checkconf rejected the configuration: exit status 1: x"},
      {"checkconf missing", [](ZoneChanges& f) { f.runner.missing("named-checkconf"); }, "a.test", kManaged,
       "named-checkconf not found in PATH: exec: \"named-checkconf\": executable file not found in $PATH"},
      {"rndc fails", [](ZoneChanges& f) { f.runner.answer("rndc reconfig", exited(1, "connection refused")); },
       "a.test", kWhole, "command failed: rndc [reconfig]: exit status 1: connection refused"},
      {"include cannot be backed up", [](ZoneChanges& f) { f.refuseBackupsOf("zones.managed.conf"); }, "a.test",
       kManaged, "backup include: no space left on device"},
      {"named.conf cannot be backed up", [](ZoneChanges& f) { f.refuseBackupsOf("named.conf"); }, "a.test", kWhole,
       "backup named.conf: no space left on device"},
      {"include is a link",
       [](ZoneChanges& f) {
         // named.conf still names the include, so the reference check passes and the refusal comes
         // from the write, which must not go through a link.
         f.dir.write("elsewhere.conf", "");
         std::filesystem::remove(f.includePath);
         std::filesystem::create_symlink(f.dir.file("elsewhere.conf"), f.includePath);
       },
       "a.test", kManaged, "refusing write to symlink destination: %s/etc/zones.managed.conf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneChanges& f = *this;
    // Runner answers, the refusing hook and files from one case would otherwise carry over to the
    // next and make it fail at the wrong step.
    f.runner = FakeRunner();
    f.fileSystem.refuseReplace = nullptr;
    f.dir.write("named.conf", "options { };\ninclude \"" + includePath + "\";\n", 0640);
    f.dir.write("etc/zones.managed.conf", managed("m.test") + "\n", 0644);
    std::filesystem::remove_all(f.dir.file("zones"));
    std::filesystem::remove(f.dir.file("elsewhere.conf"));
    c.setUp(f);
    // Taken after setUp, so files the case itself put there, such as the existing zone file
    // holding "mine", must also survive.
    const auto before = files();
    auto added = service().AddZone(c.zone, c.nsIP, 0, c.scope);
    ASSERT_FALSE(added);
    std::string want = c.error;
    // Replaces one placeholder, which is enough because no error here has more than one; 2 is the
    // length of "%s".
    if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, dir.path());
    EXPECT_EQ(added.error().message(), want);
    EXPECT_EQ(files(), before);
    // Only the entry for a completed add is ruled out. Entries for an edit and its undo may be
    // there.
    EXPECT_EQ(actionLog().find("action=add-zone zone="), std::string::npos);
  }
}

// The action log recorded the edit of the include or named.conf before the
// failure; the way back is recorded too, so that it tells what the files
// hold.
TEST_F(ZoneChanges, TheActionLogRecordsTheUndo) {
  struct Case {
    std::string name;
    std::function<bool(ZoneChanges&)> run;
    std::string edited;  // the action log's entry for the edit
    // Listed in the order the undo entries must appear, because the whole log is compared: the
    // include before the zone file for an add, the zone file before named.conf for a removal.
    std::vector<std::string> undone;
    std::string request;
  } cases[] = {
      {"add", [](ZoneChanges& f) { return f.service().AddZone("a.test", "", 0, kManaged).has_value(); },
       "action=managed-include-update path=" + includePath + " entries=2", {includePath, zoneFile("a.test")},
       "add-zone"},
      {"forced removal",
       [](ZoneChanges& f) {
         // This replaces the fixture's named.conf, and the loop does not restore it. The add case
         // needs the include line from the fixture's version, so it has to run first.
         f.dir.write("named.conf", "options { };\nzone \"a.test\" IN { type master; file \"" + f.zoneFile("a.test") +
                                       "\"; };\n");
         f.dir.write("zones/a.test.zone", "zone a\n");
         return f.service().RemoveZone("a.test", kWhole).has_value();
       },
       "action=named-conf-update path=" + conf, {zoneFile("a.test"), conf}, "remove-zone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.file("log/actions.log"));
    dir.write("etc/zones.managed.conf", managed("m.test") + "\n");
    runner = FakeRunner();
    // The answer holds a line break and quotes on purpose. In the log they must appear escaped and
    // the final line break must be gone, so that each undo stays one entry on one line.
    runner.answer("named-checkconf " + conf, exited(1, "dup\nzone \"x\"\n"));
    ASSERT_FALSE(c.run(*this));
    std::string want = "2025-03-15T08:30:00Z " + c.edited + "\n";
    for (const auto& path : c.undone) {
      want += "2025-03-15T08:30:00Z action=undo for=" + c.request + " zone=a.test path=" + path +
              " err=\"named-checkconf rejected the configuration: exit status 1: dup\\nzone \\\"x\\\"\"\n";
    }
    EXPECT_EQ(actionLog(), want);
  }
}

// The name is given as "A.test" and the statement says a.test, so the match ignores case. No
// named-checkzone is expected, since a removal has no new zone file to check.
TEST_F(ZoneChanges, RemoveDropsTheLineAndSetsTheFileAside) {
  dir.write("etc/zones.managed.conf", managed("b.test") + "\n" + managed("a.test") + "\n");
  dir.write("zones/a.test.zone", "zone a\n");
  ASSERT_TRUE(service().RemoveZone("A.test", kManaged));
  EXPECT_EQ(readAll(includePath), managed("b.test") + "\n");
  EXPECT_FALSE(std::filesystem::exists(zoneFile("a.test")));
  EXPECT_EQ(readAll(zoneFile("a.test") + ".deleted-" + kStamp), "zone a\n");
  EXPECT_EQ(toolLines(), (std::vector<std::string>{"named-checkconf " + conf, "rndc reconfig"}));
  EXPECT_TRUE(actionLog().ends_with("action=remove-zone zone=a.test old_file=" + zoneFile("a.test") +
                                    " renamed_to=" + zoneFile("a.test") + ".deleted-" + kStamp + " force=false\n"));

  // A zone whose file is already gone is removed all the same.
  ASSERT_TRUE(service().RemoveZone("b.test", kManaged));
  // Removing the last zone leaves the include in place with a single line end, not empty or
  // deleted.
  EXPECT_EQ(readAll(includePath), "\n");
  // No file was ever written for b.test, so there is nothing to rename: old_file still gives the
  // declared path and renamed_to is empty.
  EXPECT_TRUE(actionLog().ends_with("old_file=" + zoneFile("b.test") + " renamed_to= force=false\n"));
  EXPECT_EQ(service().RemoveZone("b.test", kManaged).error().message(), "zone not found in managed include: b.test");
}

// A zone file that another statement still names stays where it is, however
// that statement reaches it: named would otherwise load that zone without
// its file. Only the statement goes, and the output and the action log say
// why the file stayed.
TEST_F(ZoneChanges, AFileOtherZonesUseStays) {
  struct Case {
    std::string name;
    std::string others;  // statements after the removed zone's own in named.conf
    vodarurer::dns::manage::ZoneScope scope;
    // The names of the zones still using the file, normalised and without repeats: "B.Test." is
    // listed as b.test, and c.test, declared in two views, appears once. Empty means the file is
    // set aside.
    std::vector<std::string> keptFor;
  } cases[] = {
      {"the same path", "zone \"b.test\" { type master; file \"%s/zones/shared.zone\"; };\n", kWhole, {"b.test"}},
      {"a relative path from named's directory", "zone \"B.Test.\" { type master; file \"zones/./shared.zone\"; };\n",
       kWhole, {"b.test"}},
      {"a symbolic link", "zone b.test { type master; file \"%s/link.zone\"; };\n", kManaged, {"b.test"}},
      {"two views", "view \"in\" { zone \"c.test\" { type master; file \"%s/zones/shared.zone\"; }; };\n"
       "view \"out\" { zone \"c.test\" { type master; file \"%s/zones/shared.zone\"; }; };\n", kWhole, {"c.test"}},
      {"another file", "zone \"b.test\" { type master; file \"%s/zones/shared.zone.old\"; };\n", kWhole, {}},
  };
  // The last case guards against comparing paths by prefix: shared.zone.old begins with the
  // removed zone's path but is another file, so it must not keep shared.zone in place.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string others = c.others;
    // Loops until no placeholder is left, because the case with two views has two of them.
    for (std::size_t at; (at = others.find("%s")) != std::string::npos;) others.replace(at, 2, dir.path());
    const std::string own = "zone \"a.test\" IN { type master; file \"" + dir.file("zones/shared.zone") + "\"; };";
    // The directory option is what makes the relative path zones/./shared.zone come out as the
    // shared file.
    const std::string head = "options {\n  directory \"" + dir.path() + "\";\n};\ninclude \"" + includePath + "\";\n";
    dir.write("named.conf", head + (c.scope == kWhole ? own + "\n" : "") + others);
    dir.write("etc/zones.managed.conf", c.scope == kManaged ? own + "\n" : "");
    dir.write("zones/shared.zone", "$TTL 60\n");
    std::filesystem::remove(dir.file("link.zone"));
    // The link is made for every case, though only one names it. The old one is removed first
    // because create_symlink fails when the name is taken.
    std::filesystem::create_symlink(dir.file("zones/shared.zone"), dir.file("link.zone"));
    std::filesystem::remove(dir.file("log/actions.log"));

    auto removed = service().RemoveZone("a.test", c.scope);
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_EQ(removed->KeptFor, c.keptFor);
    EXPECT_EQ(std::filesystem::exists(dir.file("zones/shared.zone")), !c.keptFor.empty());
    // A forced removal must leave the head and the other statements byte for byte; a managed one
    // leaves just a line end in the include.
    EXPECT_EQ(readAll(c.scope == kWhole ? conf : includePath), c.scope == kWhole ? head + others : "\n");
    const std::string setAside = c.keptFor.empty() ? dir.file("zones/shared.zone.deleted-") + kStamp : "";
    EXPECT_EQ(removed->SetAside, setAside);
    // Starts after the time stamp because it is compared with the end of the log. The entry for a
    // kept file follows as a line of its own, so that one needs its stamp.
    std::string log = "action=remove-zone zone=a.test old_file=" + dir.file("zones/shared.zone") + " renamed_to=" +
                      setAside + " force=" + (c.scope == kWhole ? "true" : "false") + "\n";
    if (!c.keptFor.empty()) {
      log += "2025-03-15T08:30:00Z action=zone-file-kept zone=a.test file=" + dir.file("zones/shared.zone") +
             " used_by=" + vodarurer::support::join(c.keptFor, ",") + "\n";
    }
    EXPECT_TRUE(actionLog().ends_with(log)) << actionLog();
    // A file set aside in this case would otherwise still hold the name that a later case needs,
    // since the stamp never changes.
    std::filesystem::remove(dir.file("zones/shared.zone") + ".deleted-" + kStamp);
  }
}

TEST_F(ZoneChanges, FailedRemovalPutsTheStatementAndTheFileBack) {
  // The two tools fail at different points: named-checkconf before the server is told anything,
  // rndc after the configuration has passed the check.
  for (const std::string failing : {"named-checkconf", "rndc"}) {
    SCOPED_TRACE(failing);
    runner = FakeRunner();
    if (failing == "rndc") runner.answer("rndc reconfig", exited(1, "down"));
    else runner.answer("named-checkconf " + conf, exited(1, "broken"));
    // Mode 0604 is unusual on purpose: an include put back with a default mode would show up in
    // the check at the end.
    dir.write("etc/zones.managed.conf", managed("a.test") + "\n# note\n", 0604);
    dir.write("zones/a.test.zone", "zone a\n");
    const auto before = files();
    ASSERT_FALSE(service().RemoveZone("a.test", kManaged));
    EXPECT_EQ(files(), before);
    struct stat st {};
    ::stat(includePath.c_str(), &st);
    // The mask drops the file type bits that st_mode also holds and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
  }
}

TEST_F(ZoneChanges, ForceRemovalCutsTheStatementOutOfNamedConf) {
  // The allow-transfer block puts an inner closing brace before the file option, so the cut has to
  // run to the brace that matches the opening one.
  dir.write("named.conf",
            "options { };\n\nzone \"a.test\" IN {\n  type master;\n  allow-transfer { 127.0.0.2; };\n  file \"" +
                zoneFile("a.test") + "\";\n};\n\nzone \"b.test\" IN { type master; file \"" + dir.file("b") + "\"; };\n");
  dir.write("zones/a.test.zone", "zone a\n");
  ASSERT_TRUE(service().RemoveZone("a.test", kWhole));
  // One of the two blank lines around the statement goes with it, so the neighbours end up one
  // blank line apart and not two.
  EXPECT_EQ(readAll(conf), "options { };\n\nzone \"b.test\" IN { type master; file \"" + dir.file("b") + "\"; };\n");
  EXPECT_TRUE(std::filesystem::exists(zoneFile("a.test") + ".deleted-" + kStamp));
  EXPECT_TRUE(actionLog().ends_with("renamed_to=" + zoneFile("a.test") + ".deleted-" + kStamp + " force=true\n"));
}

// What check finds, forced removal cuts out: a name with a trailing dot or
// without quotes is the same zone.
TEST_F(ZoneChanges, ForceRemovalFindsTheZonesCheckFinds) {
  for (const std::string written : {"\"dot.test.\"", "plain.test", "\"Mixed.Test\""}) {
    SCOPED_TRACE(written);
    std::string zone = vodarurer::support::toLowerASCII(written);
    // The quotes must go before the test for a trailing dot, because the quoted form ends in a
    // quote: "dot.test." in quotes becomes dot.test. and then dot.test.
    std::erase(zone, '"');
    if (zone.ends_with('.')) zone.pop_back();
    runner = FakeRunner();
    dir.write("named.conf", "options { };\nzone " + written + " { type master; file \"" + zoneFile(zone) +
                                "\"; };\nzone \"b.test\" IN { type master; file \"" + dir.file("b") + "\"; };\n");
    dir.write("zones/" + zone + ".zone", "$TTL 60\n");
    // Check and forced removal run on the same spelling, so the test fails if the two ever differ
    // in how they read zone names.
    ASSERT_TRUE(service().CheckZone(zone));
    ASSERT_TRUE(service().RemoveZone(zone, kWhole));
    EXPECT_EQ(readAll(conf), "options { };\nzone \"b.test\" IN { type master; file \"" + dir.file("b") + "\"; };\n");
  }
}

TEST_F(ZoneChanges, InvalidZonesAreRecordedAsRejected) {
  vodarurer::logging::Capture log;
  EXPECT_EQ(service().ReloadZone("a..test").error().message(), "invalid zone: zone contains empty label");
  EXPECT_TRUE(tools().empty());
  EXPECT_TRUE(log.contains("[dns-manage] rejected zone request action=reload-zone reason=zone-validation-failed "
                           "zone=\"a..test\" err=zone contains empty label"));
  // The first action names the kind of entry and the second the request that was refused. Unlike
  // the program log, this entry puts the error in quotes.
  EXPECT_EQ(actionLog(), "2025-03-15T08:30:00Z action=reject-zone-request action=reload-zone "
                         "reason=zone-validation-failed raw_zone=\"a..test\" err=\"zone contains empty label\"\n");
}

TEST_F(ZoneChanges, UnsafeZoneFolderIsRejected) {
  // The second name holds a backslash followed by the letter n, not a line break. In named.conf a
  // semicolon ends a statement and a backslash is an escape inside quotes, so neither may reach
  // the file option.
  for (const auto& [folder, reason] : {std::pair{"zo;nes", "semicolon"}, std::pair{"zo\\nes", "backslash"}}) {
    ScopedEnv unsafe(vodarurer::dns::manage::kZoneDirEnv, dir.file(folder));
    const auto before = files();
    EXPECT_EQ(service().AddZone("a.test", "", 0, kManaged).error().message(),
              std::string("zone file path contains unsafe characters for BIND stanza context (") + reason + ")");
    EXPECT_EQ(files(), before);
    // Compared with the end only, because the log from the first folder is still there in the
    // second round.
    EXPECT_TRUE(actionLog().ends_with("action=reject-zone-request action=add-zone reason=zone-file-path-rejected "
                                      "raw_zone=\"a.test\" err=\"zone file path contains unsafe characters for BIND "
                                      "stanza context (" + std::string(reason) + ")\"\n"));
  }
}

TEST_F(ZoneChanges, ToolsAndTheirPrograms) {
  ASSERT_TRUE(service().ReloadZone("Example.COM."));
  ASSERT_TRUE(service().CheckConf());
  ASSERT_TRUE(service().RNDC({"status"}));
  // A path of blanks counts as not set: the program started is still /usr/sbin/rndc, as the last
  // check shows, and not a file named " ".
  cfg.RndcPath = " ";
  ASSERT_TRUE(service().Reconfig());
  EXPECT_EQ(toolLines(), (std::vector<std::string>{"rndc reload example.com", "named-checkconf " + conf,
                                                             "rndc status", "rndc reconfig"}));
  EXPECT_EQ(tools().back().program, "/usr/sbin/rndc");
}
