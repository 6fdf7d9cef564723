// The zone commands' progress bar: drawn on standard error when that is a
// terminal (a pseudo-terminal that script(1) gives the program), and
// nothing extra in a pipe, so that scripts see exactly the results.
#include <gtest/gtest.h>

#include "managed_bind.h"
#include "testutil/tempdir.h"

using namespace vodarurer::testutil;

TEST_F(ManagedBind, ProgressOnATerminalNothingExtraInAPipe) {
  for (const char* zone : {"a.test", "b.test", "c.test"}) ASSERT_EQ(dns(std::string("zones add ") + zone).exitCode, 0);
  TempDir dir;
  const std::string out = dir.file("out");
  struct Case {
    const char* args;
    const char* bar;  // what the bar says once the zones are listed
  } cases[] = {
      {"zones list", nullptr},
      {"zones check-soa --all", "check-soa [##############################] 4/4 zones"},
      {"zones set-soa --all --force --dry-run", "set-soa [##############################] 4/4 zones"},
  };
  for (const auto& c : cases) {
    ProcessResult piped = dns(c.args);
    ASSERT_EQ(piped.exitCode, 0) << c.args << "\n" << piped.out << piped.err;
    EXPECT_EQ(piped.err.find_first_of("\r\x1b"), std::string::npos) << c.args << ": " << piped.err;

    // Standard output to a file, standard error to the terminal, whose
    // transcript script writes to its own standard output.
    ProcessResult terminal = dns(c.args, "", out);
    ASSERT_EQ(terminal.exitCode, 0) << c.args << terminal.out << terminal.err;
    const std::string& screen = terminal.out;
    EXPECT_NE(screen.find("\r\x1b[Kreading the configuration: "), std::string::npos) << c.args << ": " << screen;
    if (c.bar) EXPECT_NE(screen.find(std::string("\r\x1b[K") + c.bar), std::string::npos) << c.args << ": " << screen;
    EXPECT_TRUE(screen.ends_with("\r\x1b[K")) << c.args << ": the bar is wiped at the end: " << screen;
    EXPECT_EQ(readAll(out), piped.out) << c.args;
  }
}
