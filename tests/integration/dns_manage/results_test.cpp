// A script reading a zone command's standard output gets its results alone
// (zone names, serials, SOA reports), and the log lines go to standard error
// and the log file: `vodarurer zones list | wc -l` counts zones.
#include <gtest/gtest.h>

#include <regex>

#include "managed_bind.h"

using namespace vodarurer::testutil;

TEST_F(ManagedBind, EachCommandPrintsItsResultsAloneOnStandardOutput) {
  struct Case {
    std::string args;
    std::string out;  // all of standard output; "<serial>" stands for the serial bump-serial gives
    int exit = 0;
  } cases[] = {
      {"zones list", "existing.test\n"},
      {"zones add example.test", ""},
      {"zones list", "example.test\nexisting.test\n"},
      {"zones bump-serial example.test", "<serial>\n"},
      {"zones check-soa example.test", "checked 1 zone(s): 1 clean, 0 warning(s), 0 danger(s)\n"},
      {"zones set-soa --no-serial --dry-run --refresh 7200 example.test", "example.test: applied refresh [dry-run]\n"},
      {"zones check example.test", ""},
      {"check zone example.test", ""},
      {"check conf", ""},
      {"zones reload example.test", ""},
      {"zones reconfig", ""},
      {"rndc status", ""},
      {"zones add bad..test", "", 1},
      {"zones remove example.test", ""},
  };
  std::string serial;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Standard output is a pipe of its own, as in `vodarurer zones list | cat`.
    ProcessResult r = dns(c.args);
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    std::string want = c.out;
    if (auto at = want.find("<serial>"); at != std::string::npos) {
      serial = r.out.substr(0, r.out.find('\n'));
      EXPECT_TRUE(std::regex_match(serial, std::regex(R"(\d{10})"))) << r.out;
      want.replace(at, 8, serial);
    }
    EXPECT_EQ(r.out, want);
    // What the program logs, on standard error: where it read its settings.
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[config\] Using: )")))
        << r.err;
  }
  EXPECT_FALSE(serial.empty());
}
