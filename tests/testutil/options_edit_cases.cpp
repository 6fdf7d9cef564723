/*
 * Pairs a BIND options block with the text expected once a list of slaves has been edited into it.
 * All pairs sit in one table, handed out by a single function. In every expected text the managed
 * statements stand between a begin and an end marker directly before the closing brace, in the
 * order notify, allow-transfer, also-notify, as far as they occur. What else the block held stays
 * ahead of them, even statements that the administrator had written between the markers. A "//
 * moor:" line above a list names the entries added to it, which tells them from the
 * administrator's own.
 */
#include "testutil/options_edit_cases.h"

namespace vodarurer::testutil {

const std::vector<OptionsEditCase>& optionsEditCases() {
  static const std::vector<OptionsEditCase> cases = {
      {"a marker text inside a comment or a string is not a marker",
       "options {\n"
       "    directory \"/var/cache/bind\";\n"
       "    # see \"// --- moor managed begin ---\" in the runbook\n"
       "    /* // --- moor managed begin ---\n"
       "    */\n"
       "    recursion no;\n"
       "    allow-query { any; };\n"
       "};\n",
       {"192.0.2.1"},
       "options {\n"
       "    directory \"/var/cache/bind\";\n"
       "    # see \"// --- moor managed begin ---\" in the runbook\n"
       "    /* // --- moor managed begin ---\n"
       "    */\n"
       "    recursion no;\n"
       "    allow-query { any; };\n"
       "    // --- moor managed begin ---\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"a begin marker without its end marker removes only its line",
       "options {\n"
       "    // --- moor managed begin ---\n"
       "    recursion no;\n"
       "    allow-query { 10.0.0.0/8; };\n"
       "};\n",
       {"192.0.2.1"},
       "options {\n"
       "    recursion no;\n"
       "    allow-query { 10.0.0.0/8; };\n"
       "    // --- moor managed begin ---\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"a slave the administrator lists stays theirs",
       "options {\n"
       "    allow-transfer { 10.0.0.1; key \"k\"; };\n"
       "};\n",
       {"192.0.2.1", "10.0.0.1"},
       "options {\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { 10.0.0.1; key \"k\"; 192.0.2.1; };\n"
       "    // moor:also-slaves=10.0.0.1,192.0.2.1\n"
       "    also-notify { 10.0.0.1; 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"nested lists are entries like others",
       "options {\n"
       "    allow-transfer { !{ 10.1.1.1; }; 10.0.0.0/8; };\n"
       "};\n",
       {"192.0.2.1"},
       "options {\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { !{ 10.1.1.1; }; 10.0.0.0/8; 192.0.2.1; };\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"the administrator's statements inside the managed block stay",
       "options {\n"
       "    directory \"/var/cache/bind\";\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { 192.0.2.1; };\n"
       "    // no open resolver here\n"
       "    recursion no;\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    allow-query { any; };\n"
       "    // --- moor managed end ---\n"
       "};\n",
       {"192.0.2.1", "192.0.2.2"},
       "options {\n"
       "    directory \"/var/cache/bind\";\n"
       "    // no open resolver here\n"
       "    recursion no;\n"
       "    allow-query { any; };\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=192.0.2.1,192.0.2.2\n"
       "    allow-transfer { 192.0.2.1; 192.0.2.2; };\n"
       "    // moor:also-slaves=192.0.2.1,192.0.2.2\n"
       "    also-notify { 192.0.2.1; 192.0.2.2; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"a nested list after tokens of its element keeps its list",
       "options {\n"
       "    allow-transfer { !!{ 10.0.0.1; }; 10.0.0.0/8; };\n"
       "};\n",
       {"192.0.2.1"},
       "options {\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { 192.0.2.1; !!{ 10.0.0.1; }; 10.0.0.0/8; };\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"entries stay as written, an IPv4-mapped address too",
       "options {\n"
       "    allow-transfer { ::FFFF:127.0.0.2; 2001:DB8:0::1; };\n"
       "    also-notify { 2001:DB8:0::1; };\n"
       "};\n",
       {"127.0.0.2", "2001:db8::1"},
       "options {\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=127.0.0.2\n"
       "    allow-transfer { ::FFFF:127.0.0.2; 2001:DB8:0::1; 127.0.0.2; };\n"
       "    // moor:also-slaves=127.0.0.2\n"
       "    also-notify { 2001:DB8:0::1; 127.0.0.2; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"braces inside a comment within a list",
       "options {\n"
       "    allow-transfer { 10.0.0.1; // was { 10.0.0.9; }\n"
       "        10.0.0.2; };\n"
       "    recursion no;\n"
       "};\n",
       {"192.0.2.1"},
       "options {\n"
       "    recursion no;\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { 10.0.0.1; 10.0.0.2; 192.0.2.1; };\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"an entry that may deny a slave goes after the slaves",
       "options {\n"
       "    allow-transfer { none; };\n"
       "    also-notify { 10.0.0.5 port 5353; };\n"
       "};\n",
       {"192.0.2.2", "192.0.2.1"},
       "options {\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=192.0.2.1,192.0.2.2\n"
       "    allow-transfer { 192.0.2.1; 192.0.2.2; none; };\n"
       "    // moor:also-slaves=192.0.2.1,192.0.2.2\n"
       "    also-notify { 10.0.0.5 port 5353; 192.0.2.1; 192.0.2.2; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"a negated slave is overruled the same way",
       "options { allow-transfer { !192.0.2.1; any; }; };\n",
       {"192.0.2.1"},
       "options {\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { 192.0.2.1; !192.0.2.1; any; };\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"statements sharing a line",
       "options { directory \"/tmp\"; notify no; allow-transfer { 10.0.0.1; }; recursion no; };\n",
       {"192.0.2.1"},
       "options {\n"
       " directory \"/tmp\"; recursion no;\n"
       "    // --- moor managed begin ---\n"
       "    notify explicit;\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { 10.0.0.1; 192.0.2.1; };\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"none in capitals is none, and the slaves go before it",
       "options {\n    allow-transfer { NONE; };\n};\n",
       {"192.0.2.1"},
       "options {\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { 192.0.2.1; NONE; };\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"a slave behind none gets an entry of the program's own ahead of it; the administrator's list follows whole",
       "options {\n    allow-transfer { none; 192.0.2.1; };\n    also-notify { 192.0.2.1; };\n};\n",
       {"192.0.2.1"},
       "options {\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { 192.0.2.1; none; 192.0.2.1; };\n"
       "    // moor:also-slaves=\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"the last statement before the closing brace on the same line is cut too",
       "options { directory \"/tmp\"; allow-transfer { 10.0.0.1; }; notify no; };\n",
       {"192.0.2.1"},
       "options {\n"
       " directory \"/tmp\";\n"
       "    // --- moor managed begin ---\n"
       "    notify explicit;\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { 10.0.0.1; 192.0.2.1; };\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"a list last on a line of its own before the closing brace",
       "options {\n    directory \"/tmp\"; notify no; allow-transfer { 10.0.0.1; }; };\n",
       {"192.0.2.1"},
       "options {\n"
       "    directory \"/tmp\";\n"
       "    // --- moor managed begin ---\n"
       "    notify explicit;\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { 10.0.0.1; 192.0.2.1; };\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
      {"a marker text left as a statement's trailing comment goes with the statement",
       "options {\n    allow-transfer { 10.0.0.1; }; // --- moor managed begin ---\n    recursion no;\n};\n",
       {"192.0.2.1"},
       "options {\n"
       "    recursion no;\n"
       "    // --- moor managed begin ---\n"
       "    // moor:transfer-slaves=192.0.2.1\n"
       "    allow-transfer { 10.0.0.1; 192.0.2.1; };\n"
       "    // moor:also-slaves=192.0.2.1\n"
       "    also-notify { 192.0.2.1; };\n"
       "    // --- moor managed end ---\n"
       "};\n"},
  };
  // A further case has to spell out the layout that these share. A list moved between the markers
  // is written on one line, without the comments it contained, and a comment trailing its
  // statement goes too. Notify no turns into notify explicit, since also-notify would have no
  // effect under no. A block written on one line is broken after its opening brace, and the space
  // before directory remains. The table is built on the first call and lives until the program
  // ends, so the reference and the names in it may be kept.
  return cases;
}

}  // namespace vodarurer::testutil
