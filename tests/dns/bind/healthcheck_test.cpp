/*
 * Writes small named configurations into a temporary directory and compares the exact text of a
 * backend's HealthCheck with the expected one. The helper builds a new backend per call and turns
 * a pass into an empty string, so passes and failures are compared alike. The cases cover files
 * reached through includes, defects that fail the check, and include chains longer than the walk's
 * bound.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/include_walker.h"
#include "testutil/tempdir.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::testutil::TempDir;

namespace {

std::string healthOf(const std::string& conf) {
  auto st = bind::New(conf, "", {})->HealthCheck();
  return st ? "" : st.error().message();
}

}  // namespace

TEST(HealthCheck, ReadableAndBalanced) {
  TempDir dir;
  // Braces inside comments and strings are not braces.
  dir.write("zones/a.conf", "zone \"a\" {\n type master; # {\n};\n/* { */ acl \"{\" { none; };\n");
  dir.write("zones/b.conf", "zone \"b\" { type master; }; // }\n");
  dir.write("loose.conf", "zone \"c\" { };\n");
  // The last include names the file itself, so the check must end without entering a file it has
  // already read.
  std::string conf = dir.write("named.conf",
                               "options {\n directory \"" + dir.path() + "\";\n};\ninclude \"zones/*.conf\";\n"
                               "include \"loose.conf\" ;\ninclude \"named.conf\";\n");
  EXPECT_EQ(healthOf(conf), "");
}

TEST(HealthCheck, Failures) {
  TempDir dir;
  dir.write("extra-open.conf", "zone \"a\" {\n");
  // One brace closes and one opens, so a comparison of totals would pass; the order alone makes
  // this file fail.
  dir.write("closes-first.conf", "};\nzone \"a\" {\n");
  dir.write("loose-missing.conf", "include \"" + dir.file("nope.conf") + "\" ;\n");
  dir.write("open-comment.conf", "/* {\n");
  // Writing sub/x creates the directory sub, which the include below then names as if it were a
  // file.
  dir.write("sub/x", "");
  dir.write("dir-include.conf", "include \"" + dir.file("sub") + "\";\n");
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {"extra-open.conf", "bind config health check failed: unbalanced braces in " + dir.file("extra-open.conf")},
      {"closes-first.conf", "bind config health check failed: unbalanced braces in " + dir.file("closes-first.conf")},
      {"loose-missing.conf",
       "bind config health check failed: open " + dir.file("nope.conf") + ": no such file or directory"},
      {"open-comment.conf",
       "bind config health check failed: scan " + dir.file("open-comment.conf") + ": unterminated comment"},
      {"dir-include.conf",
       fmt::format("bind config health check failed: scan {}: read {}: is a directory", dir.file("sub"),
                   dir.file("sub"))},
      {"absent.conf",
       "bind config health check failed: open " + dir.file("absent.conf") + ": no such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(healthOf(dir.file(c.file)), c.error) << c.file;
  // An empty path gives its own message, without the prefix the other failures carry.
  EXPECT_EQ(healthOf(""), "named_conf_path is empty");
}

// named sets no depth bound of its own: a deep chain of includes keeps the
// backend healthy, also below the walk's bound (the listing then holds
// removals).
TEST(HealthCheck, DeepIncludesAreNoFailure) {
  TempDir dir;
  const int deepest = bind::kMaxIncludeDepth + 1;
  for (int i = 0; i <= deepest; i++) {
    dir.write(fmt::format("f{}.conf", i),
              i < deepest ? fmt::format("include \"{}\";\n", dir.file(fmt::format("f{}.conf", i + 1))) : "");
  }
  EXPECT_EQ(healthOf(dir.file("f0.conf")), "");
  // Starts 200 includes above the last file; the bound must be at least 199 for that number not to
  // fall below zero.
  EXPECT_EQ(healthOf(dir.file(fmt::format("f{}.conf", deepest - 200))), "");
}
