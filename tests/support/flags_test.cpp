/*
 * Drives a command line parser through whole argument lists and compares the bound variables, the
 * arguments left over and the text printed. Flags are first bound to variables, then parse() fills
 * those in, and only then do wasSet(), args() and the listing have something to tell. Output goes
 * to a string stream, so messages and help are compared to the byte.
 */
#include "support/flags.h"

#include <gtest/gtest.h>

#include <sstream>

using vodarurer::support::FlagSet;

namespace {

// Members are built in the order declared, so out must stand before fs, which is built from it.
struct Fixture {
  std::ostringstream out;
  FlagSet fs{"prog", out};
  std::string config;
  bool help = false, verbose = false;
  std::int64_t ttl = 0;
  Fixture() {
    fs.stringVar(&config, "config", "", "Path to configuration `file`");
    // Both names write to one variable, so whichever comes last on the command line wins: -c a,
    // then -c=b, leaves b.
    fs.stringVar(&config, "c", "", "Path to configuration file");
    fs.boolVar(&help, "help", false, "Show help");
    fs.boolVar(&verbose, "v", false, "Verbose");
    fs.intVar(&ttl, "ttl", 900, "$TTL directive");
  }
};

}  // namespace

// Flags end at the first argument that is not one, so the -v after zones stays in the rest with
// its variable untouched. A double dash ends them too but is dropped, while a lone dash is kept as
// a plain argument. A switch takes its value only after an equals sign; a number may take the next
// argument even if that begins with a dash, as -5 does. 0x10 reads as 16.
TEST(FlagSet, ParsesValuesInAllForms) {
  struct Case {
    std::vector<std::string> args;
    std::string config;
    bool verbose;
    std::int64_t ttl;
    std::vector<std::string> rest;
  } cases[] = {
      {{"-c", "/etc/a.conf", "-c=/etc/b.conf"}, "/etc/b.conf", false, 900, {}},
      {{"--config", "x", "zones", "-v"}, "x", false, 900, {"zones", "-v"}},
      {{"-v", "--", "-ttl", "5"}, "", true, 900, {"-ttl", "5"}},
      {{"-v=false", "--ttl=0x10"}, "", false, 16, {}},
      {{"-v=T", "-ttl", "-5", "-"}, "", true, -5, {"-"}},
      {{"dns", "zones"}, "", false, 900, {"dns", "zones"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.fs.parse(c.args).has_value()) << f.out.str();
    EXPECT_EQ(f.config, c.config);
    EXPECT_EQ(f.verbose, c.verbose);
    EXPECT_EQ(f.ttl, c.ttl);
    EXPECT_EQ(f.fs.args(), c.rest);
    EXPECT_EQ(f.out.str(), "");
  }
}

TEST(FlagSet, ErrorsPrintMessageThenUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--config"}, "flag needs an argument: -config"},
      {{"-v=maybe"}, "invalid boolean value \"maybe\" for -v: parse error"},
      {{"-ttl", "abc"}, "invalid value \"abc\" for flag -ttl: parse error"},
      {{"---v"}, "bad flag syntax: ---v"},
  };
  for (const auto& c : cases) {
    Fixture f;
    bool usageCalled = false;
    f.fs.setUsage([&] {
      usageCalled = true;
      f.out << "USAGE\n";
    });
    auto st = f.fs.parse(c.args);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.message);
    // The message comes first, on its own line, and the usage follows once; --config is named in
    // it with a single dash.
    EXPECT_EQ(f.out.str(), c.message + "\nUSAGE\n");
    EXPECT_TRUE(usageCalled);
  }
}

// No help flag is defined here, unlike in the fixture, so parse() prints the usage itself and
// returns an error the caller can tell from a real mistake.
TEST(FlagSet, UndefinedHelpPrintsUsageAndSaysSo) {
  std::ostringstream out;
  FlagSet fs("set-soa", out);
  bool all = false;
  fs.boolVar(&all, "all", false, "apply to every local zone");
  auto st = fs.parse({"--help"});
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(FlagSet::isHelpRequested(st.error()));
  EXPECT_EQ(out.str(), "Usage of set-soa:\n  -all\n    \tapply to every local zone\n");
}

TEST(FlagSet, DefaultsListingIsSortedWithTypesAndDefaults) {
  Fixture f;
  f.fs.printDefaults();
  EXPECT_EQ(f.out.str(),
            "  -c string\n    \tPath to configuration file\n"
            "  -config file\n    \tPath to configuration file\n"
            "  -help\n    \tShow help\n"
            "  -ttl int\n    \t$TTL directive (default 900)\n"
            "  -v\tVerbose\n");
}

// The value given equals the default, so comparing values could not tell that the flag was there.
TEST(FlagSet, WasSetRecordsOnlyGivenFlags) {
  Fixture f;
  ASSERT_TRUE(f.fs.parse({"--ttl", "900"}).has_value());
  EXPECT_TRUE(f.fs.wasSet("ttl"));
  EXPECT_FALSE(f.fs.wasSet("v"));
}

TEST(FlagSet, ARepeatedFlagGathersEveryValue) {
  std::ostringstream out;
  FlagSet fs("prog", out);
  std::vector<std::string> slaves;
  // The word in backquotes stands for the value in the listing, and the quotes themselves are
  // dropped from the description.
  fs.stringsVar(&slaves, "slave", "a slave's `address`; again for more");
  ASSERT_TRUE(fs.parse({"--slave", "192.0.2.1", "-slave=192.0.2.2", "zone"}).has_value()) << out.str();
  EXPECT_EQ(slaves, (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
  EXPECT_EQ(fs.args(), std::vector<std::string>{"zone"});
  fs.printDefaults();
  EXPECT_EQ(out.str(), "  -slave address\n    \ta slave's address; again for more\n");
}
