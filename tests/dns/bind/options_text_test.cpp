#include "dns/bind/options_text.h"

#include <gtest/gtest.h>

#include "dns/bind/slave_config.h"
#include "testutil/memory_files.h"
#include "testutil/options_edit_cases.h"

using namespace vodarurer::dns::bind;
using vodarurer::testutil::MemoryFiles;
using vodarurer::testutil::optionsEditCases;
using IPs = std::vector<std::string>;

namespace {

// The edit of the options block of a named.conf holding the text, judged on
// what named reads of it.
OptionsEdit edit(const std::string& text, const IPs& slaves) {
  MemoryFiles fs;
  fs.files["/e/named.conf"] = text;
  auto config = readSlaveConfig(fs, "/e/named.conf");
  EXPECT_TRUE(config && config->options) << text;
  if (!config || !config->options) return {text};
  return editOptionsBlock(text, config->options->span, vodarurer::dns::SlaveList(slaves), config->access);
}

}  // namespace

TEST(EditOptionsBlock, KeepsTheAdministratorsSettings) {
  const auto& cases = optionsEditCases();
  for (const auto& c : cases) {
    const OptionsEdit first = edit(c.before, c.slaves);
    EXPECT_EQ(first.content, c.after) << c.name;
    EXPECT_EQ(edit(c.after, c.slaves).content, c.after) << c.name << ": a second edit changes no byte";
  }
  // These two checks rely on the order of the shared table: entry 1 holds a stray begin marker and
  // entry 0 does not.
  EXPECT_TRUE(edit(cases[1].before, cases[1].slaves).strayBeginMarker);
  EXPECT_FALSE(edit(cases[0].before, cases[0].slaves).strayBeginMarker);
}

TEST(EditOptionsBlock, DroppedSlavesLeaveTheAdministratorsEntries) {
  const std::string start =
      "options {\n"
      "    allow-transfer { 10.0.0.1; key \"k\"; };\n"
      "    also-notify { 10.0.0.1; };\n"
      "};\n";
  std::string text = edit(start, {"10.0.0.1", "192.0.2.1"}).content;
  text = edit(text, {"192.0.2.1"}).content;
  EXPECT_EQ(text,
            "options {\n"
            "    // --- moor managed begin ---\n"
            "    // moor:transfer-slaves=192.0.2.1\n"
            "    allow-transfer { 10.0.0.1; key \"k\"; 192.0.2.1; };\n"
            "    // moor:also-slaves=192.0.2.1\n"
            "    also-notify { 10.0.0.1; 192.0.2.1; };\n"
            "    // --- moor managed end ---\n"
            "};\n");
  text = edit(text, {}).content;
  EXPECT_EQ(text,
            "options {\n"
            "    // --- moor managed begin ---\n"
            "    // moor:transfer-slaves=\n"
            "    allow-transfer { 10.0.0.1; key \"k\"; };\n"
            "    // moor:also-slaves=\n"
            "    also-notify { 10.0.0.1; };\n"
            "    // --- moor managed end ---\n"
            "};\n");
  EXPECT_EQ(edit(text, {}).content, text);
}

// What the edit put ahead of "none" for a slave goes when the slave goes:
// the administrator's list stands as it did, and an address it refused is
// refused again.
TEST(EditOptionsBlock, WhatWasPutAheadForASlaveGoesWithIt) {
  const std::string start = "options {\n    allow-transfer { none; 192.0.2.1; };\n    also-notify { 192.0.2.1; };\n};\n";
  std::string text = edit(start, {"192.0.2.1"}).content;
  text = edit(text, {"192.0.2.2"}).content;
  EXPECT_NE(text.find("allow-transfer { 192.0.2.2; none; 192.0.2.1; };"), std::string::npos) << text;
  text = edit(text, {}).content;
  EXPECT_NE(text.find("allow-transfer { none; 192.0.2.1; };"), std::string::npos) << text;
  EXPECT_EQ(edit(text, {}).content, text);
}

// A marker text the administrator left as a trailing comment is no marker
// of the program's, before or after its statement is cut: with no slaves
// there is nothing to write.
TEST(EditOptionsBlock, ATrailingMarkerTextCausesNoEdit) {
  const std::string start = "options {\n    allow-transfer { 10.0.0.1; }; // --- moor managed begin ---\n};\n";
  EXPECT_EQ(edit(start, {}).content, start);
  const std::string edited = edit(start, {"192.0.2.1"}).content;
  const std::string dropped = edit(edited, {}).content;
  EXPECT_EQ(edit(dropped, {}).content, dropped);
  EXPECT_EQ(dropped.find("// --- moor managed begin ---\n    // --- moor"), std::string::npos) << dropped;
}

// The edit judges the options with the ACLs named reads, as the coverage
// check does: an ACL that lets the slave in, or one that denies others
// only, needs no edit; a named ACL's own denial is no match to named, so
// the slave may follow it.
TEST(EditOptionsBlock, ACLsAreJudgedAsNamedJudgesThem) {
  for (const std::string covered : {
           "acl trusted { 192.0.2.1; };\n"
           "options { allow-transfer { trusted; }; also-notify { 192.0.2.1; }; };\n",
           "acl blocked { 10.0.0.0/8; };\n"
           "options { allow-transfer { !blocked; any; }; also-notify { 192.0.2.1; }; };\n",
       }) {
    EXPECT_EQ(edit(covered, {"192.0.2.1"}).content, covered);
  }

  EXPECT_EQ(edit("acl others { !192.0.2.1; any; };\n"
                 "options {\n    allow-transfer { others; };\n    also-notify { 192.0.2.1; };\n};\n",
                 {"192.0.2.1"})
                .content,
            "acl others { !192.0.2.1; any; };\n"
            "options {\n"
            "    // --- moor managed begin ---\n"
            "    // moor:transfer-slaves=192.0.2.1\n"
            "    allow-transfer { others; 192.0.2.1; };\n"
            "    // moor:also-slaves=\n"
            "    also-notify { 192.0.2.1; };\n"
            "    // --- moor managed end ---\n"
            "};\n");
}
