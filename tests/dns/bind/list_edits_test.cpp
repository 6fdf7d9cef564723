// The slaves added where named decides for a zone, byte for byte; the live
// named judges the results in the integration tests.
#include "dns/bind/list_edits.h"

#include <gtest/gtest.h>

#include <regex>

#include "testutil/memory_files.h"

using namespace vodarurer::dns::bind;
using vodarurer::dns::SlaveList;
using vodarurer::testutil::MemoryFiles;

namespace {

const std::string kConf = "/etc/bind/named.conf";

struct Edited {
  std::string text;
  ListEditPlan plan;
};

Edited edit(const std::string& text, const std::vector<std::string>& slaves, bool viaPlesk = false) {
  MemoryFiles files;
  files.files[kConf] = text;
  auto reading = readSlaveConfig(files, kConf);
  EXPECT_TRUE(reading.has_value());
  const SlaveList list(slaves);
  const auto decisions = decideCoverage(reading->access, {}, list, {});
  ReadingTexts texts(*reading, files);
  ListEditPlan plan = planListEdits(*reading, decisions, list, viaPlesk, texts);
  auto changes = plan.files.find(kConf);
  return {changes == plan.files.end() ? text : applyReplacements(text, changes->second), std::move(plan)};
}

const std::string kOptions = "options { also-notify { 192.0.2.1; 192.0.2.2; }; };\n";

}  // namespace

// Per-zone lists as Virtualmin writes them: each zone's own lists get the
// slaves at their front, marked; a second edit changes nothing; when the
// slaves go, the lists are back byte for byte.
TEST(ListEdits, AZonesOwnListsGetTheSlavesAndGiveThemBack) {
  const std::string before = kOptions +
                             "zone \"a.test\" {\n\ttype master;\n\tfile \"a\";\n\tallow-transfer { 127.0.0.1; 10.1.1.1; };\n"
                             "\talso-notify { 10.1.1.1; };\n};\n"
                             "zone \"b.test\" { type master; file \"b\"; allow-transfer { none; }; };\n";
  const Edited first = edit(before, {"192.0.2.2", "192.0.2.1"});
  EXPECT_EQ(first.text, kOptions +
                            "zone \"a.test\" {\n\ttype master;\n\tfile \"a\";\n\tallow-transfer { 192.0.2.1; /* moor:slave */ "
                            "192.0.2.2; /* moor:slave */ 127.0.0.1; 10.1.1.1; };\n"
                            "\talso-notify { 192.0.2.1; /* moor:slave */ 192.0.2.2; /* moor:slave */ 10.1.1.1; };\n};\n"
                            "zone \"b.test\" { type master; file \"b\"; allow-transfer { 192.0.2.1; /* moor:slave */ "
                            "192.0.2.2; /* moor:slave */ none; }; };\n");
  EXPECT_EQ(first.plan.zones, 3u);
  EXPECT_EQ(edit(first.text, {"192.0.2.2", "192.0.2.1"}).text, first.text);

  const std::string one = edit(first.text, {"192.0.2.1"}).text;
  EXPECT_EQ(one.find("192.0.2.2; /* moor:slave */"), std::string::npos) << one;
  EXPECT_NE(one.find("allow-transfer { 192.0.2.1; /* moor:slave */ none; }"), std::string::npos) << one;
  EXPECT_EQ(edit(one, {}).text, before);
}

// Zones that share an ACL deciding nothing but transfers get the slave in
// the ACL, once; an ACL that decides more (here who may query) is left
// alone, and each zone's list gets the entry instead. Plesk's own ACL goes
// through Plesk.
TEST(ListEdits, ASharedAclGetsTheSlaveOnceWhereThatChangesNothingElse) {
  const std::string zones = "zone \"a.test\" { type master; file \"a\"; allow-transfer { xfer; }; };\n"
                            "zone \"b.test\" { type master; file \"b\"; allow-transfer { xfer; }; };\n";
  const Edited shared = edit("acl xfer { 10.1.1.1; };\n" + kOptions + zones, {"192.0.2.1"});
  EXPECT_EQ(shared.text, "acl xfer { 192.0.2.1; /* moor:slave */ 10.1.1.1; };\n" + kOptions + zones);
  EXPECT_EQ(shared.plan.acls, 1u);
  EXPECT_EQ(shared.plan.zones, 0u);

  const std::string queried = "acl xfer { 10.1.1.1; };\noptions { allow-query { xfer; }; also-notify { 192.0.2.1; }; };\n";
  const Edited each = edit(queried + zones, {"192.0.2.1"});
  EXPECT_EQ(each.plan.acls, 0u);
  EXPECT_EQ(each.plan.zones, 2u);
  EXPECT_NE(each.text.find("acl xfer { 10.1.1.1; };"), std::string::npos);

  const std::string negated = "acl xfer { 10.1.1.1; };\n" + kOptions + zones +
                              "zone \"c.test\" { type master; file \"c\"; allow-transfer { !xfer; any; }; };\n";
  EXPECT_EQ(edit(negated, {"192.0.2.1"}).plan.acls, 0u) << "a negated ACL would turn the slave away elsewhere";

  const std::string plesk = "acl common-allow-transfer { 10.1.1.1; };\n" + kOptions +
                            "zone \"a.test\" { type master; file \"a\"; allow-transfer { common-allow-transfer; }; };\n";
  const Edited viaPlesk = edit(plesk, {"192.0.2.1", "192.0.2.2"}, true);
  EXPECT_EQ(viaPlesk.text, plesk);
  EXPECT_EQ(viaPlesk.plan.pleskAdd, (std::set<std::string>{"192.0.2.1", "192.0.2.2"}));
}

// What the administrator decided for a zone stays: its `notify no;`, a
// list of another port, another view; an also-notify list of another port
// gets the slave on port 53.
TEST(ListEdits, WhatTheEditCannotMendItLeavesAlone) {
  const std::string kept = "options { allow-transfer { any; }; };\n"
                           "zone \"a.test\" { type master; file \"a\"; notify no; also-notify { 10.1.1.1; }; };\n"
                           "zone \"b.test\" { type master; file \"b\"; allow-transfer port 5300 { none; }; "
                           "also-notify { 192.0.2.1; }; };\n";
  EXPECT_EQ(edit(kept, {"192.0.2.1"}).text, kept);
  const std::string ported = "options { };\nzone \"a.test\" { type master; file \"a\"; also-notify port 5300 { 10.1.1.1; }; };\n";
  EXPECT_EQ(edit(ported, {"192.0.2.1"}).text,
            "options { };\nzone \"a.test\" { type master; file \"a\"; also-notify port 5300 { 192.0.2.1 port 53; /* "
            "moor:slave */ 10.1.1.1; }; };\n");
}

// The manual's way back: every address with its ";" and its mark deleted,
// as the "To undo" steps say, gives the administrator's lists back.
TEST(ListEdits, TheManualsUndoStepsGiveTheListsBack) {
  const std::string before = kOptions +
                             "acl xfer { 10.1.1.1; };\n"
                             "zone \"a.test\" { type master; file \"a\"; allow-transfer { xfer; }; also-notify port 5300 { 10.1.1.1; }; };\n"
                             "zone \"b.test\" { type master; file \"b\"; allow-transfer { none; }; also-notify { }; };\n";
  const std::string edited = edit(before, {"192.0.2.1", "2001:db8::1"}).text;
  ASSERT_NE(edited, before);
  static const std::regex mark(R"( ?[0-9A-Fa-f.:]+( port 53)?; /\* moor:slave \*/)");
  EXPECT_EQ(std::regex_replace(edited, mark, ""), before) << edited;
}
