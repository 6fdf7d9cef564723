/*
 * Runs the propagation command through the daemon harness, times it, and splits its standard
 * output into result lines and its standard error into log lines.
 */
#include "command_output.h"

#include <regex>
#include <sstream>

#include "testutil/process.h"

namespace vodarurer::testing {

Printed runPropagationCommand(const testutil::DaemonHarness& harness, const std::string& args) {
  const auto start = std::chrono::steady_clock::now();
  auto r = testutil::runProgram(harness.commandLine("-c vodarurer.conf dns zones propagation " + args));
  Printed out;
  out.exitCode = r.exitCode;
  out.took = std::chrono::steady_clock::now() - start;
  static const std::regex logPrefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  std::istringstream results(r.out), log(r.err);
  for (std::string line; std::getline(results, line);) out.lines.push_back(line);
  for (std::string line; std::getline(log, line);) {
    // The prefix is 10 characters of date, 8 of time and two spaces, hence 20; standard error
    // lines without it are dropped.
    if (std::regex_search(line, logPrefix)) out.logged.push_back(line.substr(20));
  }
  return out;
}

}  // namespace vodarurer::testing
