#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cmd/buildinfo.h"
#include "support/error.h"

namespace vodarurer::cmd {

inline constexpr const char* kLogFile = "/var/log/vodarurer.log";

struct agentCLIOptions {
  std::string cfgPath;
  bool help = false;
  bool verbose = false;
  bool version = false;
  bool allowUnsafeConfigPath = false;
};

struct ParsedArgs {
  agentCLIOptions options;
  std::vector<std::string> positional;
};

// Parses the agent's own flags. On an error the parser has already written
// its message and the usage to out; with -h the usage is printed too.
Result<ParsedArgs> parseAgentCLIArgs(const std::vector<std::string>& args, std::ostream& out,
                                     const std::string& programName);

void printAgentUsage(std::ostream& out, const std::string& programName);

std::string versionLine(const BuildInfo& build);

// Runs the program for the arguments after its name; returns the exit status.
int runAgent(const std::vector<std::string>& args, const std::string& programName, const BuildInfo& build);

}  // namespace vodarurer::cmd
