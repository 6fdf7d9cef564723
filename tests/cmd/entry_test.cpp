/*
 * Checks how the agent's command line is split into options and positional words, what is printed
 * for help or a bad flag, and the exact form of the version line. Each parse writes to a fresh
 * string stream, so a test can tell silence from printed usage. The expected usage is taken from
 * printAgentUsage, with its opening, one middle line and its end also pinned literally.
 */
#include "cmd/entry.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vodarurer::cmd;

// Flags are read only up to the first word that isn't one: in {"zones", "-v"} the -v stays
// positional and verbose stays false. A "--" also ends the flags and is itself dropped, so the
// "-c" after it needs no value. Of two -c options the later path wins.
TEST(ParseAgentCLIArgs, FlagsAndPositionals) {
  struct Case {
    std::vector<std::string> args;
    std::string cfg;
    bool help, verbose, version, unsafe;
    std::vector<std::string> positional;
  } cases[] = {
      {{"-c", "/etc/a.conf", "-c", "/etc/b.conf"}, "/etc/b.conf", false, false, false, false, {}},
      {{"--config=/x", "--version"}, "/x", false, false, true, false, {}},
      {{"--allow-unsafe-config-path", "dns", "zones", "add", "example.com", "--force"},
       "", false, false, false, true, {"dns", "zones", "add", "example.com", "--force"}},
      {{"zones", "-v"}, "", false, false, false, false, {"zones", "-v"}},
      {{"-v=true", "--", "-c"}, "", false, true, false, false, {"-c"}},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    auto p = parseAgentCLIArgs(c.args, out, "vodarurer");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->options.cfgPath, c.cfg);
    EXPECT_EQ(p->options.help, c.help);
    EXPECT_EQ(p->options.verbose, c.verbose);
    EXPECT_EQ(p->options.version, c.version);
    EXPECT_EQ(p->options.allowUnsafeConfigPath, c.unsafe);
    EXPECT_EQ(p->positional, c.positional);
    EXPECT_EQ(out.str(), "");
  }
}

TEST(ParseAgentCLIArgs, HelpPrintsTheUsageOnce) {
  std::ostringstream out, usage;
  auto p = parseAgentCLIArgs({"-h", "-version"}, out, "vodarurer");
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->options.help);
  printAgentUsage(usage, "vodarurer");
  // Equality with a single printAgentUsage run shows that the usage isn't doubled and that nothing
  // else is printed around it.
  EXPECT_EQ(out.str(), usage.str());
  EXPECT_TRUE(usage.str().starts_with("Usage of vodarurer:\n  -c, --config <path>\n      Path to configuration file"));
  EXPECT_NE(usage.str().find("\n  vodarurer dns zones set-soa <zone> | --all   (see --help for flags)\n"),
            std::string::npos);
  EXPECT_TRUE(usage.str().ends_with("\nShort aliases are supported too:\n  vodarurer zones ...\n"
                                    "  vodarurer check ...\n  vodarurer rndc ...\n\n"
                                    "Status of the daemon (no root needed):\n"
                                    "  vodarurer status [--json | --check]   (see --help for flags)\n"));
}

TEST(ParseAgentCLIArgs, UnknownFlagPrintsMessageAndUsage) {
  std::ostringstream out, usage;
  auto p = parseAgentCLIArgs({"-x"}, out, "vodarurer");
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().message(), "flag provided but not defined: -x");
  printAgentUsage(usage, "vodarurer");
  EXPECT_EQ(out.str(), "flag provided but not defined: -x\n" + usage.str());

  std::ostringstream out2;
  // The message names the flag with one dash although two were typed.
  EXPECT_EQ(parseAgentCLIArgs({"--config"}, out2, "vodarurer").error().message(), "flag needs an argument: -config");
}

TEST(VersionLine, Form) {
  BuildInfo b{"2031.01.02.0304", "2031-01-02T03:04:05", "abcdef1"};
  EXPECT_EQ(versionLine(b), "vodarurer 2031.01.02.0304 (built 2031-01-02T03:04:05, commit abcdef1)\n");
}
