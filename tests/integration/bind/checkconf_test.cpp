// named-checkconf itself, and stand-ins for it found through PATH.
#include "dns/bind/checkconf.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "testutil/scoped_env.h"
#include "testutil/tempdir.h"

namespace bind = vodarurer::dns::bind;
using namespace std::chrono_literals;
using vodarurer::testutil::ScopedEnv;
using vodarurer::testutil::TempDir;

namespace {

// Turns success into an empty string, so that a comparison with "" prints the checker's complaint
// when a configuration is refused unexpectedly.
std::string messageOf(const vodarurer::Status& st) { return st ? "" : st.error().message(); }

}  // namespace

TEST(NamedCheckconf, AcceptsAValidConfiguration) {
  TempDir dir;
  std::string conf = dir.write("named.conf", "options { directory \"/tmp\"; };\nzone \"example.com\" { type primary; "
                                             "file \"example.com.zone\"; };\n");
  EXPECT_EQ(messageOf(bind::checkNamedConf(vodarurer::support::systemRunner(), conf)), "");
  // The strict form gets the path with a blank on either side and must still find the file.
  EXPECT_EQ(messageOf(bind::checkNamedConfStrictly(vodarurer::support::systemRunner(), " " + conf + " ")), "");
}

// The unknown option stands on the second line of the file, hence ":2: " after the path. The
// message must hold the exit status as well as the complaint, without the line break that ends the
// checker's output.
TEST(NamedCheckconf, RejectionCarriesTheCheckersComplaint) {
  TempDir dir;
  std::string conf = dir.write("named.conf", "options {\n  no-such-option yes;\n};\n");
  std::string msg = messageOf(bind::checkNamedConf(vodarurer::support::systemRunner(), conf));
  EXPECT_TRUE(msg.starts_with("named-checkconf rejected the configuration: exit status 1: " + conf + ":2: ")) << msg;
  EXPECT_NE(msg.find("no-such-option"), std::string::npos) << msg;
  EXPECT_FALSE(msg.ends_with("\n"));
}

TEST(NamedCheckconf, MissingCheckerPassesOnlyLeniently) {
  TempDir empty;
  // PATH leads only to an empty folder, so the lookup fails even where BIND is installed. The
  // lenient form takes that as a pass, the strict one as an error. The configuration path need not
  // exist, since no checker ever opens it.
  ScopedEnv path("PATH", empty.path());
  EXPECT_EQ(messageOf(bind::checkNamedConf(vodarurer::support::systemRunner(), "/etc/bind/named.conf")), "");
  EXPECT_EQ(messageOf(bind::checkNamedConfStrictly(vodarurer::support::systemRunner(), "/etc/bind/named.conf")),
            "named-checkconf not found in PATH: exec: \"named-checkconf\": executable file not found in $PATH");
}

TEST(NamedCheckconf, HangingCheckerIsStoppedAtTheDeadline) {
  TempDir bin;
  // The stand-in leaves a child behind as well; both must go.
  bin.write("named-checkconf", "#!/bin/sh\nsleep 30 &\nexec sleep 30\n", 0755);
  ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
  auto start = std::chrono::steady_clock::now();
  // The limit is given twice, once as the deadline and once for the wording, and the two must
  // agree for the message to name the time really waited.
  auto checked = bind::runNamedCheckconf(vodarurer::support::systemRunner(), "/etc/bind/named.conf", 300ms,
                                       bind::checkerWording(300ms));
  ASSERT_TRUE(checked.verdict.has_value());
  std::string msg = messageOf(*checked.verdict);
  EXPECT_EQ(msg, "named-checkconf timed out after 300ms");
  // Far above 300ms to allow for a slow machine, yet well below the 30 seconds of the sleeps: only
  // a run that was cut short can pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// For a named in a root of its own, the checker (run as named's user) keeps
// the one right to enter that root, and judges the files inside it.
TEST(NamedCheckconf, JudgesInsideNamedsRootWithTheServersRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root hands its checkers to the server's user";
  TempDir root;
  // Both paths are written as named sees them inside its root. Outside it, /etc/zones.conf would
  // be a different file or none.
  root.write("etc/named.conf", "options { directory \"/var\"; };\ninclude \"/etc/zones.conf\";\n");
  // An empty zone file is enough, as the check that follows passes with it: the configuration is
  // judged, not the zone's records.
  root.write("var/example.com.zone", "");
  root.write("etc/zones.conf", "zone \"example.com\" { type primary; file \"example.com.zone\"; };\n");
  EXPECT_EQ(messageOf(bind::checkNamedConf(vodarurer::support::systemRunner(), "/etc/named.conf", {.root = root.path()})), "");
  // Only the included file changes, so the refusal proves that it is read inside the root. The
  // complaint names it as /etc/zones.conf, without the temporary folder in front.
  root.write("etc/zones.conf", "zone \"example.com\" { type primary; no-such-option yes; };\n");
  const std::string msg =
      messageOf(bind::checkNamedConf(vodarurer::support::systemRunner(), "/etc/named.conf", {.root = root.path()}));
  EXPECT_TRUE(msg.starts_with("named-checkconf rejected the configuration: exit status 1: /etc/zones.conf:1: ")) << msg;
}
