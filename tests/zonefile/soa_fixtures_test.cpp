// Zone files as administrators and BIND itself write them: what is read from
// each, the exact bytes after a serial bump and after the default policy, and
// BIND's own loader accepting every result with the values we meant.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/exec.h"
#include "testutil/tempdir.h"
#include "zonefile/soa_read.h"
#include "zonefile/soa_rewrite.h"
#include "zonefile/soa_serial.h"

namespace zonefile = vodarurer::zonefile;
using vodarurer::testutil::TempDir;

namespace {

// Also the origin the BIND tools give the file, so "@" and bare names such as ns1 resolve in
// fixtures that have no $ORIGIN line.
constexpr const char* kZone = "example.test";
// Names the file on disk and in the error of bumpMarkedSerial; the message spelled out in
// fixtures() must change along with it.
constexpr const char* kFile = "example.test.zone";

// ttl (0 when the file has none), serial, refresh, retry, expire, minimum
using Numbers = std::array<std::int64_t, 6>;

// Filled by position, so a new field in the middle shifts the rows. One of afterBump and bumpError
// is empty in each row, and the tests choose their branch by bumpError.
struct Fixture {
  std::string name;
  std::string text;
  // A zero in the first place means no $TTL line, so a row cannot stand for a file that really
  // says $TTL 0.
  Numbers read;
  // The text after bumpMarkedSerial, or the error it gives.
  std::string afterBump;
  // Set where the serial shares its line with the SOA record's earlier words: bumpMarkedSerial
  // then finds nothing, even with "; serial" right after the number, while applySOAChanges still
  // bumps it.
  std::string bumpError;
  // The text after the default policy (all timers and a serial bump).
  std::string afterPolicy;
};

// Expects bare LF line ends and puts a CR before each; text that already has CRLF would end up
// with two carriage returns per line.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The quoted TXT string carries a semicolon, the word SOA and parentheses; a reader that ignored
// quotes would take them for a comment or for grouping.
const std::string kClassic =
    "; example.test, kept by hand\n"
    "$ORIGIN example.test.\n"
    "$TTL\t86400\t; one day\n"
    "@\tIN\tSOA\tns1.example.test. hostmaster.example.test. (\n"
    "\t\t\t2024031501\t; serial\n"
    "\t\t\t3600\t\t; refresh (1 hour)\n"
    "\t\t\t900\t\t; retry (15 minutes)\n"
    "\t\t\t1209600\t\t; expire (2 weeks)\n"
    "\t\t\t300 )\t\t; minimum (5 minutes)\n"
    "\n"
    "\tIN\tNS\tns1.example.test.\n"
    "ns1\tIN\tA\t192.0.2.1\n"
    "www\tIN\tTXT\t\"v=spf1 -all; SOA ( 1 2 3 )\"\n";
// One digit apart from kClassic, 2024031502 against 2024031501; tabs, comments and the other
// numbers must come through byte for byte.
const std::string kClassicBumped =
    "; example.test, kept by hand\n"
    "$ORIGIN example.test.\n"
    "$TTL\t86400\t; one day\n"
    "@\tIN\tSOA\tns1.example.test. hostmaster.example.test. (\n"
    "\t\t\t2024031502\t; serial\n"
    "\t\t\t3600\t\t; refresh (1 hour)\n"
    "\t\t\t900\t\t; retry (15 minutes)\n"
    "\t\t\t1209600\t\t; expire (2 weeks)\n"
    "\t\t\t300 )\t\t; minimum (5 minutes)\n"
    "\n"
    "\tIN\tNS\tns1.example.test.\n"
    "ns1\tIN\tA\t192.0.2.1\n"
    "www\tIN\tTXT\t\"v=spf1 -all; SOA ( 1 2 3 )\"\n";
// The comments still say "1 hour" beside 86400 because a rewrite replaces the number alone. The
// serial is one up, as after a plain bump, and $TTL and the minimum both become 900.
const std::string kClassicPolicy =
    "; example.test, kept by hand\n"
    "$ORIGIN example.test.\n"
    "$TTL\t900\t; one day\n"
    "@\tIN\tSOA\tns1.example.test. hostmaster.example.test. (\n"
    "\t\t\t2024031502\t; serial\n"
    "\t\t\t86400\t\t; refresh (1 hour)\n"
    "\t\t\t7200\t\t; retry (15 minutes)\n"
    "\t\t\t3600000\t\t; expire (2 weeks)\n"
    "\t\t\t900 )\t\t; minimum (5 minutes)\n"
    "\n"
    "\tIN\tNS\tns1.example.test.\n"
    "ns1\tIN\tA\t192.0.2.1\n"
    "www\tIN\tTXT\t\"v=spf1 -all; SOA ( 1 2 3 )\"\n";

// The policy's values are the same in each row: 900 for $TTL and minimum, 86400, 7200 and 3600000
// for refresh, retry and expire, and the serial one up. A TTL on the SOA record itself, such as
// 3600 or 1d, is neither read as ttl nor changed. Values with units, such as 15m read as 900, turn
// into plain seconds when rewritten. The serial 4294967295 goes to 1, since wrapping skips 0.
std::vector<Fixture> fixtures() {
  // Shared by the rows whose serial has no line of its own; it must match the library's message to
  // the letter.
  const std::string noMark = "unable to find SOA serial in example.test.zone";
  return {
      {"one line in parentheses",
       "$TTL 3600\n"
       "@ IN SOA ns1.example.test. hostmaster.example.test. (2024010101 3600 600 1209600 300)\n"
       "@ IN NS ns1.example.test.\n"
       "ns1 IN A 192.0.2.1\n",
       {3600, 2024010101, 3600, 600, 1209600, 300},
       "",
       noMark,
       "$TTL 900\n"
       "@ IN SOA ns1.example.test. hostmaster.example.test. (2024010102 86400 7200 3600000 900)\n"
       "@ IN NS ns1.example.test.\n"
       "ns1 IN A 192.0.2.1\n"},
      {"several lines, a comment after each number, tabs", kClassic, {86400, 2024031501, 3600, 900, 1209600, 300},
       kClassicBumped, "", kClassicPolicy},
      {"CRLF line ends", crlf(kClassic), {86400, 2024031501, 3600, 900, 1209600, 300}, crlf(kClassicBumped), "",
       crlf(kClassicPolicy)},
      {"as BIND writes it",
       "$ORIGIN .\n"
       "$TTL 3600\t; 1 hour\n"
       "example.test\t\tIN SOA\tns1.example.test. host.example.test. (\n"
       "\t\t\t\t2024010101 ; serial\n"
       "\t\t\t\t3600       ; refresh (1 hour)\n"
       "\t\t\t\t600        ; retry (10 minutes)\n"
       "\t\t\t\t1209600    ; expire (2 weeks)\n"
       "\t\t\t\t300        ; minimum (5 minutes)\n"
       "\t\t\t\t)\n"
       "\t\t\tNS\tns1.example.test.\n"
       "$ORIGIN example.test.\n"
       "ns1\t\t\tA\t192.0.2.1\n",
       {3600, 2024010101, 3600, 600, 1209600, 300},
       "$ORIGIN .\n"
       "$TTL 3600\t; 1 hour\n"
       "example.test\t\tIN SOA\tns1.example.test. host.example.test. (\n"
       "\t\t\t\t2024010102 ; serial\n"
       "\t\t\t\t3600       ; refresh (1 hour)\n"
       "\t\t\t\t600        ; retry (10 minutes)\n"
       "\t\t\t\t1209600    ; expire (2 weeks)\n"
       "\t\t\t\t300        ; minimum (5 minutes)\n"
       "\t\t\t\t)\n"
       "\t\t\tNS\tns1.example.test.\n"
       "$ORIGIN example.test.\n"
       "ns1\t\t\tA\t192.0.2.1\n",
       "",
       "$ORIGIN .\n"
       "$TTL 900\t; 1 hour\n"
       "example.test\t\tIN SOA\tns1.example.test. host.example.test. (\n"
       "\t\t\t\t2024010102 ; serial\n"
       "\t\t\t\t86400       ; refresh (1 hour)\n"
       "\t\t\t\t7200        ; retry (10 minutes)\n"
       "\t\t\t\t3600000    ; expire (2 weeks)\n"
       "\t\t\t\t900        ; minimum (5 minutes)\n"
       "\t\t\t\t)\n"
       "\t\t\tNS\tns1.example.test.\n"
       "$ORIGIN example.test.\n"
       "ns1\t\t\tA\t192.0.2.1\n"},
      {"time units, an $INCLUDE left alone",
       "$TTL 1h\n"
       "@ IN SOA ns1 hostmaster (\n"
       "    2024010101 ; serial\n"
       "    1H ; refresh\n"
       "    15m ; retry\n"
       "    2w ; expire\n"
       "    1h ) ; minimum\n"
       "@ IN NS ns1\n"
       "$INCLUDE hosts.inc ; the hosts\n",
       {3600, 2024010101, 3600, 900, 1209600, 3600},
       "$TTL 1h\n"
       "@ IN SOA ns1 hostmaster (\n"
       "    2024010102 ; serial\n"
       "    1H ; refresh\n"
       "    15m ; retry\n"
       "    2w ; expire\n"
       "    1h ) ; minimum\n"
       "@ IN NS ns1\n"
       "$INCLUDE hosts.inc ; the hosts\n",
       "",
       "$TTL 900\n"
       "@ IN SOA ns1 hostmaster (\n"
       "    2024010102 ; serial\n"
       "    86400 ; refresh\n"
       "    7200 ; retry\n"
       "    3600000 ; expire\n"
       "    900 ) ; minimum\n"
       "@ IN NS ns1\n"
       "$INCLUDE hosts.inc ; the hosts\n"},
      {"one line without parentheses, the zone's name as owner, no $TTL",
       "$ORIGIN example.test.\n"
       "example.test. 3600 IN SOA ns1.example.test. hostmaster.example.test. 2024010101 3600 600 1209600 300\n"
       "example.test. 3600 IN NS ns1.example.test.\n"
       "ns1.example.test. 3600 IN A 192.0.2.1\n",
       {0, 2024010101, 3600, 600, 1209600, 300},
       "",
       noMark,
       "$ORIGIN example.test.\n"
       "example.test. 3600 IN SOA ns1.example.test. hostmaster.example.test. 2024010102 86400 7200 3600000 900\n"
       "example.test. 3600 IN NS ns1.example.test.\n"
       "ns1.example.test. 3600 IN A 192.0.2.1\n"},
      {"serial on the SOA line, class before TTL",
       "$TTL 3600\n"
       "@ IN 1d SOA ns1 hostmaster ( 2024010101 ; serial\n"
       "  3600 600 1209600 300 )\n"
       "@ IN NS ns1\n"
       "ns1 IN A 192.0.2.1\n",
       {3600, 2024010101, 3600, 600, 1209600, 300},
       "",
       noMark,
       "$TTL 900\n"
       "@ IN 1d SOA ns1 hostmaster ( 2024010102 ; serial\n"
       "  86400 7200 3600000 900 )\n"
       "@ IN NS ns1\n"
       "ns1 IN A 192.0.2.1\n"},
      {"parentheses and numbers inside comments, blank lines above the serial",
       "$TTL 3600\n"
       "@ IN SOA ns1 hostmaster ( ; (was 2023123199\n"
       "\n"
       "\n"
       "      2024010101 ; serial (was 2023123199)\n"
       "      3600 ; refresh ) 7200\n"
       "      600 ; retry (\n"
       "      1209600 ; expire\n"
       "      300 ) ; minimum\n"
       "@ IN NS ns1\n"
       "ns1 IN A 192.0.2.1\n",
       {3600, 2024010101, 3600, 600, 1209600, 300},
       "$TTL 3600\n"
       "@ IN SOA ns1 hostmaster ( ; (was 2023123199\n"
       "\n"
       "\n"
       "      2024010102 ; serial (was 2023123199)\n"
       "      3600 ; refresh ) 7200\n"
       "      600 ; retry (\n"
       "      1209600 ; expire\n"
       "      300 ) ; minimum\n"
       "@ IN NS ns1\n"
       "ns1 IN A 192.0.2.1\n",
       "",
       "$TTL 900\n"
       "@ IN SOA ns1 hostmaster ( ; (was 2023123199\n"
       "\n"
       "\n"
       "      2024010102 ; serial (was 2023123199)\n"
       "      86400 ; refresh ) 7200\n"
       "      7200 ; retry (\n"
       "      3600000 ; expire\n"
       "      900 ) ; minimum\n"
       "@ IN NS ns1\n"
       "ns1 IN A 192.0.2.1\n"},
      {"the largest serial wraps to 1, no final line end",
       "$TTL 3600\n"
       "@ IN SOA ns1 hostmaster (\n"
       "        4294967295 ; serial\n"
       "        3600 600 1209600 300 )\n"
       "@ IN NS ns1\n"
       "ns1 IN A 192.0.2.1",
       {3600, 4294967295, 3600, 600, 1209600, 300},
       "$TTL 3600\n"
       "@ IN SOA ns1 hostmaster (\n"
       "        1 ; serial\n"
       "        3600 600 1209600 300 )\n"
       "@ IN NS ns1\n"
       "ns1 IN A 192.0.2.1",
       "",
       "$TTL 900\n"
       "@ IN SOA ns1 hostmaster (\n"
       "        1 ; serial\n"
       "        86400 7200 3600000 900 )\n"
       "@ IN NS ns1\n"
       "ns1 IN A 192.0.2.1"},
  };
}

// Only ttl goes through has(): an absent one becomes the 0 that Numbers uses. The SOA fields are
// taken as they stand, so their presence needs a check of its own.
Numbers numbersOf(const zonefile::SOAValues& v) {
  return {v.has("ttl") ? v.TTL : 0, v.Serial, v.Refresh, v.Retry, v.Expire, v.Minimum};
}

// Writes the text as the zone's file beside the file the fixtures include.
std::string writeZone(const TempDir& dir, const std::string& text) {
  // Written for each zone though one fixture alone includes it; it supplies the ns1 address that
  // fixture's NS record points to. The $INCLUDE name is relative, so the tools need "-w" to find
  // the file.
  dir.write("hosts.inc", "ns1 IN A 192.0.2.1\nwww IN A 192.0.2.2\n");
  return dir.write(kFile, text);
}

// The five SOA numbers as BIND's loader reads the file, from the one-line
// form that named-compilezone prints; the tool's output on failure.
std::optional<std::array<std::int64_t, 5>> bindSOANumbers(const TempDir& dir, const std::string& path,
                                                          std::string& output) {
  // "-w" makes dir the working directory, which relative $INCLUDE names start from, and "-o -"
  // sends the zone to standard output. The zone name has to come before the file.
  auto r = vodarurer::support::runCommand("named-compilezone", {"-w", dir.path(), "-o", "-", kZone, path},
                                          {.deadline = std::chrono::seconds(30)});
  // Handed over before the success check, so the caller can show it both when the tool fails and
  // when no SOA line turns up.
  output = r.output;
  if (!r.ok()) return std::nullopt;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    // Owner, TTL, class, type, two names and five numbers make eleven words, as in "example.test.
    // 900 IN SOA ns1.example.test. hostmaster.example.test. 2024031502 86400 7200 3600000 900".
    // Testing the fourth word as well keeps out a TXT record that merely contains SOA.
    if (w.size() == 11 && w[3] == "SOA") {
      std::array<std::int64_t, 5> n;
      // The numbers start at index 6. A serial can reach 4294967295, more than a 32-bit signed
      // integer holds, hence stoll.
      for (int i = 0; i < 5; i++) n[i] = std::stoll(w[6 + i]);
      return n;
    }
  }
  // The tool succeeded but printed no line in the expected shape; the caller treats this as a
  // failure too.
  return std::nullopt;
}

}  // namespace

TEST(SOAFixtures, ReadsEveryLayout) {
  for (const auto& f : fixtures()) {
    auto v = zonefile::parseSOAValues(f.text);
    // ASSERT ends the whole test at the first text that fails to parse, since *v below needs a
    // value; the EXPECT lines let the remaining fixtures run.
    ASSERT_TRUE(v) << f.name << ": " << v.error().message();
    EXPECT_EQ(numbersOf(*v), f.read) << f.name;
    // numbersOf turns a missing ttl into 0, so presence is compared separately; otherwise a ttl
    // wrongly marked present with value 0 would pass.
    EXPECT_EQ(v->has("ttl"), f.read[0] != 0) << f.name;
    // Matching values alone do not prove that the reader marked the fields present.
    for (auto field : zonefile::kSOANumberNames) EXPECT_TRUE(v->has(field)) << f.name << " " << field;
  }
}

TEST(SOAFixtures, BumpChangesOnlyTheSerialDigits) {
  for (const auto& f : fixtures()) {
    auto b = zonefile::bumpMarkedSerial(f.text, kFile);
    // A refusal has to come with the exact message; continue then skips the checks on b->text,
    // which an error result does not have.
    if (!f.bumpError.empty()) {
      ASSERT_FALSE(b) << f.name;
      EXPECT_EQ(b.error().message(), f.bumpError) << f.name;
      continue;
    }
    ASSERT_TRUE(b) << f.name << ": " << b.error().message();
    EXPECT_EQ(b->text, f.afterBump) << f.name;
    // The serial before the bump, so the wrapping row expects 4294967295 here while its text says
    // 1.
    EXPECT_EQ(b->oldSerial, f.read[1]) << f.name;
  }
}

TEST(SOAFixtures, DefaultPolicyChangesOnlyTheValues) {
  for (const auto& f : fixtures()) {
    auto c = zonefile::applySOAChanges(f.text, zonefile::defaultSOAPolicy());
    ASSERT_TRUE(c) << f.name << ": " << c.error().message();
    EXPECT_EQ(c->text, f.afterPolicy) << f.name;
    EXPECT_EQ(c->oldSerial, f.read[1]) << f.name;
    // The order is part of the check: timers first, then serial, then ttl. For a file without
    // $TTL, ttl goes to skipped and applied stops at serial.
    std::vector<std::string> applied = {"refresh", "retry", "expire", "minimum", "serial"};
    // The conditional below yields a reference, so push_back changes the chosen vector itself and
    // not a copy.
    std::vector<std::string> skipped;
    (f.read[0] != 0 ? applied : skipped).push_back("ttl");
    EXPECT_EQ(c->applied, applied) << f.name;
    EXPECT_EQ(c->skipped, skipped) << f.name;
  }
}

// Needs BIND's named-checkzone and named-compilezone on the machine. The texts checked are the
// expected ones, not fresh output; the two tests above compare the library's output with exactly
// those texts, so BIND's verdict carries over.
TEST(SOAFixtures, BindLoadsEveryResultWithTheValuesMeant) {
  for (const auto& f : fixtures()) {
    std::vector<std::pair<std::string, std::string>> versions = {{"original", f.text}, {"policy", f.afterPolicy}};
    // afterBump is empty where the bump is refused, and an empty file is no zone to load.
    if (f.bumpError.empty()) versions.emplace_back("bumped", f.afterBump);
    for (const auto& [which, text] : versions) {
      // A new directory for each version; it lasts until the end of the loop body, after both
      // tools have read it.
      TempDir dir;
      std::string path = writeZone(dir, text);
      auto check = vodarurer::support::runCommand("named-checkzone", {"-w", dir.path(), kZone, path},
                                                  {.deadline = std::chrono::seconds(30)});
      // EXPECT, so that the comparison below still runs and adds its own message when the check
      // fails.
      EXPECT_TRUE(check.ok()) << f.name << " (" << which << "):\n" << check.output;

      auto ours = zonefile::parseSOAValues(text);
      ASSERT_TRUE(ours) << f.name << " (" << which << "): " << ours.error().message();
      std::string output;
      auto theirs = bindSOANumbers(dir, path, output);
      ASSERT_TRUE(theirs) << f.name << " (" << which << "):\n" << output;
      // In the order bindSOANumbers returns. $TTL is left out, since that function gives only the
      // record's five numbers.
      std::array<std::int64_t, 5> mine = {ours->Serial, ours->Refresh, ours->Retry, ours->Expire, ours->Minimum};
      EXPECT_EQ(mine, *theirs) << f.name << " (" << which << ")";
    }
  }
}
